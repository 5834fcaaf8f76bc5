// The DICOM folder pre-processing dialog on a folder written by the test:
// rows, counts, series folders inside a work folder of its own, copies, the
// row-selection message and the close question.

#include "tests/modules/TestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QTableWidget>

#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "../acquisitions/NiftiFixture.h"
#include "../dicom/DicomFixture.h"
#include "../dicom/SeriesPlacement.h"
#include "../modules/framework/FakeWindow.h"
#include "../shell/ModalCloser.h"
#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "acquisitions/preprocessing/QWidgetGDCMPreProcessFiles.h"

namespace fs = std::filesystem;

namespace {

feln_test::DicomSlice slice(const std::string& seriesUid, const std::string& studyUid, const std::string& imageType)
{
    feln_test::DicomSlice s;
    s.set(0x0020000E, seriesUid)
        .set(0x00100010, "Doe^Jane")
        .set(0x0020000D, studyUid)
        .set(0x00080060, "CT")
        .set(0x00080008, imageType)
        .set(0x00200011, "3");
    s.rows = 512;
    s.columns = 2;
    s.ramp(0);
    return s;
}

std::string cell(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    return item != nullptr ? item->text().toStdString() : std::string("<none>");
}

/// Two files in different sub-folders share a name; a second series has no
/// Series Description and hostile Study and Image Type values.
struct DialogFixture : ::testing::Test
{
    void SetUp() override
    {
        feln_test::testApplication();
        folder = feln_test::freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder / "a");
        fs::create_directories(folder / "b");
        const auto series1 = [] {
            return slice("1.2.826.1", "1.2.3.4", "DERIVED\\PRIMARY\\AXIAL").set(0x0008103E, "T1 head");
        };
        // Three slices of one stack.
        feln_test::writeDicom(folder / "a" / "img1.dcm", series1().set(0x00200032, "0\\0\\0"));
        feln_test::writeDicom(folder / "b" / "img1.dcm", series1().set(0x00200032, "0\\0\\1"));
        feln_test::writeDicom(folder / "a" / "img2.dcm", series1().set(0x00200032, "0\\0\\2"));
        feln_test::writeDicom(folder / "evil.dcm", slice("1.2.826.2", "../../../escape", "..\\..\\x/y"));
        feln_test::writeText((folder / "readme.txt").string(), "not DICOM");

        controller.setModelAcquisitionSet(set);
        controller.setMainWindow(&window);
    }
    void TearDown() override { fs::remove_all(folder); }

    /// Processes `path` with the dialog's own output lines kept away.
    void process(QWidgetGDCMPreProcessFiles& dialog, const fs::path& path)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        dialog.checkAndProcessDirectory(QString::fromStdString(path.string()));
        ::testing::internal::GetCapturedStdout();
        stderrText = ::testing::internal::GetCapturedStderr();
    }

    fs::path folder;
    std::string stderrText;
    feln_test::FakeWindow window;
    std::shared_ptr<ModelAcquisitionSet> set = std::make_shared<ModelAcquisitionSet>();
    ControllerFileManagerToolTab controller;
};

} // namespace

TEST_F(DialogFixture, ListsTheSeriesAndCopiesEachIntoASafeFolderOfItsOwn)
{
    auto dialog = std::make_unique<QWidgetGDCMPreProcessFiles>();
    dialog->setController(&controller);
    process(*dialog, folder);
    EXPECT_EQ(stderrText, "");

    QTableWidget* table = dialog->getTableWidget();
    ASSERT_EQ(table->columnCount(), 7);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text().toStdString(), "Patient's Name");
    EXPECT_EQ(table->horizontalHeaderItem(6)->text().toStdString(), "Number Files");
    ASSERT_EQ(table->rowCount(), 2);
    // Rows follow the file paths: ".../a/img1.dcm" sorts before ".../evil.dcm".
    EXPECT_EQ(QString::fromStdString(cell(table, 0, 1)).trimmed().toStdString(), "1.2.3.4");
    EXPECT_EQ(cell(table, 0, 6), "3");
    EXPECT_EQ(QString::fromStdString(cell(table, 1, 5)).trimmed().toStdString(), "");
    EXPECT_EQ(cell(table, 1, 6), "1");

    const QString work = dialog->getTempFolderPath();
    EXPECT_EQ(work.toStdString(), (folder / "TempFolder").string());
    const QString firstSeries = work + "/1_1.2.3.4_DERIVED_PRIMARY_AXIAL-512";
    ASSERT_TRUE(QFileInfo(firstSeries).isDir()) << firstSeries.toStdString();
    // Same-named files of one series are both copied.
    EXPECT_EQ(QDir(firstSeries).entryList(QDir::Files).size(), 3);

    // The hostile values end up as one plain folder inside the work folder.
    const QStringList entries = QDir(work).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(entries.size(), 2);
    for (const QString& entry : entries)
        EXPECT_TRUE(QFileInfo(work + "/" + entry).canonicalFilePath().startsWith(QFileInfo(work).canonicalFilePath() + "/"));
    EXPECT_FALSE(fs::exists(folder.parent_path().parent_path() / "escape"));
    EXPECT_TRUE(entries.contains("2_.._.._.._escape_.._.._x_y-512")) << entries.join(",").toStdString();

    // A one-file series loads the file where it was found; a larger one its folder.
    ASSERT_EQ(dialog->getSeriesPaths().size(), 2u);
    EXPECT_EQ(dialog->getSeriesPaths()[0], QDir(firstSeries).absolutePath().toStdString());
    EXPECT_EQ(dialog->getSeriesPaths()[1], (folder / "evil.dcm").string());
    EXPECT_TRUE(dialog->failedCopies().isEmpty());

    ModalCloser closer(QMessageBox::Yes);
    dialog.reset();
}

TEST_F(DialogFixture, OpenImageWithoutARowAsksForOneAndLoadsNothing)
{
    ModalCloser closer(QMessageBox::Ok);
    QWidgetGDCMPreProcessFiles dialog;
    dialog.setController(&controller);
    process(dialog, folder);
    // The folder's first row is highlighted when it comes; without it, no row.
    EXPECT_EQ(dialog.getSelectedRow(), 0);
    dialog.getTableWidget()->clearSelection();
    QMetaObject::invokeMethod(&dialog, "on_m_pushButtonOpenImage_clicked", Qt::DirectConnection);
    ASSERT_EQ(closer.seen.size(), 1);
    EXPECT_EQ(closer.seen[0].toStdString(), "|Please select a row first!");
    EXPECT_TRUE(window.log.empty()) << "no load ran";
    EXPECT_TRUE(dialog.isVisible());

    // A clicked row loads its series through the controller and hides the dialog.
    QTableWidget* table = dialog.getTableWidget();
    QMetaObject::invokeMethod(&dialog, "on_m_tableWidgetData_clicked", Qt::DirectConnection,
                              Q_ARG(QModelIndex, table->model()->index(0, 0)));
    EXPECT_EQ(dialog.getSelectedRow(), 0);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    QMetaObject::invokeMethod(&dialog, "on_m_pushButtonOpenImage_clicked", Qt::DirectConnection);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(window.log, (std::vector<std::string>{"progress:Loading DICOM folder...:0-0"}));
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DialogFixture, AnsweringNoRemovesOnlyTheWorkFolderAndNeverAnEarlierOne)
{
    // A "TempFolder" the user already had stays untouched.
    fs::create_directories(folder / "TempFolder");
    feln_test::writeText((folder / "TempFolder" / "keep.txt").string(), "mine");
    auto dialog = std::make_unique<QWidgetGDCMPreProcessFiles>();
    process(*dialog, folder);
    const QString work = dialog->getTempFolderPath();
    EXPECT_EQ(work.toStdString(), (folder / "TempFolder_2").string());
    ASSERT_TRUE(QFileInfo(work).isDir());

    ModalCloser closer(QMessageBox::No);
    dialog.reset();
    ASSERT_EQ(closer.seen.size(), 1);
    EXPECT_EQ(closer.seen[0].toStdString(), "Question|Do you want to save all files in the current temporary folder (\"" +
                                                (folder / "TempFolder_2").string() + "\")?")
        << "the question names the work folder it would remove";
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_TRUE(fs::exists(folder / "TempFolder" / "keep.txt"));
    EXPECT_TRUE(fs::exists(folder / "a" / "img1.dcm"));
}

TEST_F(DialogFixture, SecondFolderIsAppendedAndNumberedOnInAWorkFolderOfItsOwn)
{
    const fs::path other = feln_test::freshFolder(std::string("other_") +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    feln_test::writeDicom(other / "x.dcm", slice("1.2.826.3", "5.6.7", "ORIGINAL"));
    feln_test::writeDicom(other / "y.dcm", slice("1.2.826.3", "5.6.7", "ORIGINAL"));
    auto dialog = std::make_unique<QWidgetGDCMPreProcessFiles>();
    process(*dialog, folder);
    process(*dialog, other);
    EXPECT_EQ(dialog->getTableWidget()->rowCount(), 3);
    // Each folder's series are copied beside them, never into the first folder's work folder.
    EXPECT_EQ(dialog->getTempFolderPath().toStdString(), (other / "TempFolder").string());
    EXPECT_TRUE(fs::is_directory(other / "TempFolder" / "3_5.6.7_ORIGINAL512"));
    EXPECT_FALSE(fs::exists(folder / "TempFolder" / "3_5.6.7_ORIGINAL512"));
    EXPECT_TRUE(fs::is_directory(folder / "TempFolder" / "1_1.2.3.4_DERIVED_PRIMARY_AXIAL-512"));
    EXPECT_EQ(dialog->getWorkFolderPaths(),
              (QStringList{QString::fromStdString((folder / "TempFolder").string()),
                           QString::fromStdString((other / "TempFolder").string())}));
    ASSERT_EQ(dialog->getSeriesPaths().size(), 3u);
    EXPECT_EQ(dialog->getSeriesPaths()[2], (other / "TempFolder" / "3_5.6.7_ORIGINAL512").string());

    // One question; No removes both work folders and nothing else.
    ModalCloser closer(QMessageBox::No);
    dialog.reset();
    EXPECT_EQ(closer.seen.size(), 1);
    EXPECT_FALSE(fs::exists(folder / "TempFolder"));
    EXPECT_FALSE(fs::exists(other / "TempFolder"));
    EXPECT_TRUE(fs::exists(other / "x.dcm"));
    fs::remove_all(other);
}

namespace {

/// Makes a folder that nobody, root included, can create entries in (the
/// immutable attribute; a plain read-only mode where that is not available)
/// for the life of the guard, as read-only media would be.
class UnwritableFolder
{
public:
    explicit UnwritableFolder(const fs::path& path) : m_path(path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
        if (!m_immutable)
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        const fs::path probe = path / "probe";
        std::error_code error;
        m_unwritable = !fs::create_directory(probe, error);
        fs::remove(probe, error);
    }
    ~UnwritableFolder()
    {
        if (m_immutable) {
            const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add);
    }
    /// False where the file system lets this user write anyway.
    bool unwritable() const { return m_unwritable; }

private:
    fs::path m_path;
    bool m_immutable = false;
    bool m_unwritable = false;
};

/// Points the user's temporary location (TMPDIR) elsewhere for the guard's life.
class TemporaryLocation
{
public:
    explicit TemporaryLocation(const fs::path& path) : m_old(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QByteArray::fromStdString(path.string()));
    }
    ~TemporaryLocation()
    {
        if (m_old.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_old);
    }

private:
    QByteArray m_old;
};

void clickRow(QWidgetGDCMPreProcessFiles& dialog, int row)
{
    QMetaObject::invokeMethod(&dialog, "on_m_tableWidgetData_clicked", Qt::DirectConnection,
                              Q_ARG(QModelIndex, dialog.getTableWidget()->model()->index(row, 0)));
}

void openImage(QWidgetGDCMPreProcessFiles& dialog)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    QMetaObject::invokeMethod(&dialog, "on_m_pushButtonOpenImage_clicked", Qt::DirectConnection);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
}

} // namespace

TEST_F(DialogFixture, ReadOnlyFolderIsCopiedUnderTheTemporaryLocationAndItsSeriesOpens)
{
    const fs::path temporary = feln_test::freshFolder(std::string("tmp_") +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TemporaryLocation location(temporary);
    auto dialog = std::make_unique<QWidgetGDCMPreProcessFiles>();
    dialog->setController(&controller);
    {
        UnwritableFolder readOnly(folder);
        if (!readOnly.unwritable())
            GTEST_SKIP() << "this file system lets the user write into every folder";
        process(*dialog, folder);
        EXPECT_FALSE(fs::exists(folder / "TempFolder"));
        const QString work = dialog->getTempFolderPath();
        EXPECT_TRUE(work.startsWith(QString::fromStdString(temporary.string()) + "/TempFolder_"))
            << work.toStdString();
        const QString series = work + "/1_1.2.3.4_DERIVED_PRIMARY_AXIAL-512";
        EXPECT_EQ(QDir(series).entryList(QDir::Files).size(), 3);
        ASSERT_EQ(dialog->getSeriesPaths().size(), 2u);
        EXPECT_EQ(dialog->getSeriesPaths()[0], series.toStdString());

        // The series opens: the load runs and adds the acquisition.
        clickRow(*dialog, 0);
        openImage(*dialog);
        EXPECT_EQ(window.log, (std::vector<std::string>{"progress:Loading DICOM folder...:0-0"}));
        EXPECT_EQ(set->getAcquisitions().size(), 1u);
        EXPECT_TRUE(window.messageBoxes.empty());
        EXPECT_FALSE(dialog->isVisible());
    }
    // The same question; No removes the work folder under the temporary location.
    const QString work = dialog->getTempFolderPath();
    ModalCloser closer(QMessageBox::No);
    dialog.reset();
    EXPECT_EQ(closer.seen.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_TRUE(fs::exists(folder / "a" / "img1.dcm"));
    fs::remove_all(temporary);
}

TEST_F(DialogFixture, SeriesWithoutACopySaysWhyAndNothingEarlierIsLoadedAgain)
{
    // Neither the chosen folder nor the temporary location can be written to.
    const fs::path temporary = feln_test::freshFolder(std::string("tmp_") +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TemporaryLocation location(temporary);
    QWidgetGDCMPreProcessFiles dialog;
    dialog.setController(&controller);
    ModalCloser closer(QMessageBox::Ok);
    {
        UnwritableFolder readOnlyTemporary(temporary);
        UnwritableFolder readOnly(folder);
        if (!readOnly.unwritable() || !readOnlyTemporary.unwritable())
            GTEST_SKIP() << "this file system lets the user write into every folder";
        process(dialog, folder);
        EXPECT_TRUE(dialog.getWorkFolderPaths().isEmpty());

        // The one-file series is loaded where it lies.
        clickRow(dialog, 1);
        openImage(dialog);
        EXPECT_EQ(window.log.size(), 1u);
        EXPECT_TRUE(closer.seen.isEmpty());

        // The three-file series has no copy: a message, and no load at all
        // (neither of it nor of the series opened before).
        dialog.show();
        clickRow(dialog, 0);
        openImage(dialog);
        ASSERT_EQ(closer.seen.size(), 1);
        EXPECT_TRUE(closer.seen[0].startsWith("Alert|The series in row 1 cannot be opened!\nits files could not be "
                                              "copied: no work folder could be made"))
            << closer.seen[0].toStdString();
        EXPECT_EQ(window.log.size(), 1u) << "nothing loaded again";
        EXPECT_TRUE(dialog.isVisible());
    }
    fs::remove_all(temporary);
}

TEST_F(DialogFixture, APathThatIsNoFolderIsReportedAndNothingIsShown)
{
    ModalCloser closer(QMessageBox::Yes);
    QWidgetGDCMPreProcessFiles dialog;
    process(dialog, folder / "readme.txt");
    EXPECT_NE(stderrText.find("No such directory: "), std::string::npos);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.getTableWidget()->rowCount(), 0);
}

TEST_F(DialogFixture, SameFolderTwiceListsItsSeriesAgainWithoutCountingTheCopies)
{
    ModalCloser closer(QMessageBox::No);
    QWidgetGDCMPreProcessFiles dialog;
    process(dialog, folder);
    process(dialog, folder);
    QTableWidget* table = dialog.getTableWidget();
    ASSERT_EQ(table->rowCount(), 4);
    // The work folder now inside the chosen folder is not listed again.
    EXPECT_EQ(cell(table, 2, 6), cell(table, 0, 6));
    EXPECT_EQ(cell(table, 2, 6), "3");
    EXPECT_TRUE(QFileInfo(dialog.getTempFolderPath() + "/3_1.2.3.4_DERIVED_PRIMARY_AXIAL-512").isDir());
    ASSERT_EQ(dialog.getSeriesPaths().size(), 4u);

    // The same folder through a link: the same work folder, its copies not listed.
    const fs::path link = folder.parent_path() / (folder.filename().string() + "_link");
    fs::create_directory_symlink(folder, link);
    process(dialog, link);
    fs::remove(link);
    ASSERT_EQ(table->rowCount(), 6);
    EXPECT_EQ(cell(table, 4, 6), "3");
    EXPECT_EQ(dialog.getWorkFolderPaths().size(), 1);
}

TEST_F(DialogFixture, AWorkFolderLeftByAKilledRunIsNeverReadAsInput)
{
    // A run killed with the folder open leaves its work folder full of copies.
    QProcess run;
    run.start(QStringLiteral(FELN_PREPROCESS_KILLED_RUN), {QString::fromStdString(folder.string())});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitStatus(), QProcess::CrashExit);
    const QString out = QString::fromLocal8Bit(run.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("work folder: %1\n").arg(QString::fromStdString((folder / "TempFolder").string()))))
        << out.toStdString();
    std::size_t copies = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "TempFolder"))
        copies += entry.is_regular_file() && entry.path().extension() == ".dcm";
    ASSERT_EQ(copies, 4u) << "the killed run left its copies";

    ModalCloser closer(QMessageBox::No);
    auto counts = [this] {
        QWidgetGDCMPreProcessFiles dialog;
        process(dialog, folder);
        QTableWidget* table = dialog.getTableWidget();
        std::vector<std::string> files;
        for (int row = 0; row < table->rowCount(); ++row)
            files.push_back(cell(table, row, 6));
        return files;
    };
    // Opened again: the original three and one files, not six and two.
    EXPECT_EQ(counts(), (std::vector<std::string>{"3", "1"}));
    // A work folder made before work folders were marked is known by its name
    // and its series folders.
    ASSERT_TRUE(fs::remove(folder / "TempFolder" / ".feln-work-folder"));
    EXPECT_EQ(counts(), (std::vector<std::string>{"3", "1"}));
    // A folder of the user's that only shares the name is read.
    fs::create_directories(folder / "TempFolder_9");
    fs::copy_file(folder / "a" / "img2.dcm", folder / "TempFolder_9" / "mine.dcm");
    EXPECT_EQ(counts(), (std::vector<std::string>{"4", "1"}));
}

namespace {

/// A press and release of the left button on the middle of `row` of the
/// table, as the window system sends them.
void clickTableRow(QTableWidget* table, int row)
{
    const QPoint at = table->visualItemRect(table->item(row, 0)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &release);
}

void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

} // namespace

// Rows of two folders that look alike say in their tool tips which folder
// they came from; the second folder's first row is highlighted when it comes;
// "Open Image" opens the highlighted row, also when the keyboard moved the
// highlight away from the row last clicked.
TEST_F(DialogFixture, EachRowNamesItsFolderAndOpenImageOpensTheHighlightedRow)
{
    const fs::path other = feln_test::freshFolder(std::string("other_") +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    feln_test::writeDicom(other / "x.dcm", slice("1.2.826.3", "5.6.7", "ORIGINAL"));
    feln_test::writeDicom(other / "y.dcm", slice("1.2.826.3", "5.6.7", "ORIGINAL"));
    // Any box is answered (the close question with No), so that nothing waits.
    ModalCloser closer(QMessageBox::No);
    auto dialog = std::make_unique<QWidgetGDCMPreProcessFiles>();
    dialog->setController(&controller);
    process(*dialog, folder);
    process(*dialog, other);
    QTableWidget* table = dialog->getTableWidget();
    ASSERT_EQ(table->rowCount(), 3);
    const QString first = QFileInfo(QString::fromStdString(folder.string())).canonicalFilePath();
    const QString second = QFileInfo(QString::fromStdString(other.string())).canonicalFilePath();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            EXPECT_EQ(table->item(row, column)->toolTip().toStdString(),
                      ("Found in the folder " + (row < 2 ? first : second)).toStdString())
                << "row " << row << ", column " << column;
    const QModelIndexList highlighted = table->selectionModel()->selectedRows();
    ASSERT_EQ(highlighted.size(), 1);
    EXPECT_EQ(highlighted.front().row(), 2) << "the new folder's first row";
    EXPECT_EQ(dialog->getSelectedRow(), 2);

    // Row 2 is clicked, then Ctrl+Home highlights row 1, the three-file
    // series of the first folder: that one opens.
    table->resize(800, 300);
    clickTableRow(table, 1);
    EXPECT_EQ(dialog->getSelectedRow(), 1);
    clickTableRow(table, 2);
    pressKey(table, Qt::Key_Home, Qt::ControlModifier);
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().front().row(), 0);
    openImage(*dialog);
    EXPECT_TRUE(closer.seen.isEmpty()) << closer.seen.join(" / ").toStdString();
    ASSERT_EQ(set->getAcquisitions().size(), 1u);
    EXPECT_EQ(set->getAcquisitions().back()->m_path, dialog->getSeriesPaths()[0]);
    EXPECT_NE(dialog->getSeriesPaths()[0], dialog->getSeriesPaths()[2]);

    dialog.reset();
    fs::remove_all(other);
}

// The folders of series_folders.py (pydicom's own CT and MR files, each voxel
// naming its image and pixel) through the dialog: its rows, and each row
// opened through the file controller, every voxel within 0.01 mm of where its
// file puts it, or refused; the messages name the series and the folder the
// user chose, never the work folder's copies.
TEST_F(DialogFixture, EachSeriesListedOpensWhereItsFilesSayOrIsRefusedNamingTheChosenFolder)
{
    const fs::path root = feln_test::freshFolder("dialog_series_folders");
    std::string error;
    const auto cases = feln_test::writeSeriesFolders(root, error);
    ASSERT_EQ(error, "");
    struct Row
    {
        /// Images (manifest indices) of the volume; empty: refused.
        std::vector<int> images;
        /// Texts of its Alert, or of its one Warning; none: no message.
        std::vector<std::string> texts;
        /// The Series Description cell.
        std::string description;
    };
    struct Expected
    {
        const char* name;
        std::vector<Row> rows;
    };
    auto range = [](int from, int to, int step = 1) {
        std::vector<int> list;
        for (int i = from; i < to; i += step)
            list.push_back(i);
        return list;
    };
    std::vector<int> withoutLocalizer = range(0, 9);
    withoutLocalizer.erase(withoutLocalizer.begin() + 3);
    const Expected table[] = {
        {"near_axial_from_top", {{range(0, 24), {}, ""}}},
        {"near_coronal_from_end", {{range(0, 12), {}, ""}}},
        {"echo_pair", {{range(0, 12, 2), {}, " (echo 1)"}, {range(1, 12, 2), {}, " (echo 2)"}}},
        {"work_folder_inside", {{range(0, 4), {}, ""}}},
        {"private_diffusion", {{{}, {"share slice positions", "IM1, IM10", "IM4"}, ""}}},
        {"gantry_tilt", {{range(0, 10), {"tilted (Gantry/Detector Tilt 15 degrees)"}, ""}}},
        {"slice_location_only", {{range(0, 6), {"no Image Position (Patient)"}, ""}}},
        {"stray_localizer", {{withoutLocalizer, {"left out: LOCALIZER (turned 90.0 degrees)"}, ""}}},
        {"two_series", {{range(0, 8, 2), {}, ""}, {range(1, 8, 2), {}, ""}}},
        {"enhanced_from_top", {{range(0, 4), {}, ""}}},
    };
    for (const Expected& expected : table)
        [&] {
            SCOPED_TRACE(expected.name);
            const fs::path chosen = root / "cases" / expected.name;
            const feln_test::PlacementCase& placement = cases.at(expected.name);
            ModalCloser closer(QMessageBox::No);
            QWidgetGDCMPreProcessFiles dialog;
            dialog.setController(&controller);
            process(dialog, chosen);
            QTableWidget* rows = dialog.getTableWidget();
            ASSERT_EQ(rows->rowCount(), int(expected.rows.size()));
            for (std::size_t r = 0; r < expected.rows.size(); ++r)
            {
                SCOPED_TRACE(r);
                const Row& row = expected.rows[r];
                EXPECT_TRUE(QString::fromStdString(cell(rows, int(r), 5)).endsWith(QString::fromStdString(row.description)))
                    << cell(rows, int(r), 5);
                window.messageBoxes.clear();
                const felnAcquisitionAbstract* before = set->getNewAcquisition();
                clickRow(dialog, int(r));
                openImage(dialog);
                // The one message, its title, its first line, and what it says.
                const auto saysOfTheSeries = [&](const char* title, const std::string& firstLineEnd) {
                    ASSERT_EQ(window.messageBoxes.size(), 1u);
                    const std::string& text = window.messageBoxes[0].second;
                    EXPECT_EQ(window.messageBoxes[0].first, title);
                    EXPECT_EQ(text.rfind("The DICOM series " + std::to_string(r + 1), 0), 0u) << text;
                    EXPECT_NE(text.find(" of the folder " + chosen.string() + firstLineEnd), std::string::npos) << text;
                    for (const std::string& part : row.texts)
                        EXPECT_NE(text.find(part), std::string::npos) << "\"" << part << "\" not in: " << text;
                    EXPECT_EQ(text.find("TempFolder"), std::string::npos) << text;
                };
                if (row.images.empty())
                {
                    EXPECT_EQ(set->getNewAcquisition(), before) << "refused";
                    saysOfTheSeries("Alert", " can not be opened!\n");
                    continue;
                }
                const auto* volume = dynamic_cast<const felnAcquisition*>(set->getNewAcquisition());
                ASSERT_TRUE(volume != nullptr && volume != before) << "nothing opened";
                const feln_test::Placement placed = feln_test::placementOf(*volume, placement);
                EXPECT_EQ(placed.failure, "");
                EXPECT_LE(placed.worst, 0.01);
                EXPECT_EQ(std::vector<int>(placed.images.begin(), placed.images.end()), row.images);
                if (row.texts.empty())
                    EXPECT_TRUE(window.messageBoxes.empty()) << window.messageBoxes[0].second;
                else
                    saysOfTheSeries("Warning", " was opened with a warning:\n");
            }
        }();
    fs::remove_all(root);
}
