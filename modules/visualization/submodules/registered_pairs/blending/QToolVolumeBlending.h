#pragma once

#include "modules/visualization/submodules/registered_pairs/blending/ToolVolumeBlending.h"

#include <QWidget>

#include <memory>

namespace Ui
{
class QToolVolumeBlending;
}

/// The "Blending" panel: a spin box and a slider, kept in step, set the
/// percentage of the reference colour in the current pair's views. Without a
/// bound controller both are disabled.
class QToolVolumeBlending : public QWidget, public ToolVolumeBlending
{
    Q_OBJECT

public:
    explicit QToolVolumeBlending(QWidget* parent = nullptr);
    ~QToolVolumeBlending() override;

    void updateVolumeBlending() override;
    void updateVolumeBlendingEnabled() override;
    void enableComponents(bool enabled);

private slots:
    void on_m_horizontalSliderBlender_valueChanged(int value);

private:
    std::unique_ptr<Ui::QToolVolumeBlending> m_Ui;
};
