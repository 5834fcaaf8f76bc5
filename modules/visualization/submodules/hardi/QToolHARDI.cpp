/*
 * Connects the panel's widgets to the controller of the current tab, in both directions. User
 * actions arrive in the on_..._toggled, _clicked and _currentIndexChanged slots and go to the
 * controller; showModelState() brings the models' state back into the widgets. Signals are blocked
 * while widgets are filled from code, so that showing a tab's state is not mistaken for user
 * input. Without a controller the slots leave the models alone.
 */
#include "modules/visualization/submodules/hardi/QToolHARDI.h"

#include "ui_QToolHARDI.h"

#include <QSignalBlocker>

#include <iostream>

QToolHARDI::QToolHARDI(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::QToolHARDI>())
{
    // setupUi() also connects the on_<widget>_<signal> slots by object name, so renaming a widget
    // or a slot breaks its link.
    m_ui->setupUi(this);
    m_ui->m_checkBoxODFGlyphs->setEnabled(false);
    m_ui->m_checkBoxODFScalarMap->setEnabled(false);
    m_ui->m_comboBoxScalarIndices->setEnabled(false);
}

QToolHARDI::~QToolHARDI() = default;

void QToolHARDI::updateHARDIEnabled()
{
    ControllerHARDITool* controller = getController();
    const bool enabled = controller != nullptr && controller->isHARDIEnabled();
    m_ui->m_comboBoxODFResolution->setEnabled(enabled);
    m_ui->m_pushButtonComputeODFs->setEnabled(enabled);
    // Only switches the dependent widgets off; switching them on is left to showModelState(),
    // because that also needs a computed ODF set.
    if (!enabled)
    {
        m_ui->m_checkBoxODFGlyphs->setEnabled(false);
        m_ui->m_checkBoxODFScalarMap->setEnabled(false);
        m_ui->m_comboBoxScalarIndices->setEnabled(false);
    }
}

void QToolHARDI::updateHARDI()
{
    ControllerHARDITool* controller = getController();
    if (controller == nullptr)
        return;
    {
        const QSignalBlocker blocker(m_ui->m_comboBoxODFResolution);
        m_ui->m_comboBoxODFResolution->clear();
        for (const std::string& name : controller->getGQIResolution())
            m_ui->m_comboBoxODFResolution->addItem(QString::fromStdString(name));
        m_ui->m_comboBoxODFResolution->setCurrentIndex(0);
    }
    {
        // Adding the first item moves the index from -1 to 0, which would otherwise call
        // computeScalarIndex(0) merely because the list was filled.
        const QSignalBlocker blocker(m_ui->m_comboBoxScalarIndices);
        m_ui->m_comboBoxScalarIndices->clear();
        for (const std::string& name : controller->getScalarIndicesNames())
            m_ui->m_comboBoxScalarIndices->addItem(QString::fromStdString(name));
    }
    // Has to follow the filling, since the current kind can only be selected once its item exists.
    showModelState();
}

void QToolHARDI::showModelState()
{
    ControllerHARDITool* controller = getController();
    if (controller == nullptr)
        return;
    const bool computed = controller->isHARDIComputed();
    const bool scalarMap = controller->isScalarIndexVolumeRenderingActivated();
    {
        // setChecked() emits toggled when the value differs, which would send the state just read
        // back to the controller.
        const QSignalBlocker blocker(m_ui->m_checkBoxODFGlyphs);
        m_ui->m_checkBoxODFGlyphs->setEnabled(computed);
        m_ui->m_checkBoxODFGlyphs->setChecked(controller->isODFGlyphRenderingActivated());
    }
    {
        const QSignalBlocker blocker(m_ui->m_checkBoxODFScalarMap);
        m_ui->m_checkBoxODFScalarMap->setEnabled(computed);
        m_ui->m_checkBoxODFScalarMap->setChecked(scalarMap);
    }
    {
        const QSignalBlocker blocker(m_ui->m_comboBoxScalarIndices);
        // The kind needs both conditions: with a computed set but the scalar map off, it stays
        // visible but disabled.
        m_ui->m_comboBoxScalarIndices->setEnabled(computed && scalarMap);
        m_ui->m_comboBoxScalarIndices->setCurrentIndex(controller->getCurrentScalarIndex());
    }
}

void QToolHARDI::on_m_pushButtonComputeODFs_clicked()
{
    ControllerHARDITool* controller = getController();
    if (controller == nullptr)
        return;
    const int index = m_ui->m_comboBoxODFResolution->currentIndex();
    std::cout << "QToolHARDI::on_m_pushButtonComputeODFs_clicked -> sphere resolution " << index << std::endl;
    // The list position is the sphere resolution itself; an empty list reports -1, which becomes
    // 0.
    controller->computeODFs(static_cast<unsigned short>(index < 0 ? 0 : index));
    // Reads the result back, so the check boxes become usable only if the controller now reports a
    // computed set.
    showModelState();
}

void QToolHARDI::on_m_checkBoxODFGlyphs_toggled(bool checked)
{
    if (ControllerHARDITool* controller = getController())
        controller->setODFGlyphRenderingActivated(checked);
}

void QToolHARDI::on_m_checkBoxODFScalarMap_toggled(bool checked)
{
    if (ControllerHARDITool* controller = getController())
        controller->setScalarIndexVolumeRenderingActivated(checked);
    m_ui->m_comboBoxScalarIndices->setEnabled(checked);
}

void QToolHARDI::on_m_comboBoxScalarIndices_currentIndexChanged(int index)
{
    if (ControllerHARDITool* controller = getController())
        controller->computeScalarIndex(index);
}
