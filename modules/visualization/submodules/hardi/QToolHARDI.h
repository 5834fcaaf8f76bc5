#pragma once

#include "modules/visualization/submodules/hardi/ToolHARDI.h"

#include <QWidget>

#include <memory>

namespace Ui
{
class QToolHARDI;
}

/// The "HARDI - estimation" panel: the sphere resolution and "Compute" start
/// the generalized q-sampling of the current diffusion tab; "ODF Glyphs"
/// draws ODF glyphs in its 3D view; "Scalar Map" with its kind shows the GFA
/// or the colour-coded GFA in place of the diffusion volume. The check boxes
/// and the kind show the current tab's models.
class QToolHARDI : public QWidget, public ToolHARDI
{
    Q_OBJECT

public:
    explicit QToolHARDI(QWidget* parent = nullptr);
    ~QToolHARDI() override;

    void updateHARDI() override;
    void updateHARDIEnabled() override;

private slots:
    void on_m_pushButtonComputeODFs_clicked();
    void on_m_checkBoxODFGlyphs_toggled(bool checked);
    void on_m_checkBoxODFScalarMap_toggled(bool checked);
    void on_m_comboBoxScalarIndices_currentIndexChanged(int index);

private:
    /// The check boxes and the kind from the bound controller's models.
    void showModelState();

    std::unique_ptr<Ui::QToolHARDI> m_ui;
};
