// Opening files in the main window as a user does: the "File" menu's
// entries, the tool tips that tell tabs of one modality apart, and a load
// that fails after the file was read still reaching the user as an "Alert".
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/modules/MainWindowGlTest.h"
#include "tests/shell/ModalCloser.h"

#include "acquisitions/filemanager/QToolFileReader.h"
#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "acquisitions/nifti/felnNiftiReader.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/AcquisitionToolTip.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using feln_test::waitFor;

// Writes a small NIfTI volume into the temporary directory and returns its full path. The file
// goes when `dir` is destroyed, so the directory has to outlive every use of the path.
std::string writeVolume(const QTemporaryDir& dir, const char* name)
{
    feln_test::NiftiHeaderFields fields;
    // Three sides of 8 give 8 * 8 * 8 = 512 voxels, the number of values written below; change
    // both together.
    fields.dim[1] = fields.dim[2] = fields.dim[3] = 8;
    const std::string path = dir.filePath(name).toStdString();
    feln_test::writeNifti(path, fields, std::vector<std::int16_t>(512, 100));
    return path;
}

/// Answers the next file or folder chooser: types `path` (or cancels when it
/// is empty) and records whether the chooser asked for a folder.
struct ChooserAnswer
{
    // Has to be constructed before the chooser is opened: a modal chooser blocks its caller, and
    // the timer fires inside the chooser's own event loop. The timer holds `this`, so the object
    // has to stay alive until the answer is given.
    explicit ChooserAnswer(const QString& path)
    {
        QTimer::singleShot(100, [this, path] { answer(path); });
    }
    void answer(const QString& path)
    {
        // If the chooser is not the active modal widget yet, the attempt is repeated every 50 ms:
        // at about 100 ms, then 150 ms, and so on. The cast also passes over other modal widgets,
        // such as a message box.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
        {
            QTimer::singleShot(50, [this, path] { answer(path); });
            return;
        }
        shown = true;
        // Either setting marks a folder chooser. It is read before the dialog is answered, while
        // the dialog is certain to exist.
        folders = dialog->fileMode() == QFileDialog::Directory || dialog->testOption(QFileDialog::ShowDirsOnly);
        if (path.isEmpty())
        {
            // A direct call ends the dialog before invokeMethod returns, so nothing is left queued
            // for a later dialog.
            QMetaObject::invokeMethod(dialog, "reject", Qt::DirectConnection);
            return;
        }
        // "fileNameEdit" is the object name of the line edit inside Qt's own file dialog. The
        // tests pass absolute paths, so the folder the dialog starts in does not matter.
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
            name->setText(path);
        // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    }
    // Stays false until a file dialog was found. `folders` says something only when this is true,
    // which is why the tests check both.
    bool shown = false;
    bool folders = false;
};

// An observer that fails on every notification. Subscribed to the acquisition set, it makes a load
// fail at the point where the new acquisition is announced.
struct Thrower : ModelObserver<ModelAcquisitionSet, ModelAcquisitionSetEvent>
{
    void update(ModelAcquisitionSet*, ModelAcquisitionSetEvent) override
    {
        throw std::runtime_error("no room for another tab");
    }
};

class OpeningFilesGL : public feln_test::MainWindowGlTest
{
protected:
    // Both helpers look widgets up by object name and return null when there is no match, so a
    // renamed widget shows up here.
    QAction* action(const char* name) const { return window->findChild<QAction*>(name); }
    QTabWidget* visualizationTabs() const { return window->findChild<QTabWidget*>("m_tabWidget_reg"); }
};
} // namespace

TEST_F(OpeningFilesGL, TheFileMenuOpensFilesAndFoldersAsThePanelDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = writeVolume(dir, "t1.nii");
    QAction* openFile = action("actionOpen_File");
    QAction* openDirectory = action("actionOpen_Files");
    ASSERT_TRUE(openFile && openDirectory);
    EXPECT_EQ(openFile->text(), "Open File...");
    EXPECT_EQ(openFile->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(openDirectory->text(), "Open Directory...");
    EXPECT_EQ(openDirectory->shortcut(), QKeySequence("Ctrl+Shift+O"));

    // A NIfTI file chosen in "Open File..." opens a structural tab.
    ::testing::internal::CaptureStdout();
    // The answer is scheduled first because trigger() does not return until the chooser has
    // closed.
    ChooserAnswer file(QString::fromStdString(path));
    openFile->trigger();
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(file.shown);
    EXPECT_FALSE(file.folders);
    ASSERT_TRUE(moduleOfClass<AcquisitionModule>("AcquisitionModule"));
    // The newest acquisition carries the chosen path, which shows that the typed file was loaded
    // and not just that a tab appeared.
    EXPECT_EQ(fileManager->getModelAcquisitionSet()->getNewAcquisition()->m_path, path);

    // Any other file goes to the DICOM file load, which says why it refuses.
    const QString text = dir.filePath("notes.txt");
    {
        // The inner scope closes the file, so its text is flushed to disk before the load reads
        // it.
        QFile notes(text);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not an image");
    }
    // Created before the trigger so that it is in place when the alert blocks the load. It records
    // each box as title, "|" and text.
    ModalCloser closer;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ChooserAnswer other(text);
    openFile->trigger();
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    // Has to stop the test on failure, since the next check reads the first entry.
    ASSERT_EQ(closer.seen.size(), 1);
    // Only the start is compared; the reason that follows the first line is left open here.
    EXPECT_TRUE(closer.seen[0].startsWith("Alert|The DICOM file " + text + " can not be opened!\n"))
        << closer.seen[0].toStdString();

    // "Open Directory..." asks for a folder, as the DICOM folder button does.
    ChooserAnswer folder{QString()};
    // The empty path cancels the chooser, so no folder is loaded and just the kind of chooser is
    // tested.
    openDirectory->trigger();
    EXPECT_TRUE(folder.shown);
    EXPECT_TRUE(folder.folders);
}

// Compressed NIfTI is not read: "Open File..." and the panel's "Load NIfTI"
// both say so and how to open the file, for nibabel's example4d.nii.gz and
// for gzip data under a plain NIfTI name; nothing is opened.
TEST_F(OpeningFilesGL, CompressedNiftiIsRefusedWithHowToOpenIt)
{
    const QString example = "/usr/lib/python3/dist-packages/nibabel/tests/data/example4d.nii.gz";
    if (!QFile::exists(example))
        GTEST_SKIP() << "nibabel's example4d.nii.gz is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath("gzipped.nii");
    // The copy keeps the gzip bytes but drops the ".gz" ending, so this file can be refused only
    // by looking at its content.
    ASSERT_TRUE(QFile::copy(example, plain));
    QPushButton* loadNifti = window->findChild<QPushButton*>("m_pushButtonOpenNiftiFile");
    ASSERT_NE(loadNifti, nullptr);

    const QString reason = QString::fromUtf8(felnNiftiReader::kCompressedRefusal);
    // Two files by two ways of opening make four passes. Each has its own closer and answer, so an
    // alert from one pass can't be counted in the next.
    for (const QString& file : {example, plain}) {
        for (const bool menu : {true, false}) {
            SCOPED_TRACE((file + (menu ? " through Open File..." : " through Load NIfTI")).toStdString());
            ModalCloser closer;
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
            ChooserAnswer answer(file);
            if (menu)
                action("actionOpen_File")->trigger();
            else
                loadNifti->click();
            ::testing::internal::GetCapturedStderr();
            ::testing::internal::GetCapturedStdout();
            EXPECT_TRUE(answer.shown);
            // Comparing the whole list also requires that exactly one box was shown.
            EXPECT_EQ(closer.seen, QStringList{"Alert|The NIfTI file " + file + " can not be opened!\n" + reason});
            // The window is shared by the four passes, so a tab left by an earlier one would fail
            // here as well.
            EXPECT_EQ(visualizationTabs()->count(), 0);
        }
    }
    // The alert is compared with the reader's own constant, so this separate check is what makes
    // the text name a tool for unpacking.
    EXPECT_TRUE(reason.contains("gunzip"));
}

// What removes a half-made tab: closing a tab from the program does what the
// tab's close button does, the page and the module go.
TEST_F(OpeningFilesGL, ClosingATabFromTheProgramRemovesItsPageAndModule)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string first = writeVolume(dir, "first.nii");
    const std::string second = writeVolume(dir, "second.nii");
    ::testing::internal::CaptureStdout();
    fileManager->getController()->loadNiftiFile(first);
    fileManager->getController()->loadNiftiFile(second);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(visualizationTabs()->count(), 2);
    // The count is taken as a starting value, as the manager may hold modules that have no
    // visualization tab.
    const int modules = window->getModuleManager()->getSize();
    // Remembered by pointer because its index changes from 1 to 0 once the first tab is closed.
    const std::shared_ptr<BaseModule> secondModule = window->getModuleWithVisualizationTab(1);
    ::testing::internal::CaptureStdout();
    window->closeVisualizationTab(0);
    // Lets events queued by the closing run before the counts are read.
    QApplication::processEvents();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(visualizationTabs()->count(), 1);
    EXPECT_EQ(window->getNumVisualizationTab(), 1);
    EXPECT_EQ(window->getModuleManager()->getSize(), modules - 1);
    // The tab bar and the window's lookup from tab to module have to shift together: index 0 now
    // has to give the second file's module and, below, its tool tip.
    EXPECT_EQ(window->getModuleWithVisualizationTab(0), secondModule);
    EXPECT_EQ(visualizationTabs()->tabToolTip(0).toStdString(), second);
}

TEST_F(OpeningFilesGL, TabsOfOneModalityShareTheTitleAndShowTheirFileInTheToolTip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string first = writeVolume(dir, "first.nii");
    const std::string second = writeVolume(dir, "second.nii");
    ::testing::internal::CaptureStdout();
    // Loading through the controller skips the choosers, so no answer has to be scheduled.
    fileManager->getController()->loadNiftiFile(first);
    fileManager->getController()->loadNiftiFile(second);
    ::testing::internal::GetCapturedStdout();
    QTabWidget* tabs = visualizationTabs();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    // Both titles are the same "---", which leaves the tool tip as the way to tell the two files
    // apart.
    EXPECT_EQ(tabs->tabText(0), "---");
    EXPECT_EQ(tabs->tabText(1), "---");
    EXPECT_EQ(tabs->tabToolTip(0).toStdString(), first);
    EXPECT_EQ(tabs->tabToolTip(1).toStdString(), second);
}

TEST_F(OpeningFilesGL, AFailureAfterTheFileWasReadStillReachesTheUser)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = writeVolume(dir, "t1.nii");
    Thrower thrower;
    std::shared_ptr<ModelAcquisitionSet> set = fileManager->getModelAcquisitionSet();
    // The set is given a raw pointer to a local object, so the subscription has to end before this
    // test returns.
    set->subscribe(&thrower, NEW_ACQUISITION);
    ModalCloser closer;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ChooserAnswer file(QString::fromStdString(path));
    action("actionOpen_File")->trigger();
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    // Done before the checks, while `thrower` still exists; the file manager shares the set, and a
    // later notification would otherwise reach a destroyed observer.
    set->unsubscribe(&thrower, NEW_ACQUISITION);
    // The second line of the alert is the text of the exception thrown by the observer, so the
    // cause has to survive the way up to the user.
    EXPECT_EQ(closer.seen,
              QStringList{QString::fromStdString("Alert|The NIfTI file " + path +
                                                 " can not be opened!\nno room for another tab")});
}

TEST(AcquisitionToolTip, NiftiShowsItsPathAndDicomItsSeriesAndFolder)
{
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("feln_tooltip_" + std::to_string(QCoreApplication::applicationPid()));
    // "series" really exists on disk, while the IM0001 used below is never created.
    std::filesystem::create_directories(folder / "series");
    struct Case
    {
        std::string path;
        std::string description;
        std::string toolTip;
    };
    const std::string series = (folder / "series").string();
    // NIfTI names give the bare path, whatever the case of the ending and even with a description.
    // Otherwise the folder is shown: a path to "series" stays as it is, and "series/IM0001" is cut
    // to "series". An empty description leaves no blank first line.
    const std::vector<Case> cases = {
        {"/data/t1.nii", "", "/data/t1.nii"},
        {"/data/pair.HDR", "ignored", "/data/pair.HDR"},
        {series, "T1 MPRAGE", "T1 MPRAGE\n" + series},
        {series + "/IM0001", "DTI 64", "DTI 64\n" + series},
        {series + "/IM0001", "", series},
    };
    for (const Case& c : cases)
    {
        felnAcquisitionAbstract acquisition("felnAcquisition");
        acquisition.m_path = c.path;
        acquisition.setSeriesDescription(c.description);
        EXPECT_EQ(acquisitionToolTip(&acquisition), c.toolTip) << c.path;
    }
    // Having no acquisition is allowed and gives an empty tool tip.
    EXPECT_EQ(acquisitionToolTip(nullptr), "");
    std::filesystem::remove_all(folder);
}
