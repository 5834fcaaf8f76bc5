/*
 * Keeps the ROI box of the tab in step with two controllers, one for the regions and one that
 * tells which fiber bundle is being edited. User actions enter through the slots wired in the
 * constructor, which call the region controller; refreshes come the other way, through
 * updateComponents and updateROITable. The table rows, m_activeBoxes and m_ids run in parallel, so
 * a row number is also the index of its box and its region id, and code that inserts or removes a
 * row has to change all three. Most slots check their controllers first, because these are set
 * later through updateController.
 */
#include "modules/visualization/submodules/dti/panel/QDTIroiUIHandler.h"

#include "modules/visualization/submodules/dti/controllers/ControllerDTITractographyToolTab.h"
#include "modules/visualization/submodules/dti/panel/Ui_QTabDTITractography.h"
#include "modules/visualization/submodules/roi/controllers/ControllerROIToolTab.h"
#include "shell/framework/SaveFileDialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTextStream>

namespace
{
// Gives the text for the Type column; a value other than TYPE_SEED and TYPE_AND reads as NOT.
QString typeText(int type)
{
    return type == ModelROI::TYPE_SEED ? QStringLiteral("Seed") : type == ModelROI::TYPE_AND ? QStringLiteral("AND")
                                                                                           : QStringLiteral("NOT");
}
} // namespace

// Puts the box in its idle state, with the listed buttons disabled until a refresh or the drawing
// check box enables them, and wires the signals last, so that this setup triggers none of the
// slots.
QDTIroiUIHandler::QDTIroiUIHandler(QWidget* parent, Ui::QTabDTITractography* form)
    : QObject(), m_parent(parent), m_form(form)
{
    QTableWidget* table = m_form->m_tableWidgetROI;
    table->setColumnCount(3);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setHorizontalHeaderLabels({tr("Active"), tr("ROI Name"), tr("Type")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (QWidget* w : std::initializer_list<QWidget*>{m_form->pushLoadROI, m_form->pushRemoveROI,
                                                      m_form->m_pushButtonRoiTracts, m_form->pushSaveROI,
                                                      m_form->m_groupBoxAddROI})
        w->setEnabled(false);
    // Inside a dialog an auto-default button can be triggered by Enter, which would delete a
    // region while the user is only confirming some input.
    m_form->pushRemoveROI->setAutoDefault(false);
    m_form->pushRemoveROI->setDefault(false);

    connect(table, &QTableWidget::itemChanged, this, &QDTIroiUIHandler::handleTableItemChanged);
    // The selection model is an object of its own, so a QSignalBlocker on the table does not
    // silence this connection.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QDTIroiUIHandler::handleTableItemSelectionChanged);
    connect(table, &QTableWidget::pressed, this, &QDTIroiUIHandler::handleROITableRowPressed);
    connect(m_form->m_pushButtonAddSeedROI, &QPushButton::clicked, this,
            &QDTIroiUIHandler::on_pushButtonAddSeedROI_clicked);
    connect(m_form->m_pushButtonAddAndROI, &QPushButton::clicked, this,
            &QDTIroiUIHandler::on_pushButtonAddAndROI_clicked);
    connect(m_form->m_pushButtonAddNotROI, &QPushButton::clicked, this,
            &QDTIroiUIHandler::on_pushButtonAddNotROI_clicked);
    connect(m_form->pushLoadROI, &QPushButton::clicked, this, &QDTIroiUIHandler::on_pushLoadROI_clicked);
    connect(m_form->pushSaveROI, &QPushButton::clicked, this, &QDTIroiUIHandler::on_pushSaveROI_clicked);
    connect(m_form->pushRemoveROI, &QPushButton::clicked, this, &QDTIroiUIHandler::on_pushRemoveROI_clicked);
    connect(m_form->checkBoxROI, &QCheckBox::toggled, this, &QDTIroiUIHandler::on_checkBoxROI_toggled);
    connect(m_form->m_radioButtonROITract, &QRadioButton::toggled, this,
            &QDTIroiUIHandler::on_m_radioButtonROITract_toggled);
}

QDTIroiUIHandler::~QDTIroiUIHandler() = default;

void QDTIroiUIHandler::updateController(ControllerROIToolTab* roi, ControllerDTITractographyToolTab* tractography)
{
    m_roi = roi;
    m_tractography = tractography;
}

// A negative index means that no bundle is being edited, and a missing tractography controller
// counts the same. Adding, loading, saving and listing regions all depend on this test, since each
// region belongs to a bundle.
bool QDTIroiUIHandler::isEditing() const
{
    return m_tractography != nullptr && m_tractography->getCurrentFiberBundleEditinIndex() >= 0;
}

void QDTIroiUIHandler::on_checkBoxROI_toggled(bool on)
{
    toggleActivationROI(on);
}

// Sets the widgets for drawing on or off and then tells the region controller. It runs when the
// check box is toggled; updateComponents blocks that signal when it sets the box, so a refresh
// does not come through here.
void QDTIroiUIHandler::toggleActivationROI(bool on)
{
    if (on)
    {
        m_form->pushLoadROI->setEnabled(true);
        if (m_form->m_tableWidgetTracts->rowCount() > 0)
        {
            m_form->m_groupBoxAddROI->setEnabled(true);
            m_form->pushRemoveROI->setEnabled(false);
        }
        const bool roiTracking = m_form->m_radioButtonROITract->isChecked();
        // Tracking by button and automatic rendering exclude each other: with ROI tracking chosen
        // and checkBoxAutomaticRender ticked this is true && !true, so the button stays disabled.
        m_form->m_pushButtonRoiTracts->setEnabled(roiTracking && !m_form->checkBoxAutomaticRender->isChecked());
        // Seed regions are offered only for ROI tracking, whereas NOT and AND regions are
        // available in either mode while drawing is on.
        m_form->m_pushButtonAddSeedROI->setEnabled(roiTracking);
        m_form->checkBoxAutomaticRender->setEnabled(roiTracking);
        m_form->m_pushButtonAddNotROI->setEnabled(true);
        m_form->m_pushButtonAddAndROI->setEnabled(true);
    }
    else
    {
        for (QWidget* w : std::initializer_list<QWidget*>{
                 m_form->pushLoadROI, m_form->m_groupBoxAddROI, m_form->pushRemoveROI, m_form->checkBoxAutomaticRender,
                 m_form->m_pushButtonRoiTracts, m_form->m_pushButtonAddSeedROI, m_form->m_pushButtonAddNotROI,
                 m_form->m_pushButtonAddAndROI})
            w->setEnabled(false);
    }
    if (m_roi != nullptr)
        m_roi->setFreeDrawROI(on);
}

void QDTIroiUIHandler::on_m_radioButtonROITract_toggled(bool checked)
{
    // While drawing is off the Seed button has to stay disabled whatever the mode;
    // toggleActivationROI reads the radio button again when drawing is switched on.
    if (m_form->checkBoxROI->isChecked())
        m_form->m_pushButtonAddSeedROI->setEnabled(checked);
}

void QDTIroiUIHandler::on_pushButtonAddSeedROI_clicked()
{
    addROI(ModelROI::TYPE_SEED, "Seed");
}

void QDTIroiUIHandler::on_pushButtonAddAndROI_clicked()
{
    addROI(ModelROI::TYPE_AND, "AND");
}

void QDTIroiUIHandler::on_pushButtonAddNotROI_clicked()
{
    addROI(ModelROI::TYPE_NOT, "NOT");
}

// Adds the row at the top and its box and id at the front of their lists, so regions added as 0,
// 1, 2 end up in rows 2, 1, 0. The caller must block the table's signals: setItem emits
// itemChanged before the new id is in m_ids, and handleTableItemChanged would then give the new
// name to the region that was on top before. Connecting the box is also left to the caller.
void QDTIroiUIHandler::insertTopRow(int id, bool active, bool enabled, const std::string& name, int type)
{
    QTableWidget* table = m_form->m_tableWidgetROI;
    table->insertRow(0);
    auto* box = new QCheckBox();
    box->setChecked(active);
    box->setEnabled(enabled);
    auto* cell = new QWidget();
    auto* layout = new QHBoxLayout(cell);
    layout->addWidget(box);
    layout->setAlignment(Qt::AlignCenter);
    layout->setContentsMargins(0, 0, 0, 0);
    table->setCellWidget(0, 0, cell);
    table->setItem(0, 1, new QTableWidgetItem(QString::fromLatin1(name.c_str())));
    auto* kind = new QTableWidgetItem(typeText(type));
    // Only the type is locked. The name stays editable, and an edit reaches the controller through
    // handleTableItemChanged.
    kind->setFlags(kind->flags() & ~Qt::ItemIsEditable);
    table->setItem(0, 2, kind);
    m_activeBoxes.prepend(box);
    m_ids.insert(m_ids.begin(), id);
}

// Creates a region for the edited bundle and shows it without rebuilding the table. It does
// nothing unless both a bundle is being edited and drawing is switched on.
void QDTIroiUIHandler::addROI(ModelROI::roi_type type, const std::string&)
{
    if (m_roi == nullptr || !isEditing() || !m_form->checkBoxROI->isChecked())
        return;
    // The index is the bundle's position in the controller, while tractId is the identifier stored
    // with the region; updateROITable later matches regions by that identifier, not by the index.
    const int16_t edited = m_tractography->getCurrentFiberBundleEditinIndex();
    const std::string tractName = m_tractography->getFiberBundleName(edited);
    const int16_t tractId = m_tractography->getFiberBundleID(edited);
    const int id = m_roi->createNewROI(type, tractName, tractId);
    // Ids count from 0 and the shown names from 1, so id 0 becomes "ROI 1".
    const std::string name = "ROI " + std::to_string(id + 1);
    m_roi->setNameROI(id, name);
    QTableWidget* table = m_form->m_tableWidgetROI;
    {
        const QSignalBlocker blocker(table);
        insertTopRow(id, true, true, name, int(type));
    }
    // The new box is at the front because insertTopRow prepends it. Connecting it only now keeps
    // its initial setChecked from reaching the controller as a user action.
    connect(m_activeBoxes.front(), &QCheckBox::toggled, this, &QDTIroiUIHandler::handleTableCheckBoxToggled);
}

// Rebuilds the table from the controller with the regions of the edited bundle only; with no
// bundle being edited it stays empty. The rebuild drops the selection, so callers also have to
// bring the Remove button up to date.
void QDTIroiUIHandler::updateROITable()
{
    m_ids.clear();
    m_activeBoxes.clear();
    QTableWidget* table = m_form->m_tableWidgetROI;
    {
        const QSignalBlocker blocker(table);
        // The rows' widgets go after this event (deferred deletion): a rebuild
        // can run inside the toggled signal of one of their boxes.
        table->setRowCount(0);
        if (isEditing() && m_roi != nullptr)
        {
            const int16_t edited = m_tractography->getCurrentFiberBundleEditinIndex();
            const int16_t tractId = m_tractography->getFiberBundleID(edited);
            // The Active boxes of a hidden bundle are shown but cannot be toggled.
            const bool visible = m_tractography->isFiberBundleVisible(edited);
            const std::vector<std::string> names = m_roi->getROInameInformation();
            const std::vector<int> ids = m_roi->getROIidInformation();
            const std::vector<int> tracts = m_roi->getROItractInformation();
            const std::vector<bool> active = m_roi->getROIActivityInformation();
            const std::vector<int> types = m_roi->getROITypeInformation();
            // The five lists are parallel, one entry per region. Stopping at the shortest keeps
            // every index valid if their lengths differ: sizes 4, 4, 3, 4, 4 give three regions.
            const size_t n = std::min({names.size(), ids.size(), tracts.size(), active.size(), types.size()});
            for (size_t i = 0; i < n; ++i)
                if (int16_t(tracts[i]) == tractId)
                    insertTopRow(ids[i], active[i], visible, names[i], types[i]);
        }
    }
    // The boxes were all created in this rebuild, so none of them gets connected twice.
    for (QCheckBox* box : m_activeBoxes)
        connect(box, &QCheckBox::toggled, this, &QDTIroiUIHandler::handleTableCheckBoxToggled);
}

// Brings the whole box in line with the controllers. Without a region controller only the enabled
// state of the drawing check box is set.
void QDTIroiUIHandler::updateComponents()
{
    {
        // Without the blocker, setChecked would run toggleActivationROI and send the state just
        // read back to the controller.
        const QSignalBlocker blocker(m_form->checkBoxROI);
        if (m_roi != nullptr)
        {
            const bool drawing = m_roi->getFreeDrawControllerState();
            m_form->checkBoxROI->setChecked(drawing);
            // Drawing alone is not enough here: with no bundle being edited the tools are disabled
            // although the check box stays ticked.
            if (drawing && isEditing())
            {
                m_form->m_groupBoxAddROI->setEnabled(true);
                m_form->pushLoadROI->setEnabled(true);
                m_form->pushRemoveROI->setEnabled(false);
                const bool roiTracking = m_form->m_radioButtonROITract->isChecked();
                m_form->m_pushButtonAddSeedROI->setEnabled(roiTracking);
                m_form->checkBoxAutomaticRender->setEnabled(roiTracking);
                m_form->m_pushButtonRoiTracts->setEnabled(roiTracking &&
                                                          !m_form->checkBoxAutomaticRender->isChecked());
                m_form->m_pushButtonAddNotROI->setEnabled(true);
                m_form->m_pushButtonAddAndROI->setEnabled(true);
            }
            else
            {
                for (QWidget* w : std::initializer_list<QWidget*>{
                         m_form->m_groupBoxAddROI, m_form->pushLoadROI, m_form->pushRemoveROI,
                         m_form->m_pushButtonAddSeedROI, m_form->m_pushButtonAddNotROI, m_form->m_pushButtonAddAndROI,
                         m_form->checkBoxAutomaticRender, m_form->m_pushButtonRoiTracts})
                    w->setEnabled(false);
            }
            updateROITable();
            // Has to follow updateROITable, because it counts the rows that were just built.
            m_form->pushSaveROI->setEnabled(m_form->m_tableWidgetROI->rowCount() > 0);
        }
    }
    // Disabled only when there is a tractography controller and no bundle is being edited.
    m_form->checkBoxROI->setEnabled(!(m_tractography != nullptr && !isEditing()));
}

void QDTIroiUIHandler::clear()
{
    const QSignalBlocker blocker(m_form->m_tableWidgetROI);
    m_form->m_tableWidgetROI->setRowCount(0);
    m_activeBoxes.clear();
    m_ids.clear();
    m_form->pushSaveROI->setEnabled(false);
    m_form->pushRemoveROI->setEnabled(false);
}

// Returns the first fully selected row, or -1 if there is none. The SelectRows behaviour set in
// the constructor makes a click select all columns, which selectedRows requires.
int QDTIroiUIHandler::selectedRow() const
{
    const QItemSelectionModel* selection = m_form->m_tableWidgetROI->selectionModel();
    if (selection == nullptr)
        return -1;
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// Handles renaming by the user: only column 1 holds names, and the table's signals are blocked
// while the code fills rows itself.
void QDTIroiUIHandler::handleTableItemChanged(QTableWidgetItem* item)
{
    if (m_roi == nullptr || item == nullptr || item->column() != 1)
        return;
    const int row = item->row();
    if (row >= 0 && size_t(row) < m_ids.size())
        m_roi->setNameROI(m_ids[size_t(row)], item->text().toUtf8().toStdString());
}

// Makes the pressed row's region the current one by its id, not by its row: with m_ids {2, 1, 0},
// pressing row 0 selects region 2.
void QDTIroiUIHandler::handleROITableRowPressed(const QModelIndex& index)
{
    if (m_roi != nullptr && index.isValid() && size_t(index.row()) < m_ids.size())
        m_roi->setCurrentActiveROI_id(unsigned(m_ids[size_t(index.row())]));
}

void QDTIroiUIHandler::handleTableItemSelectionChanged(const QItemSelection& current, const QItemSelection&)
{
    // The argument holds just the newly selected cells, so a change that only deselects arrives
    // empty and turns Remove off.
    if (current.indexes().isEmpty())
    {
        m_form->pushRemoveROI->setEnabled(false);
        return;
    }
    const int row = selectedRow();
    if (row >= 0 && size_t(row) < m_ids.size())
        m_form->pushRemoveROI->setEnabled(true);
}

void QDTIroiUIHandler::handleTableCheckBoxToggled(bool checked)
{
    if (m_roi == nullptr)
        return;
    // The box is found by its address, because its row shifts when rows above it are added or
    // removed. A direct call has no sender and gives -1, so no region's activity changes.
    const int i = m_activeBoxes.indexOf(qobject_cast<QCheckBox*>(sender()));
    if (i >= 0 && size_t(i) < m_ids.size())
        m_roi->setROIactivity(m_ids[size_t(i)], checked);
    m_roi->setChangeROI(true);
}

void QDTIroiUIHandler::on_pushRemoveROI_clicked()
{
    removeROI();
}

void QDTIroiUIHandler::removeROI()
{
    // The region of the selected row, whichever region is current.
    const int row = selectedRow();
    QTableWidget* table = m_form->m_tableWidgetROI;
    if (m_roi == nullptr || row < 0 || size_t(row) >= m_ids.size())
    {
        m_form->pushRemoveROI->setEnabled(false);
        return;
    }
    // The id has to be read before its entry is erased, since the controller needs it at the end.
    // By then the table and both lists agree again.
    const int id = m_ids[size_t(row)];
    m_ids.erase(m_ids.begin() + row);
    if (row < m_activeBoxes.size())
        m_activeBoxes.removeAt(row);
    {
        const QSignalBlocker blocker(table);
        table->removeRow(row);
    }
    // Remove then needs a new selection, so a second click cannot delete a neighbouring region.
    table->clearSelection();
    m_form->pushRemoveROI->setEnabled(false);
    m_roi->removeROI(id, false);
}

void QDTIroiUIHandler::on_pushSaveROI_clicked()
{
    saveROI(m_parent);
}

// Saves the regions of the edited bundle, which is passed to the controller by identifier and
// name; an empty path ends the call without saving.
void QDTIroiUIHandler::saveROI(QWidget* parent)
{
    if (!isEditing() || m_roi == nullptr)
        return;
    const QString path = askSaveFileName(parent, tr("Save ROI(s)"), QString(), tr("ROI File (*.roi)"), QStringLiteral("roi"));
    if (path.isEmpty())
        return;
    const int16_t edited = m_tractography->getCurrentFiberBundleEditinIndex();
    if (!m_roi->saveROI(m_tractography->getFiberBundleID(edited), m_tractography->getFiberBundleName(edited),
                        path.toUtf8().toStdString()))
    {
        QString text = tr("Failed to save file");
        if (!m_roi->getLastError().empty())
            text += QStringLiteral(": ") + QString::fromStdString(m_roi->getLastError());
        QMessageBox::critical(parent, tr("Error"), text, QMessageBox::Ok);
    }
}

void QDTIroiUIHandler::on_pushLoadROI_clicked()
{
    loadROI(m_parent);
}

// Reads the chosen file as text and hands its lines to the controller, which does the parsing. A
// cancelled dialog or a file that cannot be opened leaves the regions as they are.
void QDTIroiUIHandler::loadROI(QWidget* parent)
{
    if (!isEditing() || m_roi == nullptr)
        return;
    const QString path =
        QFileDialog::getOpenFileName(parent, tr("Open File"), QDir::currentPath(), tr("ROI Files (*.roi)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        QMessageBox::information(nullptr, tr("error"), file.errorString(), QMessageBox::Ok);
        return;
    }
    std::vector<std::string> lines;
    QTextStream in(&file);
    // Has to be set before the first read; otherwise the stream would decode the file with the
    // locale's codec.
    in.setCodec("UTF-8");
    while (!in.atEnd())
        lines.push_back(in.readLine().toUtf8().toStdString());
    file.close();
    m_roi->loadROI(lines);
    // Rebuilds the table so that loaded regions of the edited bundle appear, and updates the Save
    // button from the new row count.
    updateComponents();
}
