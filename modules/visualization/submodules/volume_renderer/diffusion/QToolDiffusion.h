#pragma once

#include "modules/visualization/submodules/volume_renderer/diffusion/ToolDiffusion.h"

#include <QWidget>

#include <memory>

class QButtonGroup;

namespace Ui
{
class QToolDiffusion;
}

/// The DWI panel: "DWI Volume" switches the raw-data display of the current
/// tab's diffusion module on, the spin box picks the volume by number (1-based).
class QToolDiffusion : public QWidget, public ToolDiffusion
{
    Q_OBJECT

public:
    explicit QToolDiffusion(QWidget* parent = nullptr);
    ~QToolDiffusion() override;

    /// Exclusive, without parent; the DTI panel adds its display button to it.
    QButtonGroup* getButtonGroup() const { return m_ButtonGroup.get(); }

    void updateDiffusion() override;
    void updateDiffusionEnabled() override;

private slots:
    void on_m_radioButtonDWI_toggled(bool checked);
    void on_m_spinBoxVolumeNumber_valueChanged(int value);

private:
    std::unique_ptr<Ui::QToolDiffusion> m_Ui;
    std::unique_ptr<QButtonGroup> m_ButtonGroup;
};
