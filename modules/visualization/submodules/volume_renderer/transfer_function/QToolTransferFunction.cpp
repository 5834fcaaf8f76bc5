/*
 * Links the current controller to the curve editor dialog in both directions. Controller state
 * enters through updateTransferFunction() and updateWindowing(); user edits come back through the
 * editor's signals, whose slots fetch the controller again on each call, so one panel can serve
 * several modules in turn. m_Synchronized is false while a module's state is loaded, which keeps
 * onWindowimgClicked() from converting the palette or asking the user. Much of the code calls the
 * clicked handlers by hand, because setChecked() on a Qt button does not emit clicked.
 */
#include "modules/visualization/submodules/volume_renderer/transfer_function/QToolTransferFunction.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/GradientEditor.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/QTransferFunctionEditor.h"
#include "ui_QToolTransferFunction.h"
#include "ui_QTransferFunctionEditor.h"

#include <QDebug>
#include <QMessageBox>
#include <QSignalBlocker>

#include <iostream>
#include <memory>
#include <utility>

QToolTransferFunction::QToolTransferFunction(QWidget* parent)
    : QWidget(parent), m_Ui(std::make_unique<Ui::QToolTransferFunction>())
{
    // Also connects the on_<object>_<signal> slots by their names, so renaming such a slot or its
    // widget breaks the link without a compile error. The click() calls below depend on it.
    m_Ui->setupUi(this);
    // Must exist before the clicks, since on_m_pushButton_FT_clicked() dereferences it.
    m_Editor = new QTransferFunctionEditor(this);
    // Showing the dialog once gives its curves their real size; the next
    // press of the button positions it again.
    m_Ui->m_pushButton_FT->click();
    m_Ui->m_pushButton_FT->click();
    m_Editor->setFirstPositionState(false);
    m_Synchronized = false;

    // Connected after the two clicks, so showing the dialog during construction reaches none of
    // these slots and writes no show flag to a controller.
    connect(m_Editor->getGradientEditor(), SIGNAL(transferFunctionChanged(unsigned char*)), this,
            SLOT(updateTransferFunction(unsigned char*)));
    connect(m_Editor, SIGNAL(onFileLoaded()), this, SLOT(onTFFileLoaded()));
    connect(m_Editor, SIGNAL(onGrayscaleModeActivated(bool)), this, SLOT(onTFGrayscaleModeActivated(bool)));
    connect(m_Editor, SIGNAL(onHideEvent()), this, SLOT(onTFHideEvent()));
    connect(m_Editor, SIGNAL(onShowEvent()), this, SLOT(onTFShowEvent()));
    connect(m_Editor->getUi()->m_cBWindowimg, SIGNAL(clicked(bool)), this, SLOT(onWindowimgClicked(bool)));
    connect(m_Editor->getUi()->m_sBoxSensibilityWindowing, SIGNAL(valueChanged(int)), this,
            SLOT(onBoxSensibilityWindowingValueChanged(int)));
}

QToolTransferFunction::~QToolTransferFunction()
{
    // The dialog is a child window: it must not report its own end to a controller.
    m_Editor->disconnect(this);
    // The curve editor is a separate sender, so disconnecting the dialog does not cover it.
    m_Editor->getGradientEditor()->disconnect(this);
}

void QToolTransferFunction::updateTransferFunctionEnabled()
{
    ControllerTransferFunctionTool* controller = getController();
    const bool enabled = controller != nullptr && controller->isTransferFunctionEnabled();
    m_Ui->m_pushButton_FT->setEnabled(enabled);
    // Hiding fires onTFHideEvent(), which ignores a controller whose transfer function is not
    // enabled. The module's own show flag therefore survives and the dialog can come back with it.
    if (!enabled)
        m_Editor->hide();
}

// Loads the whole state of the current controller into the panel and the dialog. The order
// matters: switches and windowing first with the editor's tables blocked, then the curves, then
// the grayscale lock on top of them.
void QToolTransferFunction::updateTransferFunction()
{
    ControllerTransferFunctionTool* controller = getController();
    if (controller == nullptr)
        return;
    Ui_QTransferFunctionEditor* dialog = m_Editor->getUi();
    GradientEditor* editor = m_Editor->getGradientEditor();
    m_Synchronized = false;
    m_Editor->setControllerTFTool(controller);
    // The show and hide events write the flag back through onTFShowEvent() and onTFHideEvent().
    // getController() already gives the new module by now, so it gets back the value just read
    // from it.
    if (controller->getViewGradientFunctionEditor())
        m_Editor->show();
    else
        m_Editor->hide();

    // When this changes the box, the toggled slot runs and makes the controller select the
    // matching volume.
    m_Ui->m_checkBoxEqualization->setChecked(controller->equalizated());
    std::vector<float> red, green, blue, alpha;
    // Copied before the steps below touch the editor, so the vectors hold this module's own
    // curves.
    controller->getTransferFunctionPoints(red, green, blue, alpha);
    {
        // The editor still holds the curves of the module shown before: no
        // table of them may reach this module while its state is loaded.
        const QSignalBlocker tables(editor);
        dialog->m_cBGrayScale->setChecked(controller->getGrayScale());
        // setChecked() alone would change only the box; this call passes the state on to the curve
        // editor.
        m_Editor->on_m_cBGrayScale_clicked(controller->getGrayScale());
        dialog->m_cBWindowimg->setEnabled(controller->isWindowingPossible());
        dialog->m_cBWindowimg->setChecked(controller->getWindowingState());
        // With m_Synchronized false this skips the palette conversion, so changing the module
        // never opens the question box.
        onWindowimgClicked(controller->getWindowingState());
        dialog->m_sBoxSensibilityWindowing->setValue(controller->getSensibilityStepForWindowing());
        // The spin box emits valueChanged only for a new value. Setting the step directly covers
        // the case where two modules share the same number.
        editor->setWindowStep(controller->getSensibilityStepForWindowing());
    }
    // If one of the four curves is empty, the editor keeps the curves it has.
    if (!red.empty() && !green.empty() && !blue.empty() && !alpha.empty())
    {
        m_Editor->loadFromVectors(red, green, blue, alpha);
        // The dialog loads vectors silently, so the lock is applied again to the new curves. The
        // blocker is gone here, and a table emitted now reaches this module.
        m_Editor->on_m_cBGrayScale_clicked(controller->getGrayScale());
    }
    m_Synchronized = true;
}

// Shared end of both conversion paths. The points are stored first, then loaded without a signal;
// the closing grayscale call is what sends a table through updateTransferFunction(unsigned char*),
// which stores the points once more as the editor then holds them.
void QToolTransferFunction::applyConvertedPalette(ControllerTransferFunctionTool* controller,
                                                  const std::vector<float>& red, const std::vector<float>& green,
                                                  const std::vector<float>& blue, const std::vector<float>& alpha)
{
    controller->updateTransferFunctionPoints(red, green, blue, alpha);
    m_Editor->loadFromVectors(red, green, blue, alpha);
    // Window/level works on a grayscale image: the ramp must reach all three
    // colour curves (the lock copies red to green and blue and emits the
    // table of the converted curves).
    controller->setGrayScale(true);
    m_Editor->getUi()->m_cBGrayScale->setChecked(true);
    m_Editor->on_m_cBGrayScale_clicked(true);
}

// Returning true means the palette has been replaced and windowing may start; false means that
// neither the curves nor the controller's points were changed here.
bool QToolTransferFunction::convertPaletteForWindowing(ControllerTransferFunctionTool* controller)
{
    GradientEditor* editor = m_Editor->getGradientEditor();
    int minimum = 0;
    int maximum = 0;
    controller->getAcquisitionMinMax(minimum, maximum);
    // A ramp of this module starts at its minimum and ends at its maximum.
    editor->setWindowingRange(minimum, maximum);
    std::vector<float> red, green, blue, alpha;
    if (editor->validateWindowingFormat(red, green, blue, alpha))
    {
        // The curves are a grey ramp already (the default palette is one):
        // they become the editor's four-point ramp, which looks the same,
        // without a word.
        applyConvertedPalette(controller, red, green, blue, alpha);
        return true;
    }

    QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("QMessageBox::question()"),
        QStringLiteral("The current color palette is not in windowing format, the palette will be changed for that "
                       "format.\nDo you want to save before changing the palette? (\"Yes\" or \"No\").\n(Press Cancel "
                       "to uncheck \"Windowing\" and not make changes.to your current palette)."),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton);
    // The palette is replaced only once it is safe: a save that is cancelled
    // or fails leaves everything as Cancel does.
    if (answer == QMessageBox::Yes && !m_Editor->saveWithDialog())
        answer = QMessageBox::Cancel;
    // Whatever is not an explicit Yes or No, including a dismissed box, counts as Cancel.
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return false;
    const std::vector<float> defaults = controller->getDefaultTransferFunctionPoints();
    // The same list serves as red, green, blue and alpha, so the colour is grey and its opacity
    // follows the same curve.
    applyConvertedPalette(controller, defaults, defaults, defaults, defaults);
    return true;
}

// Runs for a click and is also called directly by updateTransferFunction() and onTFFileLoaded().
// Controller, curve editor and dialog must leave it agreeing on whether windowing is on.
void QToolTransferFunction::onWindowimgClicked(bool checked)
{
    ControllerTransferFunctionTool* controller = getController();
    if (controller == nullptr || !controller->isTransferFunctionEnabled())
        return;
    Ui_QTransferFunctionEditor* dialog = m_Editor->getUi();
    GradientEditor* editor = m_Editor->getGradientEditor();

    if (checked && !controller->isWindowingPossible())
    {
        // No value range to put a window on.
        const QSignalBlocker blocker(dialog->m_cBWindowimg);
        dialog->m_cBWindowimg->setChecked(false);
        dialog->m_cBWindowimg->setEnabled(false);
        // Falls through to the off branch instead of returning, so the controller and the editor
        // are switched off as well.
        checked = false;
    }
    // Only a user's click gets here with m_Synchronized true and `checked` set. On refusal the box
    // is cleared and the method returns before any windowing state is written.
    if (checked && m_Synchronized && !convertPaletteForWindowing(controller))
    {
        const QSignalBlocker blocker(dialog->m_cBWindowimg);
        dialog->m_cBWindowimg->setChecked(false);
        return;
    }
    if (checked)
    {
        controller->setWindowingState(true);
        dialog->m_frameSensibilityWindowing->setEnabled(true);
        editor->setWindowingState(true);
        controller->setGrayScale(true);
    }
    else
    {
        controller->setWindowingState(false);
        dialog->m_frameSensibilityWindowing->setEnabled(false);
        editor->setWindowingState(false);
    }
    // Read back from the controller: after switching off, the grayscale state stays as the module
    // has it rather than being reset.
    const bool grayscale = controller->getGrayScale();
    dialog->m_cBGrayScale->setChecked(grayscale);
    m_Editor->on_m_cBGrayScale_clicked(grayscale);
    // While windowing is on the user cannot release the grayscale lock, since the ramp has to stay
    // equal in the three colour curves.
    dialog->m_cBGrayScale->setEnabled(!controller->getWindowingState());
}

// Takes each table the curve editor emits and stores it with the points behind it. The table must
// come from new[], because it is released with delete[], and no other receiver of the signal may
// free or keep it.
void QToolTransferFunction::updateTransferFunction(unsigned char* table)
{
    // The editor's signal hands the new table over; it is owned from here on.
    std::unique_ptr<unsigned char[]> owned(table);
    ControllerTransferFunctionTool* controller = getController();
    if (controller == nullptr)
        return;
    GradientEditor* editor = m_Editor->getGradientEditor();
    controller->setGrayScale(editor->getStateGrayScale());
    controller->updateTransferFunctionTexture(std::move(owned), GradientEditor::TABLE_ENTRIES);
    // The points are stored beside the texture so that updateTransferFunction() can rebuild the
    // curves when this module is shown again.
    controller->updateTransferFunctionPoints(editor->getRedPointsAsVector(), editor->getGreenPointsAsVector(),
                                             editor->getBluePointsAsVector(), editor->getAlphaPointsAsVector());
}

// Carries one window/level step from the controller to the curves. The editor gets the delta, the
// steps, the value range and the current centre and width; afterwards that pair goes back to the
// controller. Does nothing while windowing is off.
void QToolTransferFunction::updateWindowing()
{
    ControllerTransferFunctionTool* controller = getController();
    if (controller == nullptr || !controller->getWindowingState())
        return;
    int dx = 0, dy = 0, centreStep = 0, widthStep = 0, centre = 0, width = 0, minimum = 0, maximum = 0;
    controller->getWindowingDelta(dx, dy);
    controller->getWindowingSteps(centreStep, widthStep);
    controller->getWindowingFunction(centre, width);
    controller->getAcquisitionMinMax(minimum, maximum);
    m_Editor->getGradientEditor()->setWindowingDelta(dx, dy, centreStep, widthStep, minimum, maximum, centre, width);
    controller->updateWindowingFunction(centre, width);
}

void QToolTransferFunction::saveFileTF(std::string path)
{
    m_Editor->saveFileFromModel(path);
}

// A successful load ends in onTFFileLoaded(), so windowing is off afterwards.
void QToolTransferFunction::loadFileTF(std::string path)
{
    m_Editor->loadFileFromModel(path);
}

void QToolTransferFunction::updateEqualized(bool equalized)
{
    qDebug() << "virtual void QToolTransferFunction::updateEqualized(bool)"
             << "isEqualized: " << (equalized ? "true" : "false");
    // Changing the box runs the toggled slot, which calls the controller. Should that lead back
    // here, the box already matches and the round ends.
    if (m_Ui->m_checkBoxEqualization->isChecked() != equalized)
        m_Ui->m_checkBoxEqualization->setChecked(equalized);
}

void QToolTransferFunction::on_m_pushButton_FT_clicked()
{
    QPushButton* button = m_Ui->m_pushButton_FT;
    m_Editor->setGlobalPosition(button->mapToGlobal(button->pos()));
    // Showing the dialog also records it as open with the controller, through onTFShowEvent().
    m_Editor->show();
}

// Bound to toggled rather than clicked, so it also runs when updateTransferFunction() or
// updateEqualized() changes the box.
void QToolTransferFunction::on_m_checkBoxEqualization_toggled(bool checked)
{
    ControllerTransferFunctionTool* controller = getController();
    if (controller == nullptr)
        return;
    controller->setEqualizated(checked);
    if (checked)
        controller->useEqualizedVolume();
    else
        controller->useNormalizedVolume();
}

void QToolTransferFunction::onBoxSensibilityWindowingValueChanged(int value)
{
    std::cout << "sensibilityStep " << value << std::endl;
    ControllerTransferFunctionTool* controller = getController();
    if (controller == nullptr || !controller->isTransferFunctionEnabled())
        return;
    // Also reached from setValue() in updateTransferFunction(), where it only writes back the
    // value the controller just supplied.
    controller->setSensibilityStepForWindowing(value);
    m_Editor->getGradientEditor()->setWindowStep(value);
}

// A loaded palette need not be a grey ramp, so windowing ends here. Passing false skips the
// conversion and its question, and makes the grayscale switch usable again.
void QToolTransferFunction::onTFFileLoaded()
{
    m_Editor->getUi()->m_cBWindowimg->setChecked(false);
    onWindowimgClicked(false);
}

void QToolTransferFunction::onTFGrayscaleModeActivated(bool on)
{
    ControllerTransferFunctionTool* controller = getController();
    if (controller != nullptr && controller->isTransferFunctionEnabled())
        controller->setGrayScale(on);
}

// Keeps the dialog's visibility per module; updateTransferFunction() reads this flag to reopen or
// hide it.
void QToolTransferFunction::onTFHideEvent()
{
    ControllerTransferFunctionTool* controller = getController();
    if (controller != nullptr && controller->isTransferFunctionEnabled())
        controller->setViewGradientFunctionEditor(false);
}

void QToolTransferFunction::onTFShowEvent()
{
    ControllerTransferFunctionTool* controller = getController();
    if (controller != nullptr && controller->isTransferFunctionEnabled())
        controller->setViewGradientFunctionEditor(true);
}
