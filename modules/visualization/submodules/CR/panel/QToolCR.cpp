/*
 * Connects the CR form's widgets to the current tab's controller in both directions. A user action
 * enters through an on_..._ slot, which calls the controller and then reads its state back or
 * changes page; a refresh copies controller state into the widgets. Page changes go through
 * showPage(), and the stack's currentChanged signal then runs the refresh belonging to the page.
 * The panel keeps no CR state of its own: values, button states and the choice of page are derived
 * from the controller. The controller pointer may be null, so it is fetched and tested on each
 * use.
 */
#include "modules/visualization/submodules/CR/panel/QToolCR.h"
#include "shell/framework/SaveFileDialog.h"

#include "modules/visualization/submodules/CR/panel/Ui_QToolCR.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QSignalBlocker>

namespace
{
// These values are indices into m_stackedWidgetCR, so they must follow the order in which
// Ui_QToolCR::setupUi() adds its pages.
enum Page
{
    PATH = 0,
    DRAWING = 1,
    PLANE = 2,
    PEELING = 3,
    MANUAL = 4,
    TEMPORAL = 5
};

// Each arg() fills the lowest-numbered marker left, so {12, 34, 56} becomes "(12,34,56)".
QString pointText(const unsigned short indices[3])
{
    return QStringLiteral("(%1,%2,%3)").arg(indices[0]).arg(indices[1]).arg(indices[2]);
}
} // namespace

// connectSlotsByName() pairs each on_<objectName>_<signal> slot with the child of that name, so it
// must follow setupUi(), which creates and names the children. Renaming a widget or a slot alone
// breaks the connection without a compile error.
QToolCR::QToolCR(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui_QToolCR>())
{
    m_ui->setupUi(this);
    QMetaObject::connectSlotsByName(this);
}

// Defined here because unique_ptr needs the complete Ui_QToolCR to delete it, and the header only
// declares that class. The widgets themselves are deleted by their Qt parents.
QToolCR::~QToolCR() = default;

// The stack emits currentChanged only when the index really changes, hence the direct call in the
// other case. Either way the refresh runs once.
void QToolCR::showPage(int page)
{
    // A page that is already current gets its refresh all the same.
    if (m_ui->m_stackedWidgetCR->currentIndex() == page)
        on_m_stackedWidgetCR_currentChanged(page);
    else
        m_ui->m_stackedWidgetCR->setCurrentIndex(page);
}

// Disabling the panel greys out its children without losing their own flags: a button disabled by
// a page refresh is still disabled once the panel is enabled again.
void QToolCR::updateCREnabled()
{
    ControllerCRTab* controller = getController();
    setEnabled(controller != nullptr && controller->isCREnabled());
}

void QToolCR::updateCR()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    // With CR off the panel falls back to the path choice, which has no refresh of its own, so the
    // index can be set directly.
    if (!controller->isCRActivated())
    {
        m_ui->m_stackedWidgetCR->setCurrentIndex(PATH);
        return;
    }
    selectCRStage();
}

// The order of the tests matters: a computed crop wins over the mode, so a manual region that has
// been cropped leads to the peeling page and not back to the manual one. When no test holds, the
// current page stays.
void QToolCR::selectCRStage()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    QStackedWidget* pages = m_ui->m_stackedWidgetCR;
    if (controller->isCropComputed())
        showPage(PEELING);
    else if (controller->isManualCRActivated())
        showPage(MANUAL);
    else if (controller->isSemiCRActivated())
        showPage(PLANE);
    else if (controller->isTemporalCRActivated())
        updateTemporalCRUI();
    (void)pages;
}

void QToolCR::on_m_stackedWidgetCR_currentChanged(int page)
{
    if (page == PLANE)
        updateSemiCRUI();
    else if (page == PEELING)
        updateCropUI();
    else if (page == MANUAL)
        updateManualCRUI();
}

// The mesh splits this page into two states. Without one the plane can be moved and selected; with
// one the plane is frozen, and only "Crop" and "Reset" can be pressed.
void QToolCR::updateSemiCRUI()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    updateIntervalsSemiAutomaticCR();
    const bool mesh = controller->isMeshCreated();
    m_ui->m_SliderCREOI->setEnabled(!mesh);
    m_ui->m_spinBoxROICR->setEnabled(!mesh);
    m_ui->m_selectROICR->setEnabled(!mesh);
    m_ui->m_nextROICR->setEnabled(mesh);
    m_ui->m_resetROICR->setEnabled(mesh);
}

// Signals are blocked because narrowing a range clamps the old value. With the slider at 200 and a
// new maximum of 180, valueChanged(180) would otherwise reach setSlice() and overwrite the
// controller's slice. The value goes in last, since setValue() clamps to the range in force.
void QToolCR::updateIntervalsSemiAutomaticCR()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    int minimum = 0, maximum = 0;
    controller->getSliceIntervals(minimum, maximum);
    const int slice = controller->getSlice();
    {
        const QSignalBlocker block(m_ui->m_SliderCREOI);
        m_ui->m_SliderCREOI->setMaximum(maximum);
        m_ui->m_SliderCREOI->setMinimum(minimum);
        m_ui->m_SliderCREOI->setValue(slice);
    }
    {
        const QSignalBlocker block(m_ui->m_spinBoxROICR);
        m_ui->m_spinBoxROICR->setMaximum(maximum);
        m_ui->m_spinBoxROICR->setMinimum(minimum);
        m_ui->m_spinBoxROICR->setValue(slice);
    }
}

void QToolCR::updateCropUI()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    {
        const QSignalBlocker block(m_ui->m_sliderDepthCR);
        // The last layer is -1 before a crop, which would give a reversed range; max() turns it
        // into 0..0. With 40 layers the range is 0..39.
        m_ui->m_sliderDepthCR->setRange(0, std::max(0, controller->getMaxSliceDepth()));
        m_ui->m_sliderDepthCR->setValue(controller->getSlideDepth());
    }
    {
        const QSignalBlocker block(m_ui->m_doubleSpinBoxDepthCR);
        m_ui->m_doubleSpinBoxDepthCR->setValue(controller->getCropDistance());
        // The arrows step by the controller's layer spacing rather than a fixed amount.
        m_ui->m_doubleSpinBoxDepthCR->setSingleStep(controller->getDepthStep());
    }
    {
        const QSignalBlocker block(m_ui->m_checkboxDrawLineCR);
        m_ui->m_checkboxDrawLineCR->setChecked(controller->isDrawLineEnabled());
    }
    {
        const QSignalBlocker block(m_ui->m_checkSingleLayerCR);
        m_ui->m_checkSingleLayerCR->setChecked(controller->isSingleLayerEnabled());
    }
}

// While painting runs, the other three buttons are locked. Otherwise "Reset" and "Crop" need a
// mesh to act on, whereas "Cancel" is available even without one.
void QToolCR::updateManualCRUI()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    if (controller->isPaintingActivated())
    {
        m_ui->m_manualResetPushButton->setEnabled(false);
        m_ui->m_manualCropPushButton->setEnabled(false);
        m_ui->m_manualCancelPushButton->setEnabled(false);
    }
    else
    {
        const bool mesh = controller->isMeshCreated();
        m_ui->m_manualResetPushButton->setEnabled(mesh);
        m_ui->m_manualCropPushButton->setEnabled(mesh);
        m_ui->m_manualCancelPushButton->setEnabled(true);
    }
    m_ui->m_paintPushButton->setEnabled(true);
}

// With no point picked, both "Pick" buttons are on and "Reset" and "Next" are off. One point adds
// "Reset". Two points enable "Next" and turn both "Pick" buttons off until a reset.
void QToolCR::updateTemporalCRUI()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    const bool right = controller->isRightTemporalPointPicked();
    const bool left = controller->isLeftTemporalPointPicked();
    const bool both = right && left;
    m_ui->m_pushButtonPointPickNext->setEnabled(both);
    m_ui->m_pushButtonRightPick->setEnabled(!both);
    m_ui->m_pushButtonLeftPick->setEnabled(!both);
    m_ui->m_pushButtonTempPointReset->setEnabled(right || left);
}

// A coordinate is fetched only when its point is picked; otherwise the field is emptied, so no old
// coordinates remain after a reset. The button states depend on the same flags and are refreshed
// at the end.
void QToolCR::updateTemporalPoints()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    unsigned short indices[3];
    if (controller->isRightTemporalPointPicked())
    {
        controller->getRightTemporalPoint(indices);
        m_ui->m_lineEditRightPoint->setText(pointText(indices));
    }
    else
    {
        m_ui->m_lineEditRightPoint->clear();
    }
    if (controller->isLeftTemporalPointPicked())
    {
        controller->getLeftTemporalPoint(indices);
        m_ui->m_lineEditLeftPoint->setText(pointText(indices));
    }
    else
    {
        m_ui->m_lineEditLeftPoint->clear();
    }
    updateTemporalCRUI();
}

// ---------------------------------------------------------------- actions

void QToolCR::on_m_buttonManualCR_clicked()
{
    if (ControllerCRTab* controller = getController())
    {
        // The mode is switched before the page is shown, because showing the page reads the
        // controller's painting and mesh state.
        controller->activateManualCR();
        showPage(MANUAL);
    }
}

void QToolCR::on_m_buttonSemiCR_clicked()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    // "Crop" on the plane page serves two paths and asks the controller which one was chosen, so
    // an earlier "Temporal" choice has to be cleared here.
    controller->setTemporalPathChosen(false);
    showPage(PLANE);
    controller->activateSemiCR();
}

void QToolCR::on_m_buttonTemporalCR_clicked()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    controller->setTemporalPathChosen(true);
    showPage(TEMPORAL);
    controller->activateTemporalCR();
    // The page-change slot has no branch for the temporal page, so its fields and buttons are
    // filled explicitly.
    updateTemporalPoints();
    controller->setTemporalPointPickingActivated(true);
}

// The box follows silently, so moving the slider to 120 calls setSlice(120) once, not a second
// time through the box's own slot.
void QToolCR::on_m_SliderCREOI_valueChanged(int value)
{
    {
        const QSignalBlocker block(m_ui->m_spinBoxROICR);
        m_ui->m_spinBoxROICR->setValue(value);
    }
    if (ControllerCRTab* controller = getController())
        controller->setSlice(value);
}

void QToolCR::on_m_spinBoxROICR_valueChanged(int value)
{
    // The box drives the slice it shows, as the slider does.
    {
        const QSignalBlocker block(m_ui->m_SliderCREOI);
        m_ui->m_SliderCREOI->setValue(value);
    }
    if (ControllerCRTab* controller = getController())
        controller->setSlice(value);
}

void QToolCR::on_m_selectROICR_clicked()
{
    if (ControllerCRTab* controller = getController())
    {
        // The result is not needed: the refresh asks whether a mesh exists, so after a failure or
        // a cancel "Select" stays usable.
        controller->createSemiCRMesh();
        updateSemiCRUI();
    }
}

void QToolCR::on_m_resetROICR_clicked()
{
    if (ControllerCRTab* controller = getController())
    {
        controller->resetSemiCRMesh();
        updateSemiCRUI();
    }
}

void QToolCR::on_m_nextROICR_clicked()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    // On failure or cancel the plane page stays in place, so the user can try again. The same
    // holds for the manual crop.
    if (controller->cropChosenPath(0))
        showPage(PEELING);
}

void QToolCR::on_m_sliderDepthCR_valueChanged(int layer)
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    controller->setSlideDepth(layer);
    // The blocker lives to the end of the function. Without it the distance, rounded to the box's
    // two decimals, would come back through setCropDistance() and might alter the depth just set.
    const QSignalBlocker block(m_ui->m_doubleSpinBoxDepthCR);
    m_ui->m_doubleSpinBoxDepthCR->setValue(controller->getCropDistance());
}

void QToolCR::on_m_doubleSpinBoxDepthCR_valueChanged(double distance)
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    // The controller may settle on another depth than the one typed, so both the slider and this
    // box are rewritten from what it reports.
    controller->setCropDistance(static_cast<float>(distance));
    {
        const QSignalBlocker block(m_ui->m_sliderDepthCR);
        m_ui->m_sliderDepthCR->setValue(controller->getSlideDepth());
    }
    const QSignalBlocker block(m_ui->m_doubleSpinBoxDepthCR);
    m_ui->m_doubleSpinBoxDepthCR->setValue(controller->getCropDistance());
}

void QToolCR::on_m_checkboxDrawLineCR_clicked(bool checked)
{
    // Qt has already toggled the box when a click arrives, so this line changes something only
    // when the slot is called directly.
    m_ui->m_checkboxDrawLineCR->setChecked(checked);
    if (ControllerCRTab* controller = getController())
        controller->setCheckBoxDrawLine(checked);
}

void QToolCR::on_m_checkSingleLayerCR_clicked(bool checked)
{
    m_ui->m_checkSingleLayerCR->setChecked(checked);
    if (ControllerCRTab* controller = getController())
        controller->setCheckSingleLayer(checked);
}

void QToolCR::on_m_saveCR_clicked()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    const QString name = askSaveFileName(this, QString(), QString(), QStringLiteral("(*.txt)"), QStringLiteral("txt"),
                                         QFileDialog::DontUseNativeDialog);
    // A cancelled dialog is the user's choice: nothing to report.
    if (name.isEmpty())
        return;
    std::string reason;
    if (!controller->save(name.toUtf8().toStdString(), &reason))
        QMessageBox::information(this, QStringLiteral("Alert"),
                                 QStringLiteral("The file %1 could not be written (%2).")
                                     .arg(name, QString::fromStdString(reason)),
                                 QMessageBox::Ok);
}

// Leaving the peeling does the same as "Cancel" on the manual page: everything is reset and the
// path choice returns.
void QToolCR::on_m_resetDepthCR_clicked()
{
    on_m_manualCancelPushButton_clicked();
}

void QToolCR::on_m_paintPushButton_clicked()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    m_ui->m_paintPushButton->setEnabled(true);
    m_ui->m_manualCancelPushButton->setEnabled(false);
    controller->activatePainting();
}

void QToolCR::on_m_manualCropPushButton_clicked()
{
    // The covered crop is called directly, not through cropChosenPath(), because the manual button
    // does not set the path flag and an earlier "Temporal" choice could still be in it.
    if (ControllerCRTab* controller = getController())
        if (controller->cropSemiAutomaticCovered(0))
            showPage(PEELING);
}

void QToolCR::on_m_manualResetPushButton_clicked()
{
    if (ControllerCRTab* controller = getController())
    {
        controller->resetManualMesh();
        updateManualCRUI();
    }
}

void QToolCR::on_m_manualCancelPushButton_clicked()
{
    if (ControllerCRTab* controller = getController())
    {
        controller->resetAll();
        showPage(PATH);
    }
}

// The slot leaves the text field alone; updateTemporalPoints() fills it from the controller. The
// left button works the same way.
void QToolCR::on_m_pushButtonRightPick_clicked()
{
    if (ControllerCRTab* controller = getController())
        controller->pickCurrentCursorPositionAsRightPoint();
}

void QToolCR::on_m_pushButtonLeftPick_clicked()
{
    if (ControllerCRTab* controller = getController())
        controller->pickCurrentCursorPositionAsLeftPoint();
}

void QToolCR::on_m_pushButtonPointPickNext_clicked()
{
    ControllerCRTab* controller = getController();
    if (controller == nullptr)
        return;
    // Picking ends before the plane page opens. The temporal flag set on entry is left untouched,
    // so "Crop" there still takes the temporal path although the semi-automatic mode is activated.
    controller->setTemporalPointPickingActivated(false);
    showPage(PLANE);
    controller->activateSemiCR();
}

void QToolCR::on_m_pushButtonTempPointReset_clicked()
{
    if (ControllerCRTab* controller = getController())
        controller->resetTemporalPoints();
}
