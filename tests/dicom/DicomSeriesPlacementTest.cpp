// Folders written by pydicom from its own CT and MR files, each voxel naming
// its image and pixel: every voxel of a loaded series lies within 0.01 mm of
// where its image puts that pixel, or the series is refused with a message
// naming the cause and the files.

#include "DicomTestSupport.h"
#include "SeriesPlacement.h"

#include <algorithm>

using namespace feln_test;

namespace
{
struct SeriesFolders : ::testing::Test
{
    static void SetUpTestSuite()
    {
        root = new std::filesystem::path(freshFolder("series_folders"));
        std::string error;
        cases = new std::map<std::string, PlacementCase>(writeSeriesFolders(*root, error));
        writeError = new std::string(error);
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(*root);
        delete root;
        delete cases;
        delete writeError;
    }
    static std::filesystem::path* root;
    static std::map<std::string, PlacementCase>* cases;
    static std::string* writeError;
};
std::filesystem::path* SeriesFolders::root = nullptr;
std::map<std::string, PlacementCase>* SeriesFolders::cases = nullptr;
std::string* SeriesFolders::writeError = nullptr;

struct Expected
{
    const char* name;
    /// Images (manifest indices) the volume holds; empty: the load is refused.
    std::vector<int> images;
    /// Texts the refusal, or else the load's one notice, holds; none: no notice.
    std::vector<std::string> texts;
};

std::vector<int> range(int from, int to, int step = 1)
{
    std::vector<int> list;
    for (int i = from; i < to; i += step)
        list.push_back(i);
    return list;
}
} // namespace

TEST_F(SeriesFolders, EveryVoxelLiesWhereItsFileSaysOrTheSeriesIsRefusedWithItsFiles)
{
    ASSERT_EQ(*writeError, "");
    std::vector<int> withoutLocalizer = range(0, 9);
    withoutLocalizer.erase(withoutLocalizer.begin() + 3);
    const Expected table[] = {
        {"near_axial_from_top", range(0, 24), {}},
        {"near_sagittal_from_end", range(0, 12), {}},
        {"near_coronal_from_end", range(0, 12), {}},
        {"axial_numbers_shuffled", range(0, 6), {}},
        {"echo_pair", {}, {"share", "IM1", "IM2", "Echo Numbers 1, 2"}},
        {"work_folder_inside", range(0, 4), {}},
        {"private_diffusion", {}, {"share", "IM1", "IM4", "IM7"}},
        {"gantry_tilt", range(0, 10), {"tilted", "15 degrees"}},
        {"slice_location_only", range(0, 6), {"no Image Position (Patient)", "Slice Location", "3 mm"}},
        {"stray_localizer", withoutLocalizer, {"LOCALIZER", "left out"}},
        {"two_series", range(0, 8, 2), {}},
        {"enhanced_from_top", range(0, 4), {}},
        {"enhanced_oblique", range(0, 5), {}},
    };
    for (const Expected& expected : table)
        [&] {
        SCOPED_TRACE(expected.name);
        ASSERT_EQ(cases->count(expected.name), 1u);
        const PlacementCase& placement = cases->at(expected.name);
        const std::filesystem::path folder = *root / "cases" / expected.name;
        std::string error;
        const std::unique_ptr<felnAcquisition> volume = importQuietly(folder, error);
        if (expected.images.empty())
        {
            EXPECT_FALSE(volume) << "loaded, not refused";
            for (const std::string& text : expected.texts)
                EXPECT_NE(error.find(text), std::string::npos) << "\"" << text << "\" not in: " << error;
            return;
        }
        ASSERT_TRUE(volume) << error;
        const Placement placed = placementOf(*volume, placement);
        EXPECT_EQ(placed.failure, "");
        EXPECT_LE(placed.worst, 0.01);
        EXPECT_EQ(std::vector<int>(placed.images.begin(), placed.images.end()), expected.images);
        // The voxels run along L, P, S.
        for (uint16_t a = 0; a < 3; ++a)
        {
            EXPECT_GT(volume->getPixelSpacing(a), 0.0) << a;
            EXPECT_GT(volume->getDirCos(a, a), 0.5) << a;
        }
        const std::vector<std::string>& notices = volume->getLoadNotices();
        if (expected.texts.empty())
            EXPECT_TRUE(notices.empty()) << notices.front();
        else
        {
            ASSERT_EQ(notices.size(), 1u);
            for (const std::string& text : expected.texts)
                EXPECT_NE(notices[0].find(text), std::string::npos) << "\"" << text << "\" not in: " << notices[0];
        }
        }();
}
