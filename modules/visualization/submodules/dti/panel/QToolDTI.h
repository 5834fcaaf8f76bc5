#pragma once

#include "modules/visualization/submodules/dti/controllers/ToolDTI.h"

#include <QWidget>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QToolDiffusion;

/// The DTI panel: the tensor estimator, the scalar map shown in place of the
/// diffusion volume and the glyph display of the current diffusion tab. Every
/// refresh from the controller blocks the signals of the widgets it changes,
/// so it never sends a setting back. GUI thread only.
class QToolDTI : public QWidget, public ToolDTI
{
    Q_OBJECT

public:
    explicit QToolDTI(QWidget* parent = nullptr);
    ~QToolDTI() override;

    /// Groups the scalar-map button with the diffusion panel's display choices.
    void setQToolDiffusion(QToolDiffusion* panel);

    void updateDTI() override;
    void updateDTIEnabled() override;

    QComboBox* estimationCombo() const { return m_comboBoxEstimationAlgorithm; }
    QComboBox* scalarIndicesCombo() const { return m_comboBoxScalarIndices; }
    QRadioButton* scalarIndicesButton() const { return m_radioButtonScalarIndices; }
    QGroupBox* glyphsGroup() const { return m_groupBoxGlyphs; }

private slots:
    void on_m_comboBoxEstimationAlgorithm_currentIndexChanged(int index);
    void on_m_radioButtonScalarIndices_toggled(bool on);
    void on_m_comboBoxScalarIndices_currentIndexChanged(int index);
    void on_m_groupBoxGlyphs_toggled(bool on);
    void on_m_radioButtonSuperquadric_toggled(bool on);
    void on_m_radioButtonLines_toggled(bool on);
    void on_m_checkBoxGlyphTransparency_toggled(bool on);
    void on_m_doubleSpinBoxGlyphFilterFa_valueChanged(double value);

private:
    void setUpForm();
    void updateInterfaceTensorInfo();
    void updateInterfaceScalarIndicesInfo();
    void updateInterfaceSuperquadricInfo();

    QComboBox* m_comboBoxEstimationAlgorithm = nullptr;
    QPushButton* m_pushButtonLoadTensors = nullptr;
    QPushButton* m_pushButtonSaveTensors = nullptr;
    QRadioButton* m_radioButtonScalarIndices = nullptr;
    QComboBox* m_comboBoxScalarIndices = nullptr;
    QGroupBox* m_groupBoxGlyphs = nullptr;
    QRadioButton* m_radioButtonSuperquadric = nullptr;
    QRadioButton* m_radioButtonLines = nullptr;
    QCheckBox* m_checkBoxGlyphTransparency = nullptr;
    QDoubleSpinBox* m_doubleSpinBoxGlyphFilterFa = nullptr;
    std::unique_ptr<QButtonGroup> m_shapeGroup;
    QToolDiffusion* m_toolDiffusion = nullptr;
};
