#pragma once

#include "modules/visualization/submodules/volume_renderer/threshold/ToolNoiseThreshold3D.h"

#include <QWidget>

#include <memory>

namespace Ui
{
class QToolNoiseThreshold3D;
}

/// The "3D Noise Threshold" panel: a checkable group box switches the
/// background-noise suppression of the 3D view on and off; a spin box and a
/// slider, kept in step, set the threshold. Without a bound controller all
/// three are disabled and keep the values last shown.
class QToolNoiseThreshold3D : public QWidget, public ToolNoiseThreshold3D
{
    Q_OBJECT

public:
    explicit QToolNoiseThreshold3D(QWidget* parent = nullptr);
    ~QToolNoiseThreshold3D() override;

    void updateNoiseThreshold3D() override;
    void updateNoiseThreshold3DEnabled() override;

private slots:
    void on_m_spinBoxThreshold_valueChanged(int value);
    void on_m_horizontalSliderThreshold_valueChanged(int value);
    void on_m_groupBoxNoiseThreshold_toggled(bool on);

private:
    std::unique_ptr<Ui::QToolNoiseThreshold3D> m_Ui;
};
