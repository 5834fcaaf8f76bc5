// The file controller: one load behind the progress dialog, one "Alert" box
// for a failure, and the set's event notified once either way.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../acquisitions/NiftiFixture.h"
#include "../modules/framework/FakeWindow.h"
#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "shell/core/ModelObserver.h"

namespace {

class EventLog : public ModelObserver<ModelAcquisitionSet, ModelAcquisitionSetEvent>
{
public:
    void update(ModelAcquisitionSet*, ModelAcquisitionSetEvent event) override { events.push_back(event); }
    std::vector<int> events;
};

struct ControllerFixture : ::testing::Test
{
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("feln_file_controller_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        set->subscribe(&log, ACQUISITION_LOAD_FAILED);
        set->subscribe(&log, NEW_ACQUISITION);
        controller.setModelAcquisitionSet(set);
        controller.setMainWindow(&window);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string structuralFile()
    {
        feln_test::NiftiHeaderFields fields;
        fields.dim[1] = 4;
        fields.dim[2] = 3;
        fields.dim[3] = 2;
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
    EXPECT_EQ(log.events, (std::vector<int>{NEW_ACQUISITION}));
    ASSERT_EQ(set->getAcquisitions().size(), 1u);
    EXPECT_EQ(set->getNewAcquisition()->getAcquisitionClassName(), "felnAcquisition");
    // A busy indicator: minimum and maximum both 0.
    EXPECT_EQ(window.log, (std::vector<std::string>{"progress:Loading NIfTI file...:0-0"}));
}

TEST_F(ControllerFixture, EveryKindOfFailureShowsOneAlertNamingThePathAndChangesNothing)
{
    const std::string broken = (folder / "broken.nii").string();
    feln_test::writeText(broken, "this is not an image");
    const std::string missing = (folder / "missing").string();

    struct Case
    {
        void (ControllerFileManagerToolTab::*load)(std::string);
        std::string path;
        std::string label;
        std::string message;
    };
    const std::vector<Case> cases = {
        {&ControllerFileManagerToolTab::loadNiftiFile, broken, "Loading NIfTI file...",
         "The NIfTI file " + broken + " can not be opened!"},
        {&ControllerFileManagerToolTab::loadDicomFile, missing, "Loading DICOM file...",
         "The DICOM file " + missing + " can not be opened!"},
        {&ControllerFileManagerToolTab::loadDicomFolder, missing, "Loading DICOM folder...",
         "The DICOM folder " + missing + " can not be opened!"},
    };
    for (const Case& c : cases) {
        window.messageBoxes.clear();
        window.log.clear();
        log.events.clear();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        (controller.*c.load)(c.path);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(window.messageBoxes.size(), 1u) << c.label;
        EXPECT_EQ(window.messageBoxes[0].first, "Alert");
        EXPECT_EQ(window.messageBoxes[0].second, c.message);
        EXPECT_EQ(log.events, (std::vector<int>{ACQUISITION_LOAD_FAILED})) << c.label;
        EXPECT_EQ(window.log, (std::vector<std::string>{"progress:" + c.label + ":0-0"}));
        EXPECT_TRUE(set->getAcquisitions().empty());
    }
}

TEST_F(ControllerFixture, FailedLoadKeepsEarlierAcquisitions)
{
    ::testing::internal::CaptureStdout();
    controller.loadNiftiFile(structuralFile());
    controller.loadNiftiFile((folder / "nothing-here.nii").string());
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(set->getAcquisitions().size(), 1u);
    EXPECT_EQ(log.events, (std::vector<int>{NEW_ACQUISITION, ACQUISITION_LOAD_FAILED}));
    EXPECT_EQ(window.messageBoxes.size(), 1u);
}

TEST_F(ControllerFixture, WithoutWindowOrSetNothingRuns)
{
    ControllerFileManagerToolTab bare;
    bare.loadNiftiFile(structuralFile());
    bare.setModelAcquisitionSet(set);
    bare.loadNiftiFile(structuralFile());
    EXPECT_TRUE(set->getAcquisitions().empty());
    EXPECT_TRUE(log.events.empty());
}
