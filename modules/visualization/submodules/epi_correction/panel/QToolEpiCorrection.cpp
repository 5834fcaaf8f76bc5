/*
 * Connects the panel's widgets to the controller of the tab being shown. The panel keeps no paths
 * or flags itself: the slots write the user's choices to the controller, and the boxes and the
 * start button are set from the controller's checks. The three path buttons share storeChosenPath,
 * which stores, checks and then updates the start button. Each slot copes with there being no
 * controller.
 */
#include "modules/visualization/submodules/epi_correction/panel/QToolEpiCorrection.h"

#include "modules/visualization/submodules/epi_correction/panel/Ui_QToolEpiCorrection.h"

#include <QDir>
#include <QFileDialog>
#include <QSignalBlocker>

#include <exception>
#include <iostream>

QToolEpiCorrection::QToolEpiCorrection(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui_QToolEpiCorrection>())
{
    m_ui->setupUi(this);
    // The three feedback boxes only show the state of the checks.
    for (QCheckBox* box : {m_ui->m_checkBoxDiffusionFile, m_ui->m_checkBoxAnatomicalFile, m_ui->m_checkBoxOutput})
    {
        // Clicks pass through the box and, without focus, the space key cannot toggle it either,
        // yet it is not greyed out as a disabled box would be.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
    }
    // Links slots to widgets by the pattern on_<object name>_<signal>. It must follow setupUi,
    // which creates the widgets, and renaming a widget or a slot breaks the link without a compile
    // error.
    QMetaObject::connectSlotsByName(this);
    // No controller is set yet, so the panel starts disabled.
    updateEpiCorrectionEnabled();
}

// Defined here because deleting m_ui needs the complete Ui_QToolEpiCorrection, which the header
// only declares.
QToolEpiCorrection::~QToolEpiCorrection() = default;

void QToolEpiCorrection::updateEpiCorrectionEnabled()
{
    ControllerEpiCorrection* controller = getController();
    if (controller == nullptr)
    {
        m_ui->groupBox->setEnabled(false);
        return;
    }
    m_ui->groupBox->setEnabled(true);
    m_ui->m_checkBoxDiffusionFile->setChecked(controller->isDiffusionFilePathCorrect());
    m_ui->m_checkBoxAnatomicalFile->setChecked(controller->isAnatomicalFilePathCorrect());
    m_ui->m_checkBoxOutput->setChecked(controller->isOutputFolderPathCorrect());
    {
        // Showing a tab's flag is no toggle by the user.
        const QSignalBlocker blocker(m_ui->m_checkBoxOpenCorrectedImage);
        m_ui->m_checkBoxOpenCorrectedImage->setChecked(controller->getFlagOpenCorrectedImage());
    }
    checkIfProcessingCanStart();
}

void QToolEpiCorrection::checkIfProcessingCanStart()
{
    ControllerEpiCorrection* controller = getController();
    m_ui->m_pushButtonStart->setEnabled(controller != nullptr && controller->isDiffusionFilePathCorrect() &&
                                        controller->isAnatomicalFilePathCorrect() &&
                                        controller->isOutputFolderPathCorrect());
}

// The member pointers select which path is stored and checked. For example, choosing
// "/data/t1.txt" as the anatomical file stores it, clears its box and disables the start button.
void QToolEpiCorrection::storeChosenPath(const QString& chosen, void (ControllerEpiCorrection::*store)(std::string),
                                         bool (ControllerEpiCorrection::*isCorrect)() const, QCheckBox* feedback)
{
    ControllerEpiCorrection* controller = getController();
    if (controller == nullptr)
        return;
    try
    {
        // A cancelled dialog answers nothing and changes nothing.
        if (!chosen.isEmpty())
            (controller->*store)(chosen.toUtf8().toStdString());
    }
    catch (const std::exception& exception)
    {
        std::cerr << exception.what() << std::endl;
    }
    // Also runs after a cancelled dialog, so the box then shows the check of the path stored
    // earlier.
    feedback->setChecked((controller->*isCorrect)());
    checkIfProcessingCanStart();
}

void QToolEpiCorrection::on_m_pushButtonDiffusionFile_clicked()
{
    // Avoids asking for a file that could not be stored. storeChosenPath fetches the controller
    // again once the dialog has closed.
    if (getController() == nullptr)
        return;
    storeChosenPath(QFileDialog::getOpenFileName(this, QStringLiteral("Select .nii file"), QDir::currentPath()),
                    &ControllerEpiCorrection::setDiffusionFilePath, &ControllerEpiCorrection::isDiffusionFilePathCorrect,
                    m_ui->m_checkBoxDiffusionFile);
}

void QToolEpiCorrection::on_m_pushButtonAnatomicalFile_clicked()
{
    if (getController() == nullptr)
        return;
    // The dialog has no name filter, so any file can be picked; its ending is checked only after
    // it is stored.
    storeChosenPath(QFileDialog::getOpenFileName(this, QStringLiteral("Select .nii file"), QDir::currentPath()),
                    &ControllerEpiCorrection::setAnatomicalFilePath,
                    &ControllerEpiCorrection::isAnatomicalFilePathCorrect, m_ui->m_checkBoxAnatomicalFile);
}

void QToolEpiCorrection::on_m_pushButtonOutput_clicked()
{
    if (getController() == nullptr)
        return;
    storeChosenPath(QFileDialog::getExistingDirectory(this, QStringLiteral("Open Directory"), QDir::currentPath(),
                                                      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks),
                    &ControllerEpiCorrection::setOutputFolderPath, &ControllerEpiCorrection::isOutputFolderPathCorrect,
                    m_ui->m_checkBoxOutput);
}

void QToolEpiCorrection::on_m_pushButtonStart_clicked()
{
    // startCorrection does not check the paths itself; it relies on the button being enabled only
    // when they pass. It returns after the run has ended.
    if (ControllerEpiCorrection* controller = getController())
        controller->startCorrection();
}

void QToolEpiCorrection::on_m_checkBoxOpenCorrectedImage_toggled(bool checked)
{
    // The flag is kept in the controller, so each tab has its own.
    if (ControllerEpiCorrection* controller = getController())
        controller->setFlagOpenCorrectedImage(checked);
}
