// Series grouping over DICOM files written by the test with GDCM.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gdcmDirectory.h>
#include <gdcmScanner.h>

#include "../acquisitions/NiftiFixture.h"
#include "../dicom/DicomFixture.h"
#include "acquisitions/preprocessing/GDCMFunctions.h"
#include "acquisitions/preprocessing/GDCMPreProcessFiles.h"

namespace {

// The position of a tag here is the column of its value in the rows of mainDataFilteredImages. The
// tests read column 0 as (0020,000E) and column 6 as (0008,103E), so a tag inserted ahead of
// either shifts those indexes.
const std::vector<gdcm::Tag> kTags = {gdcm::Tag(0x0020, 0x000E), gdcm::Tag(0x0010, 0x0010), gdcm::Tag(0x0020, 0x000D),
                                      gdcm::Tag(0x0008, 0x0060), gdcm::Tag(0x0008, 0x0008), gdcm::Tag(0x0020, 0x0011),
                                      gdcm::Tag(0x0008, 0x103E), gdcm::Tag(0x0028, 0x0010), gdcm::Tag(0x0028, 0x0011)};

// Only the series UID and the image type vary between slices. Everything else is the same, so when
// two files land in different groups, one of these two values, or an element the test removed, is
// the cause.
feln_test::DicomSlice seriesSlice(const std::string& seriesUid, const std::string& imageType)
{
    feln_test::DicomSlice s;
    s.set(0x0020000E, seriesUid)
        .set(0x00100010, "Doe^Jane")
        .set(0x0020000D, "1.2.3.4")
        .set(0x00080060, "CT")
        .set(0x00080008, imageType)
        .set(0x00200011, "3")
        .set(0x0008103E, "head");
    s.ramp(0);
    return s;
}

// Keeps the scanner together with the file list it was run on. Grouping reads its values from the
// scanner, so a Scanned has to live until the last call that is given its scanner.
struct Scanned
{
    gdcm::Scanner scanner;
    std::vector<std::string> files;

    explicit Scanned(const std::filesystem::path& folder)
    {
        gdcm::Directory directory;
        // The second argument makes the listing recursive.
        directory.Load(folder.string(), true);
        files = directory.GetFilenames();
        // Tags go in before Scan, which collects values only for tags registered by then.
        GDCMFunctions::addingTagsFromVector(kTags, scanner);
        scanner.Scan(files);
    }
};

// Returns the groups by value, because the scanner and the grouping object both end with this
// call.
GDCMPreProcessFiles::Groups groupsOf(const std::filesystem::path& folder)
{
    Scanned scanned(folder);
    GDCMPreProcessFiles grouping;
    ::testing::internal::CaptureStdout();
    GDCMPreProcessFiles::Groups groups = grouping.getFilesFilteredForTags(kTags, scanned.scanner);
    ::testing::internal::GetCapturedStdout();
    return groups;
}

} // namespace

// One image type is the beginning of the other. A comparison that stopped at the shorter length
// would put all three files into one group.
TEST(DicomGrouping, ValuesAreComparedWholeNotByPrefix)
{
    const auto folder = feln_test::freshFolder("grouping_prefix");
    // 18 and 21 characters: GDCM pads the odd one with a space.
    feln_test::writeDicom(folder / "a1", seriesSlice("1.2.3", "ORIGINAL\\PRIMARY\\M"));
    feln_test::writeDicom(folder / "a2", seriesSlice("1.2.3", "ORIGINAL\\PRIMARY\\M"));
    feln_test::writeDicom(folder / "b1", seriesSlice("1.2.3", "ORIGINAL\\PRIMARY\\M\\ND"));
    const auto groups = groupsOf(folder);
    ASSERT_EQ(groups.size(), 2u);
    // The indexes rely on groups being ordered by path: a1 and a2 form the first, b1 the second.
    EXPECT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(groups[1].size(), 1u);
    EXPECT_NE(groups[1][0].find("b1"), std::string::npos);
}

TEST(DicomGrouping, MissingSeriesDescriptionIsAnEmptyValueNotADroppedFile)
{
    const auto folder = feln_test::freshFolder("grouping_missing");
    feln_test::writeDicom(folder / "with1", seriesSlice("1.2.3", "ORIGINAL\\PRIMARY"));
    feln_test::writeDicom(folder / "with2", seriesSlice("1.2.3", "ORIGINAL\\PRIMARY"));
    feln_test::writeDicom(folder / "without1", seriesSlice("1.2.9", "ORIGINAL\\PRIMARY").remove(0x0008103E));
    feln_test::writeDicom(folder / "without2", seriesSlice("1.2.9", "ORIGINAL\\PRIMARY").remove(0x0008103E));
    // Lies in the scanned folder, so the directory listing hands it to the scanner along with the
    // four DICOM files.
    feln_test::writeText(folder / "notes.txt", "not DICOM");

    Scanned scanned(folder);
    GDCMPreProcessFiles grouping;
    ::testing::internal::CaptureStdout();
    // Has to run before getFilteredFiles, which returns the groups this call stored in the object.
    grouping.ProcessIntoVolume(kTags, scanned.scanner);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // With an empty value the line ends straight after the tag.
    EXPECT_NE(printed.find("(0008,103e)\n"), std::string::npos) << printed;

    const auto groups = grouping.getFilteredFiles();
    ASSERT_EQ(groups.size(), 2u) << "the text file is in no group";
    EXPECT_EQ(groups[0].size() + groups[1].size(), 4u);
    // One row for each group, one column for each tag, also where the group has no value for a
    // tag.
    const auto rows = grouping.mainDataFilteredImages(kTags, scanned.scanner);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows)
        ASSERT_EQ(row.size(), kTags.size());
    // Group order follows the paths: "with..." before "without...".
    EXPECT_EQ(GDCMPreProcessFiles::trimValue(rows[0][6].c_str()), "head");
    EXPECT_EQ(rows[1][6], "");
    // "1.2.9" has five characters and is padded to an even length in the file, hence the trim
    // before comparing.
    EXPECT_EQ(GDCMPreProcessFiles::trimValue(rows[1][0].c_str()), "1.2.9");
}

TEST(DicomGrouping, GroupsAreSortedByPathsAndDuplicatesCollapse)
{
    const auto folder = feln_test::freshFolder("grouping_sort");
    feln_test::writeDicom(folder / "a10", seriesSlice("1.2.1", "ORIGINAL"));
    // Written second and with the higher UID, yet expected first: an order by UID or by creation
    // would start with a10.
    feln_test::writeDicom(folder / "a1", seriesSlice("1.2.2", "ORIGINAL"));
    const auto groups = groupsOf(folder);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_LT(groups[0][0], groups[1][0]);
    EXPECT_NE(groups[0][0].find("a1"), std::string::npos);

    GDCMPreProcessFiles grouping;
    Scanned scanned(folder);
    // With no tag to tell them apart, a10 and a1 fall together although their series UIDs differ.
    GDCMPreProcessFiles::Groups none = grouping.getFilesFilteredForTags({}, scanned.scanner);
    ASSERT_EQ(none.size(), 1u) << "no tag: one group of every readable file";
    EXPECT_EQ(none[0].size(), 2u);
}

TEST(DicomGrouping, EmptyScanGivesNoGroupAndMissingFolderIsReported)
{
    gdcm::Scanner scanner;
    GDCMFunctions::addingTagsFromVector(kTags, scanner);
    // Scanning an empty list leaves the scanner with tags but no files, which must give an empty
    // result and not one empty group.
    scanner.Scan(std::vector<std::string>{});
    GDCMPreProcessFiles grouping;
    EXPECT_TRUE(grouping.getFilesFilteredForTags(kTags, scanner).empty());

    grouping.setPath("/no/such/folder");
    ::testing::internal::CaptureStderr();
    // A missing folder is both a false return and a line on stderr; the path in that line is the
    // one given to setPath.
    EXPECT_FALSE(grouping.isDirectory());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "No such directory: /no/such/folder\n");
}

// Blanks at both ends go and the one inside "A B" stays. A null pointer and a string of blanks
// both give an empty string, so callers can pass a missing value directly.
TEST(DicomGrouping, TrimRemovesPaddingOnly)
{
    EXPECT_EQ(GDCMPreProcessFiles::trimValue("1.2.3 "), "1.2.3");
    EXPECT_EQ(GDCMPreProcessFiles::trimValue(" A B "), "A B");
    EXPECT_EQ(GDCMPreProcessFiles::trimValue(nullptr), "");
    EXPECT_EQ(GDCMPreProcessFiles::trimValue("   "), "");
}
