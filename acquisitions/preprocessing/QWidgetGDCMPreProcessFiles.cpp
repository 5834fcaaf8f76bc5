/*
 * Lists the DICOM series of chosen folders in a table, copies their files into work folders and
 * hands the selected series to the controller. checkAndProcessDirectory drives this: it finds or
 * makes the work folder, scans and groups the files, ties the new rows to that folder, copies,
 * then shows the dialog. The groups, main rows, row work folders, series paths, problems and
 * copies are parallel lists indexed by table row, so they must keep one order. Opening a series
 * reads these lists, and the destructor asks whether the work folders are kept.
 */
#include "acquisitions/preprocessing/QWidgetGDCMPreProcessFiles.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>

#include <exception>
#include <iostream>

#include <gdcmDirectory.h>
#include <gdcmScanner.h>

#include "acquisitions/dicom/felnDicomListing.h"
#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/preprocessing/GDCMFunctions.h"
#include "acquisitions/preprocessing/GDCMPreProcessFiles.h"
#include "ui_QWidgetGDCMPreProcessFiles.h"

namespace {

// Entries of the seven-entry row used in series folder names.
constexpr int kStudyUidEntry = 1;
// These positions count in the rows tableRows() returns, after Series Instance UID and Columns are
// gone: patient 0, study 1, modality 2, image type 3, series number 4, description 5, Rows 6. They
// do not fit m_mainData, where the same values stand one place later.
constexpr int kImageTypeEntry = 3;
constexpr int kRowsEntry = 6;
constexpr int kDescriptionEntry = 5;

// The steps run in order, so a blank before a bracket is already a hyphen when the text is cut:
// "a/b [x]" becomes "a/b-[x]", then "a/b-", and the last loop turns the slash into an underscore,
// giving "a_b-". A letter outside A-Z and a-z also becomes an underscore, so different values can
// give the same name part.
QString cleanNamePart(const std::string& text)
{
    QString part = QString::fromUtf8(text.c_str());
    part.replace('\\', '_');
    part.replace(':', '-');
    part.remove('^');
    part.replace(' ', '-');
    const int bracket = part.indexOf('[');
    if (bracket >= 0)
        part = part.left(bracket);
    part = part.trimmed();
    // Tag values come from the files: anything that could act as a path
    // separator, a parent reference or a shell or platform special character
    // is replaced, so the name is one plain component.
    QString safe;
    safe.reserve(part.size());
    for (const QChar c : part) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        safe.append(plain ? c : QChar('_'));
    }
    return safe;
}

/// Marks `folder` as a work folder, so that a run after a crash, and the
/// folder loader, know it (a failure only costs the mark).
void markWorkFolder(const QString& folder)
{
    QFile marker(QDir(folder).filePath(felnDicomListing::kWorkFolderMarker));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write("Copies of DICOM series made by FELN; never read as input.\n");
}

// The comparison is on cleaned text: "." and ".." are resolved but links are not followed. The
// added slash keeps "/d/Temp2" from counting as inside "/d/Temp", and a folder is not inside
// itself.
bool isInside(const QString& folder, const QString& child)
{
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString path = QDir::cleanPath(QDir(child).absolutePath());
    return path.startsWith(base + '/') && path.size() > base.size() + 1;
}

} // namespace

QWidgetGDCMPreProcessFiles::QWidgetGDCMPreProcessFiles(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::QWidgetGDCMPreProcessFiles>()), m_gdcmPreProcessFiles(std::make_unique<GDCMPreProcessFiles>())
{
    ui->setupUi(this);
    ui->m_pushButtonDeleteTempFiles->hide();
    ui->m_pushButtonCancel->hide();
    m_tableWidget = ui->m_tableWidgetData;

    m_tags = GDCMFunctions::seriesListingTags();
    m_headers = QStringList{"Patient's Name", "Study UID",          "Modality",    "Image Type",
                            "Series Number",  "Series Description", "Number Files"};
    // The headers come before settingUITable() because addingHeaders() installs a new header view;
    // a stretch setting made earlier would be lost with the old one. The last heading, the file
    // count, has no tag behind it.
    addingHeaders(m_headers);
    settingUITable();
    // "Open Image" opens the row the table highlights, however it was chosen
    // (a click, the arrow keys, Home or End).
    connect(m_tableWidget->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_tableWidget->selectionModel()->selectedRows();
        // An emptied selection resets the row to -1, the value on which "Open Image" asks for a
        // row instead of using an old one.
        m_selectedRow = rows.isEmpty() ? -1 : rows.front().row();
        ui->textEdit->setText(rows.isEmpty() ? QString() : QString::number(m_selectedRow));
    });
}

QWidgetGDCMPreProcessFiles::~QWidgetGDCMPreProcessFiles()
{
    // The question is asked in the destructor body, while the dialog and its members still exist,
    // because the answer needs the list of work folders.
    askWhenClosing();
}

void QWidgetGDCMPreProcessFiles::setController(ControllerFileManagerToolTab* controller)
{
    m_controller = controller;
}

void QWidgetGDCMPreProcessFiles::setPath(QString path)
{
    m_path = path;
    // The path is kept twice: the dialog scans its own m_path, while isDirectory() tests the copy
    // held by the grouping object, so both have to be set together.
    m_gdcmPreProcessFiles->setPath(m_path.toUtf8().toStdString());
}

void QWidgetGDCMPreProcessFiles::setNewPath(QString const& path)
{
    m_newPath = path;
}

bool QWidgetGDCMPreProcessFiles::isDirectory() const
{
    return m_gdcmPreProcessFiles->isDirectory();
}

QString QWidgetGDCMPreProcessFiles::appendPath(QString const& path, QString const& name)
{
    return QDir::cleanPath(path + QDir::separator() + name);
}

// Returning a name that does not exist yet is what allows the whole folder to be deleted later: a
// "TempFolder" the user already had is left alone. With "TempFolder" and "TempFolder_2" present
// the result is "TempFolder_3".
QString QWidgetGDCMPreProcessFiles::freshTempFolderPath(QString const& directory)
{
    QString candidate = appendPath(directory, "TempFolder");
    for (int suffix = 2; QFileInfo::exists(candidate); ++suffix)
        candidate = appendPath(directory, QString("TempFolder_%1").arg(suffix));
    return candidate;
}

void QWidgetGDCMPreProcessFiles::settingUITable()
{
    m_tableWidget->horizontalHeader()->setStretchLastSection(true);
    m_tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
}

void QWidgetGDCMPreProcessFiles::addingHeaders(QStringList headers)
{
    m_tableWidget->setHorizontalHeader(new QHeaderView(Qt::Horizontal, m_tableWidget));
    m_tableWidget->setColumnCount(headers.size());
    m_tableWidget->setHorizontalHeaderLabels(headers);
}

// The rows are taken by value, so the caller's data keeps its columns. A row too short to have the
// index is left as it is.
QWidgetGDCMPreProcessFiles::Rows QWidgetGDCMPreProcessFiles::eraseColumnForTable(Rows rows, int index)
{
    for (auto& row : rows)
        if (index >= 0 && index < static_cast<int>(row.size()))
            row.erase(row.begin() + index);
    return rows;
}

QWidgetGDCMPreProcessFiles::Rows QWidgetGDCMPreProcessFiles::tableRows() const
{
    // Series Instance UID first, then Columns (entry 7 of the remaining eight).
    return eraseColumnForTable(eraseColumnForTable(m_mainData, 0), 7);
}

void QWidgetGDCMPreProcessFiles::checkAndProcessDirectory(QString directory)
{
    if (directory.isEmpty())
        return;
    // The path is set first because isDirectory() tests the stored path, not the argument.
    setPath(directory);
    if (!isDirectory())
        return;
    const std::size_t folder = workFolderFor(directory);
    m_tempFolderPath = m_workFolders[folder].path;
    // The flag is raised but not lowered here: a later folder without a work folder must not
    // cancel the closing question about the earlier ones.
    if (!m_tempFolderPath.isEmpty())
        m_tempFolderSet = true;
    const int rowsBefore = m_tableWidget->rowCount();
    processFilesInDirectory();
    // The rows this folder added belong to its work folder.
    m_rowWorkFolders.resize(m_mainData.size(), folder);
    createTempFiles();
    // Tooltips are set again for the whole table because fillTable() replaces its items, and a new
    // item has no tooltip.
    showRowFolders();
    // The first series of the folder just added is the one highlighted.
    if (m_tableWidget->rowCount() > rowsBefore) {
        m_tableWidget->selectRow(rowsBefore);
        m_tableWidget->scrollToItem(m_tableWidget->item(rowsBefore, 0));
    }
    show();
}

void QWidgetGDCMPreProcessFiles::showRowFolders()
{
    for (int r = 0; r < m_tableWidget->rowCount(); ++r) {
        // A row without an entry gets an index one past the end, which the next test skips.
        const std::size_t index = r < static_cast<int>(m_rowWorkFolders.size()) ? m_rowWorkFolders[r] : m_workFolders.size();
        if (index >= m_workFolders.size())
            continue;
        const QString tip = "Found in the folder " + m_workFolders[index].chosen;
        for (int c = 0; c < m_tableWidget->columnCount(); ++c)
            if (QTableWidgetItem* item = m_tableWidget->item(r, c))
                item->setToolTip(tip);
    }
}

// Returns an index into m_workFolders, and the rows store that index, so entries must not be
// reordered or removed singly. A folder chosen a second time gets its earlier entry and no second
// work folder.
std::size_t QWidgetGDCMPreProcessFiles::workFolderFor(QString const& directory)
{
    // One folder reached through a link or by its own path is one folder.
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so the cleaned absolute path
    // stands in for it.
    const QString chosen = canonical.isEmpty() ? QDir::cleanPath(QDir(directory).absolutePath()) : canonical;
    for (std::size_t i = 0; i < m_workFolders.size(); ++i)
        if (m_workFolders[i].chosen == chosen)
            return i;
    WorkFolder folder;
    folder.chosen = chosen;
    const QString inside = freshTempFolderPath(chosen);
    if (QDir(inside).mkpath(".")) {
        folder.path = inside;
        markWorkFolder(folder.path);
    } else {
        // Read-only media: the copies go to a new folder of the user's
        // temporary location instead.
        QTemporaryDir temporary(QDir(QDir::tempPath()).filePath("TempFolder_XXXXXX"));
        if (temporary.isValid()) {
            // QTemporaryDir deletes its folder when it goes out of scope, which would be at the
            // end of this block. Removal is left to removeCurrentTempFilesDirectory().
            temporary.setAutoRemove(false);
            folder.path = QDir::cleanPath(temporary.path());
            markWorkFolder(folder.path);
            std::cerr << "The folder " << chosen.toUtf8().constData()
                      << " cannot be written to; its work folder is " << folder.path.toUtf8().constData()
                      << std::endl;
        } else {
            folder.problem = "no work folder could be made, neither in " + chosen + " nor in " + QDir::tempPath();
            std::cerr << "Can not create the work folder of " << chosen.toUtf8().constData() << std::endl;
        }
    }
    // The entry is stored even when no folder could be made. Its empty path and its problem text
    // let fillTemfiles() explain why a series of several files cannot be opened.
    m_workFolders.push_back(folder);
    return m_workFolders.size() - 1;
}

QStringList QWidgetGDCMPreProcessFiles::getWorkFolderPaths() const
{
    QStringList paths;
    for (const WorkFolder& folder : m_workFolders)
        if (!folder.path.isEmpty())
            paths << folder.path;
    return paths;
}

// Both the path as given and its link-free form are tested, since a file may be reached through a
// link while the work folder is stored under its canonical path.
bool QWidgetGDCMPreProcessFiles::isInsideAWorkFolder(QString const& path) const
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const WorkFolder& folder : m_workFolders)
        if (!folder.path.isEmpty() &&
            (isInside(folder.path, path) || (!canonical.isEmpty() && isInside(folder.path, canonical))))
            return true;
    return false;
}

bool QWidgetGDCMPreProcessFiles::isAWorkFolder(QString const& folder)
{
    return felnDicomListing::isWorkFolder(folder.toUtf8().toStdString());
}

void QWidgetGDCMPreProcessFiles::processFilesInDirectory()
{
    gdcm::Directory directory;
    directory.Load(m_path.toUtf8().toStdString(), true);

    // Copies made by this dialog, or left behind by an earlier run, must not
    // be listed again as files of the series. The chosen folder itself is
    // what the user asked for, even when it is a work folder.
    const QDir root(m_path);
    // Remembers the answer per folder, so a folder holding hundreds of slices is checked once and
    // not for each file.
    QHash<QString, bool> workFolders;
    auto belowAWorkFolder = [&](const QString& file) {
        const QString relative = root.relativeFilePath(file);
        if (relative.startsWith(QStringLiteral("../")))
            return false;
        const QStringList parts = relative.split('/', Qt::SkipEmptyParts);
        QString folder = root.path();
        // The loop stops before the last part, which is the file name, and starts below the root.
        // For root "/data" and file "/data/s1/TempFolder/1_x/IM1" it tests "/data/s1", then
        // "/data/s1/TempFolder", and stops there if that is a work folder.
        for (int i = 0; i + 1 < parts.size(); ++i) {
            folder += '/' + parts[i];
            auto known = workFolders.find(folder);
            if (known == workFolders.end())
                known = workFolders.insert(folder, isAWorkFolder(folder));
            if (known.value())
                return true;
        }
        return false;
    };
    std::vector<std::string> files;
    for (const std::string& file : directory.GetFilenames()) {
        const QString path = QString::fromUtf8(file.c_str());
        if (!isInsideAWorkFolder(path) && !belowAWorkFolder(path))
            files.push_back(file);
    }
    // GDCM's scanner asserts on damaged files: they are left out of the listing.
    files = GDCMFunctions::structurallySoundFiles(files);

    gdcm::Scanner scanner;
    GDCMFunctions::addingTagsFromVector(m_tags, scanner);
    if (!scanner.Scan(files)) {
        std::cerr << "Scanner failed" << std::endl;
        return;
    }
    // The second scanner is given only the files the first one could read, and the grouping and
    // the rows both use that second scanner.
    const std::vector<std::string> keys = scanner.GetKeys();

    gdcm::Scanner keyScanner;
    GDCMFunctions::addingTagsFromVector(m_tags, keyScanner);
    if (!keyScanner.Scan(keys)) {
        std::cerr << "Scanner failed" << std::endl;
        return;
    }
    // This return has to stay ahead of ProcessIntoVolume(), which overwrites the stored groups;
    // leaving here keeps the groups and rows of earlier folders.
    if (keys.empty())
        return;

    // The old groups are saved first because ProcessIntoVolume() replaces them. The new rows are
    // then built while only the new groups are stored, and afterwards both lists are joined old
    // before new, so existing rows keep their numbers and group i still matches row i.
    const GDCMPreProcessFiles::Groups oldGroups = m_gdcmPreProcessFiles->getFilteredFiles();
    const Rows oldRows = m_mainData;
    m_gdcmPreProcessFiles->ProcessIntoVolume(m_tags, keyScanner);
    const Rows newRows = m_gdcmPreProcessFiles->mainDataFilteredImages(m_tags, keyScanner);
    if (!oldGroups.empty()) {
        GDCMPreProcessFiles::Groups merged = oldGroups;
        const GDCMPreProcessFiles::Groups newGroups = m_gdcmPreProcessFiles->getFilteredFiles();
        merged.insert(merged.end(), newGroups.begin(), newGroups.end());
        m_gdcmPreProcessFiles->setFilteredFiles(merged);
        m_mainData = oldRows;
        m_mainData.insert(m_mainData.end(), newRows.begin(), newRows.end());
    } else {
        m_mainData = newRows;
    }
    fillTable(tableRows());
}

// Gives a suffix only when another row has the same Series Instance UID and a different echo. Two
// rows of one UID with echoes 1 and 2 get " (echo 1)" and " (echo 2)", while the same folder
// listed twice has equal echoes and gets none. The values are trimmed because rows keep the
// padding of the files.
QString QWidgetGDCMPreProcessFiles::echoOfSplitSeries(int row) const
{
    // Entries of the ten-entry row: Series Instance UID first, Echo Numbers last.
    const auto& data = m_mainData;
    if (row < 0 || row >= static_cast<int>(data.size()) || data[row].size() < 10)
        return QString();
    const QString echo = QString::fromUtf8(data[row][9].c_str()).trimmed();
    for (int other = 0; other < static_cast<int>(data.size()); ++other)
        if (other != row && data[other].size() >= 10 && data[other][0] == data[row][0] &&
            QString::fromUtf8(data[other][9].c_str()).trimmed() != echo)
            return echo.isEmpty() ? QString(" (no echo number)") : " (echo " + echo + ")";
    return QString();
}

void QWidgetGDCMPreProcessFiles::fillTable(Rows const& rows)
{
    m_tableWidget->clearContents();
    m_tableWidget->horizontalHeader()->setStretchLastSection(true);
    // Keeps the table widget from sending its change signals for every cell while it is rebuilt.
    m_tableWidget->blockSignals(true);
    m_tableWidget->setRowCount(static_cast<int>(rows.size()));
    const GDCMPreProcessFiles::Groups groups = m_gdcmPreProcessFiles->getFilteredFiles();
    const int columns = m_tableWidget->columnCount();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        for (int j = 0; j < columns; ++j) {
            QString text;
            // The last column shows the size of the group. Entry 6 of the row, the Rows value,
            // therefore never appears in the table and serves only the folder name.
            if (j == columns - 1)
                text = QString::number(i < static_cast<int>(groups.size()) ? groups[i].size() : 0);
            else if (j < static_cast<int>(rows[i].size()))
                text = QString::fromUtf8(rows[i][j].c_str());
            if (j == kDescriptionEntry)
                text += echoOfSplitSeries(i);
            m_tableWidget->setItem(i, j, new QTableWidgetItem(text));
        }
    }
    m_tableWidget->resizeColumnToContents(0);
    m_tableWidget->resizeColumnToContents(2);
    m_tableWidget->resizeColumnToContents(3);
    m_tableWidget->blockSignals(false);
}

// Study UID "1.2.3", image type "ORIGINAL\PRIMARY" and 256 rows in table row 1 give
// "1_1.2.3_ORIGINAL_PRIMARY256". The leading row number keeps apart series whose other parts are
// equal, and it means the name can never be just "..".
QString QWidgetGDCMPreProcessFiles::seriesFolderName(const std::vector<std::string>& row, int rowNumber)
{
    QString name = QString::number(rowNumber) + "_";
    if (row.size() > kStudyUidEntry)
        name += cleanNamePart(row[kStudyUidEntry]) + "_";
    if (row.size() > kImageTypeEntry)
        name += cleanNamePart(row[kImageTypeEntry]);
    if (row.size() > kRowsEntry)
        name += cleanNamePart(row[kRowsEntry]);
    return name;
}

void QWidgetGDCMPreProcessFiles::createTempFiles()
{
    fillTemfiles(tableRows());
}

void QWidgetGDCMPreProcessFiles::fillTemfiles(Rows const& rows)
{
    // The lists are rebuilt for the whole table, not only for the new rows. Every path through the
    // loop below adds exactly one series path and one problem text, which keeps both aligned with
    // the row number.
    m_seriesPaths.clear();
    m_seriesProblems.clear();
    m_seriesCopies.assign(rows.size(), {});
    const GDCMPreProcessFiles::Groups groups = m_gdcmPreProcessFiles->getFilteredFiles();
    for (int r = 0; r < static_cast<int>(rows.size()) && r < static_cast<int>(groups.size()); ++r) {
        const GDCMPreProcessFiles::Group& group = groups[r];
        const std::size_t folderIndex = r < static_cast<int>(m_rowWorkFolders.size()) ? m_rowWorkFolders[r] : 0;
        const WorkFolder* work = folderIndex < m_workFolders.size() ? &m_workFolders[folderIndex] : nullptr;
        // A one-file series is loaded where it was found.
        const std::string single = group.size() == 1 ? group.front() : std::string();
        if (work == nullptr || work->path.isEmpty()) {
            m_seriesPaths.push_back(single);
            m_seriesProblems.push_back(single.empty() ? "its files could not be copied: " +
                                                            (work ? work->problem : QString("it has no work folder"))
                                                      : QString());
            continue;
        }
        const QDir dir(work->path);
        const QString seriesFolder = appendPath(dir.absolutePath(), seriesFolderName(rows[r], r + 1));
        if (!isInside(dir.absolutePath(), seriesFolder)) {
            std::cerr << "Series folder outside the work folder refused: " << seriesFolder.toUtf8().constData()
                      << std::endl;
            m_seriesPaths.push_back(single);
            m_seriesProblems.push_back(single.empty() ? "its folder name would leave the work folder" : QString());
            continue;
        }
        std::cout << seriesFolder.toUtf8().constData() << std::endl;
        QDir(seriesFolder).mkpath(".");

        // Files of one series found in different sub-folders may share a
        // name; each gets its own copy.
        QSet<QString> namesUsed;
        int failed = 0;
        for (std::size_t k = 0; k < group.size(); ++k) {
            const QString source = QString::fromUtf8(group[k].c_str());
            const QString fileName = QFileInfo(source).fileName();
            QString targetName = fileName;
            // Two files called IM1 become "IM1" and "2_IM1". The count goes on until the name is
            // unused, which also covers a series that has a real "2_IM1".
            for (int n = 2; namesUsed.contains(targetName); ++n)
                targetName = QString("%1_%2").arg(n).arg(fileName);
            namesUsed.insert(targetName);
            const QString target = appendPath(seriesFolder, targetName);
            // Each pair holds the copy first and its source second. It is recorded before the
            // checks below, so files already copied in an earlier pass are included too.
            m_seriesCopies[r].emplace_back(target.toUtf8().toStdString(), group[k]);
            // A copy made for an earlier folder of this dialog stays.
            if (QFileInfo::exists(target))
                continue;
            if (!QFile::copy(source, target)) {
                const QString failure = source + " -> " + target;
                std::cerr << "Copy failed: " << failure.toUtf8().constData() << std::endl;
                m_failedCopies.append(failure);
                ++failed;
            }
        }
        // A failed copy is not a problem for a one-file series, because the original is what gets
        // loaded.
        if (!single.empty()) {
            m_seriesPaths.push_back(single);
            m_seriesProblems.push_back(QString());
            continue;
        }
        m_seriesPaths.push_back(QDir(seriesFolder).absolutePath().toUtf8().toStdString());
        // This last pair maps the series folder itself to the folder the user chose. It uses
        // back(), so the path has to be pushed first.
        m_seriesCopies[r].emplace_back(m_seriesPaths.back(), work->chosen.toUtf8().toStdString());
        // A series missing some of its slices would load as a different volume.
        m_seriesProblems.push_back(failed == 0 ? QString()
                                               : QString("%1 of its %2 files could not be copied into %3")
                                                     .arg(failed)
                                                     .arg(group.size())
                                                     .arg(seriesFolder));
    }
}

void QWidgetGDCMPreProcessFiles::on_m_tableWidgetData_clicked(QModelIndex const& index)
{
    m_selectedRow = index.row();
    ui->textEdit->setText(QString::number(m_selectedRow));
}

void QWidgetGDCMPreProcessFiles::on_m_pushButtonOpenImage_clicked()
{
    if (m_selectedRow == -1) {
        QMessageBox box;
        box.setText("Please select a row first!");
        box.exec();
        return;
    }
    // Nothing of an earlier "Open Image" is loaded again.
    setNewPath(QString());
    // This text stands unless the row has a series path; a valid row replaces it with its own
    // problem, and an empty problem means the series can be loaded.
    QString problem = "it is not in the table";
    if (m_selectedRow >= 0 && m_selectedRow < static_cast<int>(m_seriesPaths.size())) {
        problem = m_selectedRow < static_cast<int>(m_seriesProblems.size()) ? m_seriesProblems[m_selectedRow] : QString();
        if (problem.isEmpty() && m_seriesPaths[m_selectedRow].empty())
            problem = "it has no folder to load";
    }
    if (!problem.isEmpty()) {
        showOpenProblem(QString("The series in row %1 cannot be opened!\n%2.").arg(m_selectedRow + 1).arg(problem));
        return;
    }
    setNewPath(QString::fromUtf8(m_seriesPaths[m_selectedRow].c_str()));
    openImageSelectedFronPath();
    hide();
}

void QWidgetGDCMPreProcessFiles::showOpenProblem(QString const& text)
{
    std::cerr << text.toUtf8().constData() << std::endl;
    QMessageBox box(QMessageBox::Warning, "Alert", text, QMessageBox::Ok, this);
    box.exec();
}

void QWidgetGDCMPreProcessFiles::openImageSelectedFronPath()
{
    if (m_newPath.isEmpty() || m_controller == nullptr)
        return;
    // The user is told of the series and the folder they chose, not of the copies.
    const std::size_t row = m_selectedRow >= 0 ? static_cast<std::size_t>(m_selectedRow) : m_mainData.size();
    const std::size_t folder = row < m_rowWorkFolders.size() ? m_rowWorkFolders[row] : 0;
    const QString chosen = folder < m_workFolders.size() ? m_workFolders[folder].chosen : m_path;
    QString description = row < m_mainData.size() && m_mainData[row].size() > 6
                              ? QString::fromUtf8(m_mainData[row][6].c_str()).trimmed() + echoOfSplitSeries(int(row))
                              : QString();
    // Trimming removes the leading blank left when a series has an echo suffix but no description.
    // With both, the text reads like "series 2 (T1 (echo 1)) of the folder /data".
    description = description.trimmed();
    const QString shown = QString("series %1%2 of the folder %3")
                              .arg(row + 1)
                              .arg(description.isEmpty() ? QString() : " (" + description + ")")
                              .arg(chosen);
    try {
        m_controller->loadDicomSeries(m_newPath.toUtf8().toStdString(), shown.toUtf8().toStdString(),
                                      row < m_seriesCopies.size() ? m_seriesCopies[row]
                                                                  : std::vector<std::pair<std::string, std::string>>());
    } catch (const std::exception& e) {
        // A standard exception from loading ends here as a line on standard error, and the caller
        // then hides the dialog as after a successful load.
        std::cerr << e.what() << std::endl;
    }
}

void QWidgetGDCMPreProcessFiles::on_m_pushButtonCancel_clicked() {}

void QWidgetGDCMPreProcessFiles::on_m_pushButtonDeleteTempFiles_clicked() {}

void QWidgetGDCMPreProcessFiles::askWhenClosing()
{
    if (!m_tempFolderSet)
        return;
    // The question names the folders it is about ("TempFolder", or
    // "TempFolder_2" beside a folder of that name the user had).
    const QStringList paths = getWorkFolderPaths();
    const QString folders = "\"" + paths.join("\", \"") + "\"";
    const QString text = paths.size() > 1
                             ? "Do you want to save all files in the current temporary folders (" + folders + ")?"
                             : "Do you want to save all files in the current temporary folder (" + folders + ")?";
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, "Question", text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    // Only Yes keeps the folders; every other result goes on to the removal.
    if (answer == QMessageBox::Yes) {
        qDebug() << "Exit/Close saving the current temporary folder" << folders;
        return;
    }
    removeCurrentTempFilesDirectory();
    qDebug() << "Exit/Close removing the current temporary folder" << folders;
}

void QWidgetGDCMPreProcessFiles::removeCurrentTempFilesDirectory()
{
    if (!m_tempFolderSet)
        return;
    // Every work folder was made fresh by this dialog, so everything in it is ours.
    for (const WorkFolder& folder : m_workFolders)
        if (!folder.path.isEmpty())
            QDir(folder.path).removeRecursively();
    m_workFolders.clear();
    m_rowWorkFolders.clear();
    // With the flag down and the list empty, a second call returns at once and the closing
    // question is not asked again.
    m_tempFolderSet = false;
}
