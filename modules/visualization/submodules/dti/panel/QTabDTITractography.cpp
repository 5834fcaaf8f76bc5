/*
 * Joins the generated form of the tractography tab to its controllers. User actions on bundles and
 * regions go to two handlers that work on the same form, while global tracking and the statistics
 * dialog are handled here. Controllers arrive through the updateController overloads, in whatever
 * order, and can be null; updateTractography then refreshes the contents, and
 * updateTractographyEnabled disables and empties the tab when tractography is off.
 */
#include "modules/visualization/submodules/dti/panel/QTabDTITractography.h"

#include "modules/visualization/submodules/dti/panel/QDTIroiUIHandler.h"
#include "modules/visualization/submodules/dti/panel/QDTITractStatistics.h"
#include "modules/visualization/submodules/dti/panel/QDTITractsUIHandler.h"
#include "modules/visualization/submodules/dti/panel/Ui_QTabDTITractography.h"

#include <QKeyEvent>
#include <QMessageBox>

#include <iostream>

QTabDTITractography::QTabDTITractography(QWidget* parent)
    : QWidget(parent), m_form(std::make_unique<Ui::QTabDTITractography>())
{
    // Must come first: the handlers configure and connect the form's widgets in their
    // constructors.
    m_form->setupUi(this);
    setWindowTitle(tr("Tract Creation"));
    m_tracts = std::make_unique<QDTITractsUIHandler>(this, m_form.get());
    m_rois = std::make_unique<QDTIroiUIHandler>(this, m_form.get());
    m_form->pushButton_5->setEnabled(false);
    m_form->pushButton_6->setEnabled(false);
    for (QWidget* box : std::initializer_list<QWidget*>{
             m_form->m_spinBoxMinFiberLength, m_form->m_spinBoxMaxFiberLength, m_form->m_spinBoxStoppingCriterionAngle,
             m_form->m_doubleSpinBoxStoppingCriterionFA, m_form->m_doubleSpinBoxSeedCreationFA,
             m_form->m_doubleSpinBoxWpunct, m_form->m_spinBoxROIPlaneAngle})
        box->installEventFilter(this);
    connect(m_form->m_tableWidgetTracts->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QTabDTITractography::selectionChanged);
    // Connects slots named on_object_signal to the child widgets with those object names, so
    // renaming a widget or a slot breaks the link without a compile error.
    QMetaObject::connectSlotsByName(this);
    updateTractographyEnabled();
}

QTabDTITractography::~QTabDTITractography() = default;

void QTabDTITractography::updateController(ControllerDTITractographyToolTab* controller)
{
    m_tractography = controller;
    ToolTractography::updateController(controller);
    m_tracts->updateController(controller);
    // The region handler needs both controllers, so this overload and the one for the region
    // controller each pass the other one along.
    m_rois->updateController(getROIController(), controller);
}

void QTabDTITractography::updateController(ControllerDTIStatisticsToolTab* controller)
{
    m_statistics = controller;
    ToolTractography::updateController(controller);
    // The dialog exists only after its button was first clicked. Without a controller it has
    // nothing to show and is hidden.
    if (m_statisticsDialog != nullptr)
    {
        m_statisticsDialog->updateController(controller);
        if (controller == nullptr)
            m_statisticsDialog->hide();
    }
}

void QTabDTITractography::updateController(ControllerROIToolTab* controller)
{
    ToolTractography::updateController(controller);
    m_rois->updateController(controller, m_tractography);
}

void QTabDTITractography::updateTractography()
{
    const std::string error = m_tractography != nullptr ? m_tractography->getLastTrackingError() : std::string();
    const std::string note = m_tractography != nullptr ? m_tractography->getLastTrackingNote() : std::string();
    // An error takes precedence over a note; when both are empty the label is cleared.
    m_form->m_labelTrackingNote->setText(QString::fromStdString(error.empty() ? note : error));
    m_tracts->updateComponents();
    // The region handler reads m_radioButtonROITract and checkBoxAutomaticRender as they stand, so
    // it runs after the bundle handler has refreshed its widgets.
    m_rois->updateComponents();
    if (m_statisticsDialog != nullptr)
        m_statisticsDialog->updateComponents();
}

void QTabDTITractography::updateTractographyEnabled()
{
    // A missing controller counts as tractography being off.
    const bool enabled = m_tractography != nullptr && m_tractography->isTractographyEnabled();
    setEnabled(enabled);
    // Nothing of the tab shown before stays in the lists: the contents are
    // refreshed only while tractography is enabled.
    if (!enabled)
    {
        m_tracts->clear();
        m_rois->clear();
        m_form->m_labelTrackingNote->clear();
    }
}

// Swallows Enter in the parameter boxes on which the constructor installed this filter. Returning
// true ends the event there, so it cannot go on to a parent and trigger a default button; other
// events are handled as usual.
bool QTabDTITractography::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
    {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
        {
            std::cout << "eventFilter -->> Enter not work here! " << std::endl;
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QTabDTITractography::on_m_pushButtonGlobalTracts_clicked()
{
    if (m_tractography == nullptr)
        return;
    const auto answer = QMessageBox::question(
        this, tr("Global Tractography"),
        tr("This task is memory intensive and might lock your interface. Do you want to continue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    // Only an explicit Yes starts the computation.
    if (answer == QMessageBox::Yes)
        m_tractography->computeGlobalTractography();
}

void QTabDTITractography::on_m_pushButtonAddTract_clicked()
{
    m_tracts->addTract();
}

void QTabDTITractography::on_m_pushButtonRemoveTract_clicked()
{
    m_tracts->removeTract();
}

void QTabDTITractography::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    m_tracts->selectionChanged(selected, deselected);
}

void QTabDTITractography::on_m_groupBoxROIPlaneFilter_toggled(bool on)
{
    m_tracts->on_m_groupBoxROIPlaneFilter_toggled(on);
}

void QTabDTITractography::on_m_spinBoxROIPlaneAngle_valueChanged(int value)
{
    m_tracts->on_m_spinBoxROIPlaneAngle_valueChanged(value);
}

// Creates the dialog on the first click and reuses it afterwards. The measure names are fixed at
// that moment; later data reaches it through updateController and updateTractography.
void QTabDTITractography::on_m_pushButtonShowTractStat_clicked()
{
    if (m_statistics == nullptr)
        return;
    if (m_statisticsDialog == nullptr)
    {
        m_statisticsDialog =
            new QDTITractStatistics(this, m_statistics->getDTIMeasureNames(), m_statistics->getStatisticMeasureNames());
        m_statisticsDialog->updateController(m_statistics);
        m_statisticsDialog->updateComponents();
    }
    // The button's top left corner in screen coordinates, which move() expects for a window.
    const QPoint corner = m_form->m_pushButtonShowTractStat->mapToGlobal(QPoint(0, 0));
    m_statisticsDialog->move(corner);
    m_statisticsDialog->show();
    // Brings a dialog that is already open back to the front.
    m_statisticsDialog->raise();
}
