// The file controller: one load behind the progress dialog, one "Alert" box
// for a failure, and the set's event notified once either way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <vector>

#include "../acquisitions/NiftiFixture.h"
#include "../dicom/DicomFixture.h"
#include "../modules/framework/FakeWindow.h"
#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "shell/core/ModelObserver.h"

namespace {

// Appends the events in the order they arrive. Comparing the whole vector therefore checks which
// events came, how often and in what order, so a second notification of the same load fails a
// test.
class EventLog : public ModelObserver<ModelAcquisitionSet, ModelAcquisitionSetEvent>
{
public:
    void update(ModelAcquisitionSet*, ModelAcquisitionSetEvent event) override { events.push_back(event); }
    std::vector<int> events;
};

// Gives each test its own folder, an empty acquisition set with the log subscribed to it, and a
// controller wired to that set and to a fake window. The window records message boxes and progress
// calls, so a load can be checked from what the user would have seen.
struct ControllerFixture : ::testing::Test
{
    void SetUp() override
    {
        // The test's name is part of the path, which keeps the tests of this fixture out of each
        // other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("feln_file_controller_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left behind; a stale file could turn an expected
        // failure into a successful load.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Success and failure are subscribed separately but go to the same log, so their order
        // relative to each other can be checked.
        set->subscribe(&log, ACQUISITION_LOAD_FAILED);
        set->subscribe(&log, NEW_ACQUISITION);
        // Both the set and the window are needed before a load: WithoutWindowOrSetNothingRuns
        // shows that a controller lacking them does nothing.
        controller.setModelAcquisitionSet(set);
        controller.setMainWindow(&window);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Writes a complete 3-D volume that loads without a message. A second call in the same test
    // overwrites the file and returns the same path.
    std::string structuralFile()
    {
        feln_test::NiftiHeaderFields fields;
        fields.dim[1] = 4;
        fields.dim[2] = 3;
        fields.dim[3] = 2;
        // 4 x 3 x 2 = 24 voxels. The count has to match the dimensions above, as a file with fewer
        // voxels than declared is refused.
        std::vector<int16_t> voxels(24);
        for (std::size_t i = 0; i < voxels.size(); ++i)
            voxels[i] = static_cast<int16_t>(i * 10);
        const std::string path = (folder / "t1.nii").string();
        feln_test::writeNifti(path, fields, voxels);
        return path;
    }

    std::filesystem::path folder;
    feln_test::FakeWindow window;
    std::shared_ptr<ModelAcquisitionSet> set = std::make_shared<ModelAcquisitionSet>();
    EventLog log;
    // Declared last and so destroyed first, while the window and the set it was given still exist.
    ControllerFileManagerToolTab controller;
};

} // namespace

TEST_F(ControllerFixture, LoadedNiftiIsAnnouncedOnceWithoutMessage)
{
    EXPECT_EQ(controller.getToolClassName(), "ToolFileReader");
    EXPECT_TRUE(controller.isFileReaderEnabled());
    const std::string path = structuralFile();
    ::testing::internal::CaptureStdout();
    controller.loadNiftiFile(path);
    ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(window.messageBoxes.empty());
    // Exactly one event: neither a repeated announcement nor a failure beside it.
    EXPECT_EQ(log.events, (std::vector<int>{NEW_ACQUISITION}));
    ASSERT_EQ(set->getAcquisitions().size(), 1u);
    // A 3-D volume becomes this class.
    EXPECT_EQ(set->getNewAcquisition()->getAcquisitionClassName(), "felnAcquisition");
    // A busy indicator: minimum and maximum both 0.
    EXPECT_EQ(window.log, (std::vector<std::string>{"progress:Loading NIfTI file...:0-0"}));
}

// Runs a table of bad inputs through the same checks. Each input is built to be wrong in one
// respect, so that the reason in the message can be tied to it.
TEST_F(ControllerFixture, EveryKindOfFailureShowsOneAlertNamingThePathAndWhyAndChangesNothing)
{
    const std::string broken = (folder / "broken.nii").string();
    feln_test::writeText(broken, "this is not an image");
    const std::string missing = (folder / "missing").string();
    // 4 x 3 x 2 int16 voxels declared, 20 bytes of them in the file.
    const std::string shortFile = (folder / "short.nii").string();
    {
        feln_test::NiftiHeaderFields fields;
        fields.dim[1] = 4;
        fields.dim[2] = 3;
        fields.dim[3] = 2;
        // Ten int16 values are the 20 bytes in the expected message; the 24 declared voxels at 2
        // bytes each are the 48.
        feln_test::writeNifti(shortFile, fields, std::vector<int16_t>(10, 1));
    }
    // A 4-D series without its b-value file.
    const std::string series = (folder / "dwi.nii").string();
    {
        feln_test::NiftiHeaderFields fields;
        // The first entry is the number of dimensions, then come the sizes: 2 x 2 x 2 voxels in 3
        // volumes, 24 values. All of them are written, so the missing b-value file is what stops
        // the load.
        const int16_t dims[8] = {4, 2, 2, 2, 3, 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        feln_test::writeNifti(series, fields, std::vector<int16_t>(24, 1));
    }
    const std::string fiveD = (folder / "five.nii").string();
    {
        feln_test::NiftiHeaderFields fields;
        // 2 x 2 x 1 x 1 x 2 = 8 values, all present: the refusal comes from the number of
        // dimensions and not from short data.
        const int16_t dims[8] = {5, 2, 2, 1, 1, 2, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        feln_test::writeNifti(fiveD, fields, std::vector<int16_t>(8, 1));
    }
    const std::string nifti2 = (folder / "two.nii").string();
    feln_test::writeNifti2(nifti2, feln_test::NiftiHeaderFields(), std::vector<int16_t>{1});
    // Not a regular file: refused at once (a pipe would hold the load until
    // something wrote to it).
    const std::string pipe = (folder / "pipe.nii").string();
    // Asserted, because without the pipe the path would not exist and the load would fail for
    // another reason than the one tested.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string directory = (folder / "folder.nii").string();
    // The name ends in .nii like a real image, so the refusal has to come from what the path is.
    std::filesystem::create_directory(directory);
    // A single volume stored as 4-D, as "mrconvert -coord 3 0" writes it.
    const std::string single = (folder / "single.nii").string();
    {
        feln_test::NiftiHeaderFields fields;
        // Four dimensions with the last of size 1. It lacks gradient files just like dwi.nii, but
        // with one volume instead of three the message also explains that the image should be
        // stored as 3-D.
        const int16_t dims[8] = {4, 2, 2, 2, 1, 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        feln_test::writeNifti(single, fields, std::vector<int16_t>(8, 1));
    }

    struct Case
    {
        // A pointer to member lets one loop drive all three load methods. They have to share this
        // signature, with the path as a std::string by value.
        void (ControllerFileManagerToolTab::*load)(std::string);
        std::string path;
        std::string label;
        std::string message;
    };
    const auto nifti = &ControllerFileManagerToolTab::loadNiftiFile;
    // Each message has two parts: a first line that names the kind of input and its path, and
    // after the line break the reason. The progress label depends on the load method, so it is the
    // same for all NIfTI cases.
    const std::vector<Case> cases = {
        {nifti, broken, "Loading NIfTI file...",
         "The NIfTI file " + broken + " can not be opened!\nInvalid NIFTI format. Size of header is not 540 or 348"},
        {nifti, shortFile, "Loading NIfTI file...",
         "The NIfTI file " + shortFile + " can not be opened!\nThe file " + shortFile +
             " holds 20 bytes of voxels, 48 needed!"},
        {nifti, series, "Loading NIfTI file...",
         "The NIfTI file " + series + " can not be opened!\nIt was not possible to open the file " +
             (folder / "dwi.bval").string()},
        {nifti, fiveD, "Loading NIfTI file...",
         "The NIfTI file " + fiveD +
             " can not be opened!\nThe image has 5 dimensions: only 3-D volumes and 4-D diffusion series can be read."},
        {nifti, nifti2, "Loading NIfTI file...",
         "The NIfTI file " + nifti2 + " can not be opened!\nNIfTI-2 files cannot be read by this version."},
        {nifti, pipe, "Loading NIfTI file...",
         "The NIfTI file " + pipe + " can not be opened!\nCannot read the file: it is a named pipe, not a regular file."},
        {nifti, directory, "Loading NIfTI file...",
         "The NIfTI file " + directory + " can not be opened!\nCannot read the file: it is a folder, not a file."},
        {nifti, single, "Loading NIfTI file...",
         "The NIfTI file " + single +
             " can not be opened!\nThe image is 4-D with one volume (dim[4] = 1) and has no gradient files (It was "
             "not possible to open the file " +
             (folder / "single.bval").string() +
             "). A 4-D image is read as a diffusion series with its .bval and .bvec files; a single volume opens "
             "when it is stored as 3-D (dim[0] = 3)."},
        {&ControllerFileManagerToolTab::loadDicomFile, missing, "Loading DICOM file...",
         "The DICOM file " + missing + " can not be opened!\nThe file " + missing + " does not exist on the system!"},
        {&ControllerFileManagerToolTab::loadDicomFolder, missing, "Loading DICOM folder...",
         "The DICOM folder " + missing + " can not be opened!\nThe file " + missing +
             " does not exist on the system!"},
    };
    // The recordings are cleared for each case, so a count of one belongs to that case alone. The
    // set is not cleared: finding it empty at the end of a pass covers all loads up to then.
    for (const Case& c : cases) {
        // The checks below are shared by all cases; the trace adds the path to a failure so that
        // the case can be told.
        SCOPED_TRACE(c.path);
        window.messageBoxes.clear();
        window.log.clear();
        log.events.clear();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        (controller.*c.load)(c.path);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        // Has to stop the test, since the next checks index the first box.
        ASSERT_EQ(window.messageBoxes.size(), 1u) << c.label;
        EXPECT_EQ(window.messageBoxes[0].first, "Alert");
        EXPECT_EQ(window.messageBoxes[0].second, c.message);
        EXPECT_EQ(log.events, (std::vector<int>{ACQUISITION_LOAD_FAILED})) << c.label;
        // A single entry with the range 0-0: the dialog is a busy indicator for failing loads too,
        // and it was opened once.
        EXPECT_EQ(window.log, (std::vector<std::string>{"progress:" + c.label + ":0-0"}));
        EXPECT_TRUE(set->getAcquisitions().empty());
    }
}

// Needs a successful load first: the failure that follows must leave that acquisition in the set
// and still be notified and shown.
TEST_F(ControllerFixture, FailedLoadKeepsEarlierAcquisitions)
{
    ::testing::internal::CaptureStdout();
    controller.loadNiftiFile(structuralFile());
    controller.loadNiftiFile((folder / "nothing-here.nii").string());
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(set->getAcquisitions().size(), 1u);
    // The log is not cleared between the two loads, so both outcomes appear here in order.
    EXPECT_EQ(log.events, (std::vector<int>{NEW_ACQUISITION, ACQUISITION_LOAD_FAILED}));
    EXPECT_EQ(window.messageBoxes.size(), 1u);
}

TEST_F(ControllerFixture, DamagedDicomFilesFoundByFuzzingShowTheAlertWithTheReasonAndTakeNoMemory)
{
    // Before the import checked a file's structure, the first two ended the
    // process inside GDCM and the third made it allocate and zero 4 GiB.
    const std::filesystem::path kept = std::filesystem::path(FELN_FUZZ_REGRESSIONS) / "feln_fuzz_dicom_file";
    // Each file comes with the beginning of the reason that stands in parentheses in the message.
    // The comparison below is on the start of the text, so details after it may change without
    // breaking the test.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"meta-explicit-element.dcm", "the file meta element (0002,0003) claims 16384 bytes, the file holds 143 more"},
        {"meta-truncated.dcm", "the element (0028,0008) claims 1024 bytes, 105 follow"},
        {"huge-element-length.dcm", "the element (0020,000D) has no valid value representation"},
    };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Loaded before the measurement, so that the memory an ordinary load takes is already part of
    // the peak.
    controller.loadNiftiFile(structuralFile());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the highest resident size so far and does not fall when memory is freed. A
    // large block that was allocated, touched and released again would therefore still show in the
    // difference.
    const long peakBefore = usage.ru_maxrss;
    for (const auto& [name, reason] : files) {
        const std::string path = (kept / name).string();
        // Only the boxes are cleared for each file. The event log runs on through the whole test
        // and is compared once at the end.
        window.messageBoxes.clear();
        controller.loadDicomFile(path);
        ASSERT_EQ(window.messageBoxes.size(), 1u) << name;
        EXPECT_EQ(window.messageBoxes[0].first, "Alert");
        const std::string expected =
            "The DICOM file " + path + " can not be opened!\nFailed to read: " + path + " (" + reason;
        // rfind with position 0 can match only at the very start, which makes this a prefix test:
        // 0 means that the message begins with the expected text.
        EXPECT_EQ(window.messageBoxes[0].second.rfind(expected, 0), 0u) << window.messageBoxes[0].second;
    }
    // The program runs on: the acquisition loaded first is still the only one,
    // another file still loads, and no refusal took memory.
    controller.loadNiftiFile(structuralFile());
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    getrusage(RUSAGE_SELF, &usage);
    // The value is in KiB on Linux, so the limit is 64 MiB: room for ordinary growth, yet far
    // below the 4 GiB named above.
    EXPECT_LT(usage.ru_maxrss - peakBefore, 64 * 1024) << "peak resident memory grew (KiB)";
    // Five loads, five events: the good file, the three damaged ones, the good file again.
    EXPECT_EQ(log.events, (std::vector<int>{NEW_ACQUISITION, ACQUISITION_LOAD_FAILED, ACQUISITION_LOAD_FAILED,
                                            ACQUISITION_LOAD_FAILED, NEW_ACQUISITION}));
    // The same path was loaded twice and counts as two acquisitions.
    EXPECT_EQ(set->getAcquisitions().size(), 2u);
}

// Uses a controller of its own, because the fixture's is already wired. The first load has neither
// set nor window, the second has a set but still no window.
TEST_F(ControllerFixture, WithoutWindowOrSetNothingRuns)
{
    ControllerFileManagerToolTab bare;
    bare.loadNiftiFile(structuralFile());
    bare.setModelAcquisitionSet(set);
    bare.loadNiftiFile(structuralFile());
    EXPECT_TRUE(set->getAcquisitions().empty());
    // The skipped load is not reported as a failure either; the set's observers hear nothing.
    EXPECT_TRUE(log.events.empty());
}

// A series opened with a caveat shows it once, after the tab is announced; a
// series that cannot be one volume shows the Alert with the reason.
TEST_F(ControllerFixture, AnUnevenlySpacedSeriesOpensWithAWarningAndANonParallelOneIsRefused)
{
    // The data comes from a system package, so the test is skipped where that is not installed.
    const std::filesystem::path installed = "/usr/lib/python3/dist-packages/pydicom/data/test_files/dicomdirtests";
    if (!std::filesystem::exists(installed))
        GTEST_SKIP() << "python3-pydicom's test files are not installed";
    // A copy in a folder of this test's own: a folder load reads every file
    // below the folder, and anything may write into one installed for everyone.
    const std::string pydicom = feln_test::freshFolder("controller_pydicom").string() + "/";
    // The target is relative to the same root as freshFolder, which is why it repeats the folder
    // name used above.
    feln_test::copiedFolder(installed / "77654033" / "CT2", "controller_pydicom/77654033");
    feln_test::copiedFolder(installed / "98892003" / "MR700", "controller_pydicom/98892003");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    controller.loadDicomFolder(pydicom + "77654033/CT2");
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    // A load with a caveat counts as a success: the acquisition is announced and no failure event
    // follows. Only the title and text of the box differ from a plain refusal.
    EXPECT_EQ(log.events, (std::vector<int>{NEW_ACQUISITION}));
    ASSERT_EQ(window.messageBoxes.size(), 1u);
    EXPECT_EQ(window.messageBoxes[0].first, "Warning");
    // Four slices have three gaps: 202.5, 1.25 and 1.25 mm. Their median is 1.25, so the single
    // large gap does not affect the spacing that is used.
    EXPECT_EQ(window.messageBoxes[0].second,
              "The DICOM folder " + pydicom + "77654033/CT2 was opened with a warning:\n"
              "The 4 slices are not evenly spaced: the gaps between them are 202.5 mm (between slices 1 and 2), "
              "1.25 mm (2 gaps, the first between slices 2 and 3). The volume is built with 1.25 mm between all "
              "slices (the median gap), so lengths across the other gaps are wrong.");

    // Drops the warning so that the next box can be counted by itself; the event log is kept and
    // grows to two entries.
    window.messageBoxes.clear();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    controller.loadDicomFolder(pydicom + "98892003/MR700");
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.events, (std::vector<int>{NEW_ACQUISITION, ACQUISITION_LOAD_FAILED}));
    // Still the one from the first folder: the refused series added nothing and removed nothing.
    EXPECT_EQ(set->getAcquisitions().size(), 1u);
    ASSERT_EQ(window.messageBoxes.size(), 1u);
    EXPECT_EQ(window.messageBoxes[0].first, "Alert");
    EXPECT_EQ(window.messageBoxes[0].second,
              "The DICOM folder " + pydicom + "98892003/MR700 can not be opened!\n"
              "The slices of the series are not parallel: 4528 is tilted 32.7 degrees from 4467. Only a stack of "
              "parallel slices can be read as one volume.");
}
