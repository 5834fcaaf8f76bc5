/*
 * Keeps the table of fiber bundles and the tracking controls of the form in step with the
 * controller, in both directions. The row number ties things together: row i, entry i of
 * m_editButtons, entry i of m_showBoxes and bundle i of the controller belong to each other, so
 * adding or removing a row has to change them together. updateComponents reads the controller's
 * state into the widgets with signals blocked, while the user's changes travel back through small
 * slots. The edit buttons form an exclusive group, and verifySelectedEditableRow enables the
 * tracking controls according to whether one of them is checked.
 */
#include "modules/visualization/submodules/dti/panel/QDTITractsUIHandler.h"

#include "modules/visualization/submodules/dti/controllers/ControllerDTITractographyToolTab.h"
#include "modules/visualization/submodules/dti/panel/Ui_QTabDTITractography.h"

#include <QButtonGroup>
#include <QMessageBox>
#include <QSignalBlocker>

#include <iostream>

namespace
{
// The grey look of the start button while the edited bundle is up to date; updateComponents swaps
// it for red otherwise.
const char* const kUpToDateStyle =
    "background-color: QLinearGradient( x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #565656, stop: 0.1 #525252, stop: 0.5 "
    "#4e4e4e, stop: 0.9 #4a4a4a, stop: 1 #464646);";

/// A cell widget holding `inner` centred, without margins.
QWidget* centred(QWidget* inner)
{
    // The layout makes the cell the parent of the inner widget, and the table owns the cell once
    // it is set. Removing a row therefore destroys its button and check box too.
    auto* cell = new QWidget();
    auto* layout = new QHBoxLayout(cell);
    layout->addWidget(inner);
    layout->setAlignment(Qt::AlignCenter);
    layout->setContentsMargins(0, 0, 0, 0);
    return cell;
}

QTableWidgetItem* readOnly(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Clears the edit flag alone, so the cell can still be selected and its row chosen for
    // removal.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}
} // namespace

// Prepares the fixed part of the form: button groups, table headers and connections. The parent is
// stored but not handed to QObject, so Qt's object tree does not delete this handler.
QDTITractsUIHandler::QDTITractsUIHandler(QWidget* parent, Ui::QTabDTITractography* form)
    : QObject(), m_parent(parent), m_trackingGroup(new QButtonGroup(this)), m_editGroup(new QButtonGroup(this)),
      m_form(form)
{
    QTableWidget* table = m_form->m_tableWidgetTracts;
    table->setColumnCount(9);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_form->m_pushButtonRemoveTract->setEnabled(false);
    for (QPushButton* b : {m_form->m_pushButtonRemoveTract, m_form->m_pushButtonAddTract,
                           m_form->m_pushButtonGlobalTracts, m_form->m_pushButtonRoiTracts})
    {
        // In a dialog, Enter pressed in a spin box would otherwise click an auto-default button
        // and could add or remove a tract or start the tracking.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    m_form->m_groupBoxGlobalTractography->setEnabled(false);
    m_editGroup->setExclusive(true);
    m_trackingGroup->setExclusive(true);
    m_trackingGroup->addButton(m_form->m_radioButtonGlobalTract);
    m_trackingGroup->addButton(m_form->m_radioButtonROITract);
    table->setHorizontalHeaderLabels({tr("Edit"), tr("Show"), tr("Tract Name"), tr("Fiber Length\nMin"),
                                      tr("Fiber Length\nMax"), tr("Stopping Criteria\nAngle >"),
                                      tr("Stopping Criteria\nFA <"), tr("Seed Creation\nFA >"), tr("Wpunct")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    connect(m_form->m_spinBoxMinFiberLength, qOverload<int>(&QSpinBox::valueChanged), this,
            &QDTITractsUIHandler::on_m_spinBoxMinFiberLength_valueChanged);
    connect(m_form->m_spinBoxMaxFiberLength, qOverload<int>(&QSpinBox::valueChanged), this,
            &QDTITractsUIHandler::on_m_spinBoxMaxFiberLength_valueChanged);
    connect(m_form->m_spinBoxStoppingCriterionAngle, qOverload<int>(&QSpinBox::valueChanged), this,
            &QDTITractsUIHandler::on_m_spinBoxStoppingCriterionAngle_valueChanged);
    connect(m_form->m_doubleSpinBoxStoppingCriterionFA, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &QDTITractsUIHandler::on_m_doubleSpinBoxStoppingCriterionFA_valueChanged);
    connect(m_form->m_doubleSpinBoxSeedCreationFA, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &QDTITractsUIHandler::on_m_doubleSpinBoxSeedCreationFA_valueChanged);
    connect(m_form->m_doubleSpinBoxWpunct, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &QDTITractsUIHandler::on_m_doubleSpinBoxWpunct_valueChanged);
    // This signal also fires when code fills the cells, so the methods that build rows block the
    // table's signals while they do it.
    connect(table, &QTableWidget::itemChanged, this, &QDTITractsUIHandler::handleTableTractNameItemChanged);
    connect(m_form->m_radioButtonROITract, &QRadioButton::toggled, this,
            &QDTITractsUIHandler::on_m_radioButtonROITract_toggled);
    connect(m_form->checkBoxAutomaticRender, &QCheckBox::toggled, this,
            &QDTITractsUIHandler::on_checkBoxAutomaticROIFiberTracking_toggled);
    connect(m_form->m_pushButtonRoiTracts, &QPushButton::clicked, this,
            &QDTITractsUIHandler::on_m_pushButtonRoiTracts_clicked);
}

QDTITractsUIHandler::~QDTITractsUIHandler() = default;

void QDTITractsUIHandler::updateComponents()
{
    // The pointer is tested first; the helpers called below use the controller without testing it
    // again.
    if (m_controller == nullptr || !m_controller->isTractographyEnabled())
        return;
    updateSpinBoxesInfo();
    updateTableInfo();
    if (m_controller->isAutomaticROIFiberTrackingEnabled())
    {
        m_form->m_pushButtonRoiTracts->setEnabled(false);
        // Without the blocker, ticking the box here would send the setting back to the controller
        // it was just read from.
        const QSignalBlocker blocker(m_form->checkBoxAutomaticRender);
        m_form->checkBoxAutomaticRender->setChecked(true);
    }
    else if (m_form->m_radioButtonROITract->isChecked())
    {
        QPushButton* start = m_form->m_pushButtonRoiTracts;
        start->setEnabled(true);
        start->setText(tr("Update"));
        const int16_t edited = m_controller->getCurrentFiberBundleEditinIndex();
        // A negative index means that no bundle is being edited and counts as up to date. Testing
        // it first also keeps a negative number out of the cast to unsigned.
        const bool upToDate = edited < 0 || m_controller->isFiberBundleUpdated(uint16_t(edited));
        start->setStyleSheet(QString::fromLatin1(upToDate ? kUpToDateStyle : "background-color: red"));
    }
}

void QDTITractsUIHandler::clear()
{
    const QSignalBlocker blocker(m_form->m_tableWidgetTracts);
    m_form->m_tableWidgetTracts->setRowCount(0);
    // The buttons and boxes go away with their rows, so the lists must not keep pointers to them.
    m_showBoxes.clear();
    m_editButtons.clear();
}

void QDTITractsUIHandler::updateSpinBoxesInfo()
{
    uint32_t minLength = 0, maxLength = 0;
    uint16_t angle = 0;
    float stoppingFA = 0, seedFA = 0, wpunct = 0;
    m_controller->getTrackingParameters(minLength, maxLength, angle, stoppingFA, seedFA, wpunct);
    bool planeFilter = false;
    int planeAngle = 0;
    m_controller->getROIPlaneFilterParameters(planeFilter, planeAngle);
    // Blocks the widget's signals for the length of one call. Otherwise each value shown here
    // would come back through the valueChanged slots as if the user had typed it.
    auto set = [](auto* widget, auto value) {
        const QSignalBlocker blocker(widget);
        widget->setValue(value);
    };
    set(m_form->m_spinBoxMinFiberLength, int(minLength));
    set(m_form->m_spinBoxMaxFiberLength, int(maxLength));
    set(m_form->m_spinBoxStoppingCriterionAngle, int(angle));
    set(m_form->m_doubleSpinBoxStoppingCriterionFA, double(stoppingFA));
    set(m_form->m_doubleSpinBoxSeedCreationFA, double(seedFA));
    set(m_form->m_doubleSpinBoxWpunct, double(wpunct));
    set(m_form->m_spinBoxROIPlaneAngle, planeAngle);
    // The group box has a check mark of its own, and its toggled signal is held back for the same
    // reason as those of the spin boxes.
    const QSignalBlocker blocker(m_form->m_groupBoxROIPlaneFilter);
    m_form->m_groupBoxROIPlaneFilter->setChecked(planeFilter);
}

// Fills the first three columns of a row that must already exist and records its button and box at
// the matching list position. Setting the name item fires itemChanged, so callers block the table
// first; they also connect the two toggled signals afterwards.
void QDTITractsUIHandler::insertRowWidgets(int row, bool edited, bool visible, const QString& name)
{
    QTableWidget* table = m_form->m_tableWidgetTracts;
    auto* edit = new QRadioButton();
    // Joins the group before it is checked, so that checking it unchecks the button of the bundle
    // edited until then.
    m_editGroup->addButton(edit);
    edit->setChecked(edited);
    auto* show = new QCheckBox();
    show->setChecked(visible);
    // Callers insert either at the top or at the end, so prepend and append are enough to keep
    // list index and row equal. A new row 0 moves the older entries from i to i + 1, as it does in
    // the table.
    if (row == 0)
    {
        m_editButtons.prepend(edit);
        m_showBoxes.prepend(show);
    }
    else
    {
        m_editButtons.append(edit);
        m_showBoxes.append(show);
    }
    table->setCellWidget(row, 0, centred(edit));
    table->setCellWidget(row, 1, centred(show));
    table->setItem(row, 2, new QTableWidgetItem(name));
}

void QDTITractsUIHandler::updateTableInfo()
{
    QTableWidget* table = m_form->m_tableWidgetTracts;
    // The rows' widgets and the old group go after this event: a rebuild can
    // run inside the toggled signal of one of those buttons.
    table->setRowCount(0);
    // The old buttons may still exist until the event loop deletes them. A fresh group keeps them
    // from taking part in the exclusive choice among the new ones.
    m_editGroup->deleteLater();
    m_editGroup = new QButtonGroup(this);
    m_editGroup->setExclusive(true);
    m_showBoxes.clear();
    m_editButtons.clear();
    {
        // Filling the name column would otherwise call handleTableTractNameItemChanged and send
        // the names straight back to the controller.
        const QSignalBlocker blocker(table);
        const uint16_t count = m_controller->getFiberBundlesCount();
        const int16_t edited = m_controller->getCurrentFiberBundleEditinIndex();
        for (uint16_t i = 0; i < count; ++i)
        {
            const int16_t bundle = int16_t(i);
            table->insertRow(int(i));
            // Row i shows bundle i; the slots rely on this when they pass a row or list index to
            // the controller as a bundle index.
            insertRowWidgets(int(i), bundle == edited, m_controller->isFiberBundleVisible(bundle),
                             QString::fromStdString(m_controller->getFiberBundleName(bundle)));
            uint32_t minLength = 0, maxLength = 0;
            uint16_t angle = 0;
            float stoppingFA = 0, seedFA = 0, wpunct = 0;
            m_controller->getFiberBundleTrackingParameters(bundle, minLength, maxLength, angle, stoppingFA, seedFA,
                                                           wpunct);
            table->setItem(int(i), 3, readOnly(QString::number(minLength)));
            table->setItem(int(i), 4, readOnly(QString::number(maxLength)));
            table->setItem(int(i), 5, readOnly(QString::number(angle)));
            table->setItem(int(i), 6, readOnly(QString::number(double(stoppingFA), 'g', 6)));
            table->setItem(int(i), 7, readOnly(QString::number(double(seedFA), 'g', 6)));
            table->setItem(int(i), 8, readOnly(QString::number(double(wpunct), 'g', 6)));
        }
    }
    // Connected after the rows are filled, so the first setChecked calls are not taken for choices
    // of the user.
    for (QRadioButton* b : m_editButtons)
        connect(b, &QRadioButton::toggled, this, &QDTITractsUIHandler::handleTableEditionRadioButtonToggled);
    for (QCheckBox* b : m_showBoxes)
        connect(b, &QCheckBox::toggled, this, &QDTITractsUIHandler::handleTableShowCheckBoxToggled);
    verifySelectedEditableRow();
}

// Enables or disables the tracking and ROI controls after the rows have changed. Without a checked
// edit button there is no bundle to work on, and the groups are switched off.
void QDTITractsUIHandler::verifySelectedEditableRow()
{
    bool editing = false;
    for (QRadioButton* b : m_editButtons)
        editing = editing || b->isChecked();
    if (editing)
    {
        m_form->m_groupBoxROITractography->setEnabled(true);
        // Global and ROI tracking exclude each other, so one start button is enabled at most. In
        // ROI mode the start button also stays off while automatic rendering is checked.
        if (m_form->m_radioButtonGlobalTract->isChecked())
        {
            m_form->m_pushButtonGlobalTracts->setEnabled(true);
            m_form->m_pushButtonRoiTracts->setEnabled(false);
            m_form->checkBoxAutomaticRender->setEnabled(false);
        }
        else
        {
            m_form->m_pushButtonGlobalTracts->setEnabled(false);
            m_form->checkBoxAutomaticRender->setEnabled(true);
            m_form->m_pushButtonRoiTracts->setEnabled(!m_form->checkBoxAutomaticRender->isChecked());
        }
        if (m_form->checkBoxROI->isChecked())
        {
            m_form->m_groupBoxAddROI->setEnabled(true);
            m_form->pushRemoveROI->setEnabled(false);
        }
    }
    else
    {
        m_form->m_groupBoxAddROI->setEnabled(false);
        m_form->pushRemoveROI->setEnabled(false);
        m_form->m_groupBoxGlobalTractography->setEnabled(false);
        m_form->m_groupBoxROITractography->setEnabled(false);
    }
}

// Puts a new tract at the top of the table, already chosen for editing and not shown, and then
// reports it to the controller.
void QDTITractsUIHandler::addTract()
{
    if (m_controller == nullptr)
        return;
    QTableWidget* table = m_form->m_tableWidgetTracts;
    // The count is taken before the row is inserted, so a table with three rows yields "new tract
    // 3".
    const QString name = QStringLiteral("new tract ") + QString::number(table->rowCount());
    {
        const QSignalBlocker blocker(table);
        table->insertRow(0);
        // Checking the new edit button unchecks the former one, whose handler ignores that signal
        // because it reacts to checked buttons alone.
        insertRowWidgets(0, true, false, name);
    }
    // The new widgets are at the front of the lists because row 0 was prepended. They are
    // connected after being set, so their starting state is not reported as a click.
    connect(m_editButtons.front(), &QRadioButton::toggled, this,
            &QDTITractsUIHandler::handleTableEditionRadioButtonToggled);
    connect(m_showBoxes.front(), &QCheckBox::toggled, this, &QDTITractsUIHandler::handleTableShowCheckBoxToggled);
    m_controller->addFiberBundle(false, name.toStdString(), true);
    verifySelectedEditableRow();
}

void QDTITractsUIHandler::removeTract()
{
    QTableWidget* table = m_form->m_tableWidgetTracts;
    const QModelIndexList rows =
        table->selectionModel() != nullptr ? table->selectionModel()->selectedRows() : QModelIndexList();
    if (!rows.isEmpty() && m_controller != nullptr)
    {
        // If several rows are selected, the first one in the list is removed.
        const int r = rows.front().row();
        if (r < m_editButtons.size())
        {
            // The list entries go before the table row that owns the widgets, so no pointer
            // outlives its button. Removing row 1 of three moves the entry at 2 to 1, just as the
            // table moves its row.
            m_editGroup->removeButton(m_editButtons[r]);
            m_editButtons.removeAt(r);
        }
        if (r < m_showBoxes.size())
            m_showBoxes.removeAt(r);
        table->removeRow(r);
        // r was read before the removal and still names the bundle's place in the controller,
        // which has not dropped it yet.
        m_controller->deleteFiberBundle(uint16_t(r));
    }
    // Removing the edited tract leaves no edit button checked, and this call then switches the
    // tracking controls off.
    verifySelectedEditableRow();
}

void QDTITractsUIHandler::selectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    m_form->m_pushButtonRemoveTract->setEnabled(!selected.indexes().isEmpty());
}

void QDTITractsUIHandler::on_m_spinBoxMinFiberLength_valueChanged(int value)
{
    // The clamp comes before the cast, since -1 as a 32-bit unsigned number would become
    // 4294967295.
    if (m_controller != nullptr)
        m_controller->setFiberLengthMin(uint32_t(std::max(value, 0)));
}

void QDTITractsUIHandler::on_m_spinBoxMaxFiberLength_valueChanged(int value)
{
    if (m_controller != nullptr)
        m_controller->setFiberLengthMax(uint32_t(std::max(value, 0)));
}

void QDTITractsUIHandler::on_m_spinBoxStoppingCriterionAngle_valueChanged(int value)
{
    // Clamped for the same reason; as a 16-bit unsigned number -1 would become 65535.
    if (m_controller != nullptr)
        m_controller->setStoppingCriteriaAngle(uint16_t(std::max(value, 0)));
}

void QDTITractsUIHandler::on_m_doubleSpinBoxStoppingCriterionFA_valueChanged(double value)
{
    if (m_controller != nullptr)
        m_controller->setStoppingCriteriaFA(float(value));
}

void QDTITractsUIHandler::on_m_doubleSpinBoxSeedCreationFA_valueChanged(double value)
{
    if (m_controller != nullptr)
        m_controller->setSeedCreationParameters(float(value));
}

void QDTITractsUIHandler::on_m_doubleSpinBoxWpunct_valueChanged(double value)
{
    if (m_controller != nullptr)
        m_controller->setWpunctParameter(float(value));
}

void QDTITractsUIHandler::on_m_spinBoxROIPlaneAngle_valueChanged(int value)
{
    if (m_controller != nullptr)
        m_controller->setROIPlaneAngle(float(value));
}

void QDTITractsUIHandler::on_m_groupBoxROIPlaneFilter_toggled(bool checked)
{
    if (m_controller != nullptr)
        m_controller->setActivatedROIPlaneFilter(checked);
}

void QDTITractsUIHandler::handleTableTractNameItemChanged(QTableWidgetItem* item)
{
    // The signal covers the whole table, but column 2 alone holds an editable name.
    if (m_controller == nullptr || item == nullptr || item->column() != 2)
        return;
    // An item that is not in a table has no row and is reported as -1.
    const int row = item->tableWidget() != nullptr ? item->row() : -1;
    // Stored as UTF-8, the encoding QString::fromStdString expects when updateTableInfo reads the
    // name back.
    m_controller->setFiberBundleName(int16_t(row), item->text().toUtf8().toStdString());
}

void QDTITractsUIHandler::on_m_radioButtonROITract_toggled(bool checked)
{
    m_form->m_pushButtonGlobalTracts->setEnabled(!checked);
    m_form->checkBoxAutomaticRender->setEnabled(checked);
    // The manual start is available in ROI mode without automatic rendering, the same rule
    // verifySelectedEditableRow applies.
    m_form->m_pushButtonRoiTracts->setEnabled(checked && !m_form->checkBoxAutomaticRender->isChecked());
    if (m_controller != nullptr)
        m_controller->enableROIBasedFiberTracking(checked);
}

void QDTITractsUIHandler::on_checkBoxAutomaticROIFiberTracking_toggled(bool checked)
{
    if (m_controller != nullptr)
        m_controller->setAutomaticROIFiberTrackingEnabled(checked);
    // With automatic tracking on, the manual start button is switched off; turning it off gives
    // the button back.
    m_form->m_pushButtonRoiTracts->setEnabled(!checked);
}

void QDTITractsUIHandler::on_m_pushButtonRoiTracts_clicked()
{
    std::cout << "Generate Tracts based on ROI's" << std::endl;
    if (m_controller != nullptr)
        m_controller->computeTractographyFromROIs();
}

void QDTITractsUIHandler::handleTableEditionRadioButtonToggled(bool checked)
{
    // A change in the exclusive group sends two signals, one for the button that goes off and one
    // for the button that goes on. Reacting to the second alone sets the edited bundle once.
    if (!checked || m_controller == nullptr)
        return;
    // The position of the sending button is the bundle index. sender() is null when this is called
    // directly instead of through a signal; the search then gives -1 and nothing is changed.
    const int i = m_editButtons.indexOf(qobject_cast<QRadioButton*>(sender()));
    if (i >= 0)
        m_controller->setCurrentFiberBundleEditinIndex(int16_t(i));
}

void QDTITractsUIHandler::handleTableShowCheckBoxToggled(bool checked)
{
    auto* box = qobject_cast<QCheckBox*>(sender());
    const int i = m_showBoxes.indexOf(box);
    if (i < 0 || m_controller == nullptr)
        return;
    // A bundle can be shown or hidden only once it has been reconstructed. Otherwise the tick is
    // taken back and the user is told why.
    if (m_controller->isFiberBundleReconstructed(int16_t(i)))
    {
        m_controller->setFiberBundleVisible(int16_t(i), checked);
        return;
    }
    {
        // Without the blocker, unticking the box would run this handler a second time and the
        // message would appear twice.
        const QSignalBlocker blocker(box);
        box->setChecked(false);
    }
    QMessageBox::information(nullptr, tr("Tractography"), tr("Reconstruct a fiber bundle before viewing!"),
                             QMessageBox::Ok);
}
