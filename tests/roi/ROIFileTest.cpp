// ".roi" files: the text written, the three readers, and malformed files
// refused whole.

#include "ROITestSupport.h"

#include "modules/visualization/submodules/roi/core/ROIFile.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using roitest::Recorder;

namespace
{
// Cuts at '\n' and drops it, so a text ending in one newline gives no extra last line, "0\n\n"
// gives "0" and an empty line, and an empty text gives no lines at all. A '\r' stays on its line,
// which the carriage return case among the malformed files relies on.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Binary mode keeps the bytes as written, so a comparison with an expected text also covers the
// line ends. A file that cannot be opened gives an empty string rather than an error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// A file path of this process, removed at the end of the test.
class TempFile
{
public:
    // The process id keeps test processes running side by side apart; within one process, objects
    // alive at the same time need different names. Nothing is created here, the path is only put
    // together.
    explicit TempFile(const std::string& name)
        : path((std::filesystem::temp_directory_path() /
                ("feln_roi_" + std::to_string(::getpid()) + "_" + name)).string())
    {
    }
    // The result of the removal is ignored, so a test that stops before writing the file does not
    // report a second failure.
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

// With the largest extent mapped to -1..1, half a voxel is 1 / 20 = 0.05 in x and 2 / 20 = 0.1 in
// y and z. So x and y run from -1 to 1, and z, with 5 * 2 = 10 mm, from -0.5 to 0.5. The
// coordinates and slice numbers expected in the tests follow from these values.
void volume(ModelROI& model)
{
    // 20 x 10 x 5 voxels of 1 x 2 x 2 mm: largest extent 20 mm.
    model.setDataAcquisition(20, 10, 5, 1.0, 2.0, 2.0, "P-17");
}

/// A region of the bundle with the given outline, kept as drawn.
std::uint32_t region(ModelROI& model, const std::string& name, ModelROI::roi_type type,
                     ModelROI::roi_plane plane, std::vector<glm::vec3> points, int tract)
{
    ModelROI::roi record;
    // On a fresh model new_id() hands out 0, 1, 2 in the order of the calls, and the expected
    // texts and id lists count on it. The slice is left at the record's default.
    record.id = model.new_id();
    record.name = name;
    record.type = type;
    record.plane = plane;
    record.points = std::move(points);
    // save_v2() picks the regions by this number, while its TRACT_NAME line takes the name passed
    // to that call, not the tractName set below.
    record.tractId = tract;
    record.tractName = "bundle";
    record.active = true;
    model.addROI(record);
    return record.id;
}

// The regions are appended by the caller, so the count passed here must agree with them for the
// file to load.
std::string header(const char* first, std::uint32_t idCount, int rois)
{
    return roitest::roiFileHeader(first, idCount, rois);
}
} // namespace

// Two neighbouring separators enclose an empty field and one at the end leaves an empty last
// field, so "a  b " has 4 fields. This keeps a missing value distinct from a trailing blank. The
// previous content "old" is dropped, and an empty text still counts as one empty field.
TEST(ROIFile, FieldsSplitAtEverySpace)
{
    std::vector<std::string> fields = {"old"};
    EXPECT_EQ(roi_file::splitString("a  b ", fields, ' '), 4u);
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(roi_file::splitString("", fields, ' '), 1u);
    std::string text = "1,5,2";
    // Only the first match is replaced: the comma between 5 and 2 stays. The tests that alter one
    // place of a file text count on this, and on the return value that says whether there was a
    // match.
    EXPECT_TRUE(roi_file::replaceString(text, ",", "."));
    EXPECT_EQ(text, "1.5,2");
    EXPECT_FALSE(roi_file::replaceString(text, ";", "."));
}

// The region of tract 4 is left out, so NUMBER_OF_ROIS is 2, while ID_Count is 3 because it is the
// model's counter and covers the skipped id 1 as well. The line after a name holds id, type and
// plane: "0 0 3" is id 0, seed, axial, and "2 2 0" is id 2, AND, no plane. A region without points
// still writes its count 0 and an empty point line, so each region takes four lines.
TEST(ROIFile, WrittenTextOfABundle)
{
    ModelROI model;
    volume(model);
    region(model, "left seed", ModelROI::TYPE_SEED, ModelROI::PLANE_AXIAL,
           {{0.1f, -0.2f, 0.05f}, {0.3f, -0.2f, 0.05f}, {0.3f, 0.1f, 0.05f}, {0.1f, -0.2f, 0.05f}}, 3);
    region(model, "other bundle", ModelROI::TYPE_NOT, ModelROI::PLANE_AXIAL, {{0.0f, 0.0f, 0.0f}}, 4);
    region(model, "empty", ModelROI::TYPE_AND, ModelROI::PLANE_NONE, {}, 3);
    TempFile file("written.roi");
    ASSERT_TRUE(model.save_v2(3, "my bundle", file.path));
    EXPECT_EQ(readFile(file.path),
              "ROI FILE v2\nPATIENT_ID P-17\nVOLUME_DIMENSION 20 10 5\nPIXEL_SPACING 1.000000 2.000000 2.000000\n"
              "ID_Count 3\nTRACT_NAME my bundle\nTRACT_ID 3\nNUMBER_OF_ROIS 2\n"
              "left seed\n0 0 3\n4\n"
              "0.100000 -0.200000 0.050000 0.300000 -0.200000 0.050000 0.300000 0.100000 0.050000 0.100000 "
              "-0.200000 0.050000 \n"
              "empty\n2 2 0\n0\n\n");

    // A tract without regions still gives the complete header of eight lines, with nothing after
    // it.
    TempFile none("none.roi");
    ASSERT_TRUE(model.save_v2(8, "nothing", none.path));
    const std::vector<std::string> lines = linesOf(readFile(none.path));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[7], "NUMBER_OF_ROIS 0");
}

TEST(ROIFile, AFileThatCannotBeWrittenIsReported)
{
    ModelROI model;
    volume(model);
    EXPECT_FALSE(model.save_v2(0, "t", "/nonexistent-folder/x.roi"));
    EXPECT_FALSE(model.getLastSaveError().empty());
    // The missing folder makes the opening fail, whereas /dev/full can be opened and fails only
    // when data is written out, so this part reaches a later check. Systems without the device
    // skip it.
    if (std::filesystem::is_character_file("/dev/full"))
    {
        EXPECT_FALSE(model.save_v2(0, "t", "/dev/full"));
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full")) << "a failed save removed the device it wrote to";
    }
}

// The file carries tract 3, but the load names bundle 6 and "edited", which replace the file's own
// values. The source ids 0 to 2 are free in the empty target and are therefore kept.
TEST(ROIFile, VersionTwoRoundTrip)
{
    ModelROI source;
    volume(source);
    Model2DSlice slices;
    // The three ranges hold 5, 10 and 20 slices, matching the volume's z, y and x sizes.
    slices.setAxialInterval(1, 5);
    slices.setCoronalInterval(1, 10);
    slices.setSagittalInterval(1, 20);
    // Axial slice 2: z = 2 * 2 * 0.1 - 0.5 = -0.1; the points lie on it.
    const std::uint32_t a = region(source, "Gyrus ñ 脑 – seed", ModelROI::TYPE_SEED, ModelROI::PLANE_AXIAL,
                                   {{0.1f, -0.2f, -0.1f}, {0.4f, -0.2f, -0.1f}, {0.4f, 0.1f, -0.1f}}, 3);
    // The points of each outline already lie on a slice of its plane. The version two reader moves
    // points onto the rounded slice, so an outline between two slices would fail the comparison of
    // coordinates further down.
    const std::uint32_t s = region(source, "exclusion", ModelROI::TYPE_NOT, ModelROI::PLANE_SAGITTAL,
                                   {{0.3f, -0.2f, 0.1f}, {0.3f, 0.2f, 0.1f}, {0.3f, 0.2f, -0.1f}}, 3);
    // The empty name is written as an empty line and has to be read as one; skipping it would
    // shift all the lines of this region.
    const std::uint32_t c = region(source, "", ModelROI::TYPE_AND, ModelROI::PLANE_CORONAL,
                                   {{0.1f, 0.4f, 0.1f}, {-0.4f, 0.4f, 0.1f}, {-0.4f, 0.4f, -0.2f}}, 3);
    TempFile file("roundtrip.roi");
    ASSERT_TRUE(source.save_v2(3, "bundle", file.path));

    ModelROI target;
    volume(target);
    target.setModel2DSlice(&slices);
    target.setCurrentEditableTractID(6);
    Recorder recorder(target);
    EXPECT_EQ(target.load(linesOf(readFile(file.path)), "edited", 6), ModelROISetEvent::ROIS_LOADED);
    EXPECT_EQ(target.getLoadedROIs(), (std::vector<std::uint32_t>{a, s, c}));
    EXPECT_EQ(target.getIdCounter(), 3u);
    EXPECT_EQ(slices.getAxialSlice(Model2DSlice::VIEW_ORDER), 2);
    for (const std::uint32_t id : {a, s, c})
    {
        const ModelROI::roi in = source.getROIbyID(id);
        const ModelROI::roi out = target.getROIbyID(id);
        EXPECT_EQ(out.name, in.name);
        EXPECT_EQ(out.type, in.type);
        EXPECT_EQ(out.plane, in.plane);
        EXPECT_TRUE(out.active);
        EXPECT_EQ(out.tractId, 6);
        EXPECT_EQ(out.tractName, "edited");
        ASSERT_EQ(out.points.size(), in.points.size());
        // The text holds six decimals, so rounding alone can cost 0.5e-6 a value; the tolerance
        // leaves room for the float arithmetic on the slice coordinate too.
        for (std::size_t k = 0; k < in.points.size(); ++k)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(out.points[k][i], in.points[k][i], 2e-6) << out.name << " point " << k;
    }
    EXPECT_EQ(target.getSlice(a), 2u);
    EXPECT_EQ(target.getSlice(s), 13u); // t = (1 + 0.3) / (2 * 0.05)
    // Coronal slices count from y = 1 downwards, the other two planes upwards from their lower
    // border, hence the changed sign.
    EXPECT_EQ(target.getSlice(c), 3u);  // t = (1 - 0.4) / (2 * 0.1)
    // Events in reading order: 6, 3, then per point 2 and after the first 15; 16 at the end.
    ASSERT_FALSE(recorder.seen.empty());
    EXPECT_EQ(recorder.seen.back(), 16);
    EXPECT_EQ(std::vector<int>(recorder.seen.begin(), recorder.seen.begin() + 6), (std::vector<int>{6, 3, 2, 15, 2, 2}));

    // Loaded again, the ids are new ones.
    EXPECT_EQ(target.load(linesOf(readFile(file.path)), "edited", 6), ModelROISetEvent::ROIS_LOADED);
    // Ids 0 to 2 are in use and the counter stands at 3, so the regions get 3, 4 and 5. A second
    // load adds to the model and does not replace the earlier regions, which makes 6.
    EXPECT_EQ(target.getLoadedROIs(), (std::vector<std::uint32_t>{3, 4, 5}));
    EXPECT_EQ(target.getNumberOfROIs(), 6u);
}

TEST(ROIFile, OlderLayoutsAreRead)
{
    // "ROI FILE": inactive regions, points as written, the slice truncated.
    const std::string v1 = header(roi_file::HEADER_V1, 9, 2) +
                           "first one\n4 0 3\n3\n0.1 0.2 0.4 0.2 0.2 0.4 0.2 0.3 0.4 \n"
                           "second\n7 1 1\n2\n-0,5 0 0 -0,5 0,25 0,1 \n";
    ModelROI model;
    volume(model);
    model.setCurrentEditableTractID(2);
    EXPECT_EQ(model.load(linesOf(v1), "edited", 2), ModelROISetEvent::ROIS_LOADED);
    // Both ids are free in this model and are kept, gaps included; the counter comes from the
    // ID_Count line, 9, not from the highest id.
    EXPECT_EQ(model.getLoadedROIs(), (std::vector<std::uint32_t>{4, 7}));
    EXPECT_EQ(model.getIdCounter(), 9u);
    const ModelROI::roi first = model.getROIbyID(4);
    EXPECT_EQ(first.name, "first one");
    EXPECT_FALSE(first.active);
    // t = (0.4 + 0.5) / (2 * 0.1) = 4.5; the version two reader rounds the same value to 5.
    EXPECT_EQ(first.slice, 4u) << "t = 4.5 truncated";
    ASSERT_EQ(first.points.size(), 3u);
    EXPECT_FLOAT_EQ(first.points[0].z, 0.4f) << "points stay as written";
    const ModelROI::roi second = model.getROIbyID(7);
    EXPECT_EQ(second.type, ModelROI::TYPE_NOT);
    ASSERT_EQ(second.points.size(), 2u);
    // Fields are separated by blanks, so a comma can only belong to a number: "-0,5" is one
    // coordinate and the two points still make six fields.
    EXPECT_FLOAT_EQ(second.points[0].x, -0.5f) << "decimal commas read as points";
    EXPECT_FLOAT_EQ(second.points[1].y, 0.25f);
    EXPECT_FLOAT_EQ(second.points[1].z, 0.1f);
    // Plane code 1 is sagittal, so x = -0.5 of the first point decides the slice.
    EXPECT_EQ(second.slice, 5u); // (1 - 0.5) / 0.1
    EXPECT_EQ(second.tractId, 2);

    // "ROI FILE SESSION": five lines a region, the second name on line 12.
    const std::string session = header(roi_file::HEADER_SESSION, 2, 2) +
                                "alpha\n0 2 2\nleft 5\n1\n0.1 0.3 0.1 \n"
                                "beta gamma\n1 0 0\nright 6\n0\n\n";
    ModelROI other;
    volume(other);
    EXPECT_EQ(other.load(linesOf(session), "edited", 8), ModelROISetEvent::ROIS_LOADED);
    // Index 11 follows from six header lines and the five lines of "alpha". The third line of a
    // region, "left 5", is the one that the other layouts do not have; its number does not decide
    // the assignment, as both regions end in bundle 8.
    EXPECT_EQ(linesOf(session)[11], "beta gamma");
    EXPECT_EQ(other.getROInameInformation(), (std::vector<std::string>{"alpha", "beta gamma"}));
    EXPECT_EQ(other.getROIbyID(0).type, ModelROI::TYPE_AND);
    EXPECT_EQ(other.getROIbyID(0).slice, 3u); // (1 - 0.3) / 0.2 = 3.5 truncated
    EXPECT_EQ(other.getROItractIdInfo(), (std::vector<int>{8, 8})) << "assigned to the edited bundle";
    EXPECT_EQ(other.getROIActivityInformation(), (std::vector<bool>{false, false}));
}

// The counter takes the file's ID_Count; at 2^32 - 1 it starts again at 0,
// where the file's own regions are. Regions drawn afterwards take ids no
// region holds, and the bundle saved with them reads back whole.
TEST(ROIFile, RegionsDrawnAfterAFileOfTheLastIdTakeFreeIds)
{
    constexpr std::uint32_t last = 4294967295u;
    const std::string full = header(roi_file::HEADER_V2, last, 2) + "one\n0 0 3\n2\n0.1 0.2 0.1 0.2 0.2 0.1 \n" +
                             "two\n1 1 2\n1\n0.1 0.2 0.1 \n";
    ModelROI model;
    volume(model);
    ASSERT_EQ(model.load(linesOf(full), "b", 3), ModelROISetEvent::ROIS_LOADED) << model.getLastLoadError();
    EXPECT_EQ(model.getLoadedROIs(), (std::vector<std::uint32_t>{0, 1}));
    // The first new region takes 4294967295 itself. The unsigned counter then wraps to 0, passes
    // over 0 and 1, which the file's regions hold, and goes on with 2 and 3. Without that step two
    // regions would share an id, and a file in which an id is used twice is refused.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(model.newROI(ModelROI::TYPE_SEED, "b", 3), ModelROISetEvent::ROI_CREATED);
    EXPECT_EQ(model.getROIidInformation(), (std::vector<std::uint32_t>{0, 1, last, 2, 3}));
    EXPECT_EQ(model.getROIbyID(0).name, "one");
    EXPECT_EQ(model.getROIbyID(1).name, "two");

    TempFile file("last-id.roi");
    ASSERT_TRUE(model.save_v2(3, "b", file.path));
    ModelROI reread;
    volume(reread);
    ASSERT_EQ(reread.load(linesOf(readFile(file.path)), "b", 3), ModelROISetEvent::ROIS_LOADED)
        << reread.getLastLoadError();
    EXPECT_EQ(reread.getROIidInformation(), (std::vector<std::uint32_t>{0, 1, last, 2, 3}));
    EXPECT_EQ(reread.newROI(ModelROI::TYPE_SEED, "b", 3), ModelROISetEvent::ROI_CREATED);
    // The ids up to 3 and the last one are taken, so the next region drawn gets 4: the saved
    // counter carries on from where the first model stood.
    EXPECT_EQ(reread.getROIidInformation().back(), 4u);

    // A file whose region holds the last id leaves the counter at 0: loaded
    // again, its region takes a new id rather than the one in use.
    const std::string high = header(roi_file::HEADER_V2, 0, 1) + "top\n4294967295 0 3\n1\n0.1 0.2 0.1 \n";
    ModelROI twice;
    volume(twice);
    ASSERT_EQ(twice.load(linesOf(high), "b", 3), ModelROISetEvent::ROIS_LOADED) << twice.getLastLoadError();
    ASSERT_EQ(twice.load(linesOf(high), "b", 3), ModelROISetEvent::ROIS_LOADED) << twice.getLastLoadError();
    // The first load keeps the file's id because it is free. The second finds it taken and turns
    // to the counter, whose value 0 no region holds.
    EXPECT_EQ(twice.getROIidInformation(), (std::vector<std::uint32_t>{last, 0}));
}

TEST(ROIFile, VersionTwoMovesPointsOntoTheRoundedSlice)
{
    const std::string v2 = header(roi_file::HEADER_V2, 1, 1) +
                           "r\n0 0 3\n3\n0.1 0.2 0.4 0.2 0.2 0.38 0.2 0.3 0.41 \n";
    ModelROI model;
    volume(model);
    EXPECT_EQ(model.load(linesOf(v2), "b", 3), ModelROISetEvent::ROIS_LOADED);
    const ModelROI::roi r = model.getROIbyID(0);
    EXPECT_EQ(r.slice, 5u) << "t = 4.5 rounds up";
    ASSERT_EQ(r.points.size(), 3u);
    // Taken alone, z = 0.38 gives t = 4.4 and slice 4, yet all three points end on slice 5 at z =
    // 0.5: the slice is settled once for the whole region, which keeps the outline flat. Only the
    // coordinate across the plane changes, so y of the second point is still 0.2.
    for (const glm::vec3& p : r.points)
        EXPECT_NEAR(p.z, 10.0f * 0.1f - 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(r.points[1].y, 0.2f);
    EXPECT_TRUE(r.active);

    // A region without a plane keeps no points in this layout.
    const std::string planeless = header(roi_file::HEADER_V2, 1, 1) + "r\n0 0 0\n1\n0.1 0.2 0.3 \n";
    ModelROI other;
    volume(other);
    EXPECT_EQ(other.load(linesOf(planeless), "b", 3), ModelROISetEvent::ROIS_LOADED);
    // With no plane there is no axis along which to move the point. The region itself is loaded,
    // so the empty list is not a refusal.
    EXPECT_TRUE(other.getROIbyID(0).points.empty());
}

TEST(ROIFile, BlanksAndFieldsAfterTheValuesAreNotRead)
{
    // The format's readers split at single spaces and take the fields they
    // need: a trailing blank, or more after the values, changes nothing.
    const std::string good = header(roi_file::HEADER_V2, 2, 2) + "one\n0 0 3\n2\n0.1 0.2 0.1 0.2 0.2 0.1 \n" +
                             "two\n1 1 2\n1\n0.1 0.2 0.1 \n";
    // Each case starts again from the whole text and changes the first match only. The check
    // inside matters: a pattern without a match would leave the text valid, and the case would
    // pass without testing its blank.
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        EXPECT_TRUE(roi_file::replaceString(text, from, to)) << from;
        return text;
    };
    // The patterns decide which region is altered: "0.1 0.2 0.1 \n" with its line end does not
    // match in the longer point line of the first region, so that case changes the second.
    const std::pair<const char*, std::string> cases[] = {
        {"dimension line with a trailing blank", replaced("VOLUME_DIMENSION 20 10 5\n", "VOLUME_DIMENSION 20 10 5 \n")},
        {"spacing line with two trailing blanks",
         replaced("PIXEL_SPACING 1.000000 2.000000 2.000000\n", "PIXEL_SPACING 1.000000 2.000000 2.000000  \n")},
        {"id count with a trailing blank", replaced("ID_Count 2\n", "ID_Count 2 \n")},
        {"tract id with a trailing blank", replaced("TRACT_ID 3\n", "TRACT_ID 3 \n")},
        {"region count with a trailing blank", replaced("NUMBER_OF_ROIS 2\n", "NUMBER_OF_ROIS 2 \n")},
        {"a word after the dimensions", replaced("VOLUME_DIMENSION 20 10 5\n", "VOLUME_DIMENSION 20 10 5 voxels\n")},
        {"id line with a trailing blank", replaced("1 1 2\n", "1 1 2 \n")},
        {"point count with a trailing blank", replaced("one\n0 0 3\n2\n", "one\n0 0 3\n2 \n")},
        {"point line with two trailing blanks", replaced("0.1 0.2 0.1 \n", "0.1 0.2 0.1   \n")},
    };
    for (const auto& [name, text] : cases)
    {
        ModelROI model;
        volume(model);
        // Fatal, because the checks below ask for the regions 0 and 1 by id.
        ASSERT_EQ(model.load(linesOf(text), "b", 1), ModelROISetEvent::ROIS_LOADED)
            << name << ": " << model.getLastLoadError();
        ASSERT_EQ(model.getNumberOfROIs(), 2u) << name;
        EXPECT_EQ(model.getROIbyID(0).name, "one") << name;
        EXPECT_EQ(model.getROIbyID(0).points.size(), 2u) << name;
        // Plane 2 read from "1 1 2 " shows that the empty field behind it did not take its place.
        EXPECT_EQ(model.getROIbyID(1).plane, ModelROI::PLANE_CORONAL) << name;
    }
}

TEST(ROIFile, MalformedFilesAreRefusedAndChangeNothing)
{
    const std::string good = header(roi_file::HEADER_V2, 2, 2) + "one\n0 0 3\n2\n0.1 0.2 0.1 0.2 0.2 0.1 \n" +
                             "two\n1 1 2\n1\n0.1 0.2 0.1 \n";
    struct Case
    {
        const char* name;
        std::string text;
    };
    // Patterns such as "one\n0 0 3\n2\n" include the region's name, so that the first match is the
    // intended point count and no other line.
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        EXPECT_TRUE(roi_file::replaceString(text, from, to)) << from;
        return text;
    };
    // Some cases are close to texts that load. "1 1 2 " with a blank after the plane is accepted,
    // but "1 1 " is not, because its third field is empty. "20  10 5" splits into 20, an empty
    // field, 10 and 5, so the second dimension is missing. A word after the point count is refused
    // although one after the dimensions passes. The cut at "two\n" plus 6 ends the text inside the
    // id line, after "1 ".
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"unknown header", "ROI FILE v3\n" + good.substr(good.find('\n') + 1)},
        {"header with a carriage return", replaced("ROI FILE v2\n", "ROI FILE v2\r\n")},
        {"header only", "ROI FILE v2\n"},
        {"truncated in the header", good.substr(0, good.find("PIXEL_SPACING"))},
        {"truncated in a region", good.substr(0, good.find("two\n") + 6)},
        {"non-numeric dimension", replaced("VOLUME_DIMENSION 20 10 5", "VOLUME_DIMENSION 20 ten 5")},
        {"dimension zero", replaced("VOLUME_DIMENSION 20 10 5", "VOLUME_DIMENSION 20 0 5")},
        {"missing dimension", replaced("VOLUME_DIMENSION 20 10 5", "VOLUME_DIMENSION 20 10")},
        {"non-numeric spacing", replaced("PIXEL_SPACING 1.000000", "PIXEL_SPACING abc")},
        {"negative spacing", replaced("PIXEL_SPACING 1.000000", "PIXEL_SPACING -1.000000")},
        {"wrong keyword", replaced("ID_Count", "ID_COUNT")},
        {"non-numeric id count", replaced("ID_Count 2", "ID_Count two")},
        {"more regions promised", replaced("NUMBER_OF_ROIS 2", "NUMBER_OF_ROIS 3")},
        {"fewer regions promised", replaced("NUMBER_OF_ROIS 2", "NUMBER_OF_ROIS 1")},
        {"negative region count", replaced("NUMBER_OF_ROIS 2", "NUMBER_OF_ROIS -1")},
        {"non-numeric region count", replaced("NUMBER_OF_ROIS 2", "NUMBER_OF_ROIS 2x")},
        {"more points promised", replaced("one\n0 0 3\n2\n", "one\n0 0 3\n3\n")},
        {"fewer points promised", replaced("one\n0 0 3\n2\n", "one\n0 0 3\n1\n")},
        {"non-numeric coordinate", replaced("0.1 0.2 0.1 0.2 0.2 0.1 ", "0.1 0.2 0.1 0.2 x 0.1 ")},
        {"non-numeric point count", replaced("one\n0 0 3\n2\n", "one\n0 0 3\ntwo\n")},
        {"point outside the volume", replaced("0.1 0.2 0.1 0.2 0.2 0.1 ", "0.1 0.2 0.1 0.2 0.2 0.9 ")},
        {"unknown type", replaced("1 1 2\n", "1 5 2\n")},
        {"unknown plane", replaced("1 1 2\n", "1 1 7\n")},
        {"non-numeric id", replaced("1 1 2\n", "x 1 2\n")},
        {"missing plane", replaced("1 1 2\n", "1 1\n")},
        {"a blank in place of the plane", replaced("1 1 2\n", "1 1 \n")},
        {"a blank in place of a dimension", replaced("VOLUME_DIMENSION 20 10 5", "VOLUME_DIMENSION 20 10 ")},
        {"two blanks between dimensions", replaced("VOLUME_DIMENSION 20 10 5", "VOLUME_DIMENSION 20  10 5")},
        {"a word after the point count", replaced("one\n0 0 3\n2\n", "one\n0 0 3\n2 x\n")},
        {"an id used twice", replaced("1 1 2\n", "0 1 2\n")},
        {"infinite coordinate", replaced("0.1 0.2 0.1 \n", "0.1 inf 0.1 \n")},
    };
    // Syntax is not the only ground for refusal: z = 0.9 is a number but lies beyond the volume,
    // which ends at 0.5, "0 1 2" repeats the id of region "one", and "inf" is a spelling that the
    // standard C number parsing accepts.
    for (const Case& c : cases)
    {
        ModelROI model;
        volume(model);
        // The model already holds an active, unnamed region with id 0, the id that "one" has in
        // the file. A reader that stored regions while still reading would show in the region
        // count, the counter or this name.
        model.newROI(ModelROI::TYPE_SEED, "kept", 1);
        model.setROIactivity(true, 0);
        const std::uint32_t counter = model.getIdCounter();
        // Connected after the set-up, so it sees only what the load sends.
        Recorder recorder(model);
        EXPECT_EQ(model.load(linesOf(c.text), "b", 1), ModelROISetEvent::NO_EVENT) << c.name;
        EXPECT_FALSE(model.getLastLoadError().empty()) << c.name;
        EXPECT_TRUE(recorder.seen.empty()) << c.name;
        EXPECT_EQ(model.getNumberOfROIs(), 1u) << c.name;
        EXPECT_EQ(model.getIdCounter(), counter) << c.name;
        EXPECT_EQ(model.getROIbyID(0).name, "") << c.name;
        EXPECT_TRUE(model.getLoadedROIs().empty()) << c.name;
    }
    // The unchanged text loads.
    ModelROI model;
    // This is the control for the loop: with the same text accepted here, each refusal of an
    // altered copy is due to its alteration.
    volume(model);
    EXPECT_EQ(model.load(linesOf(good), "b", 1), ModelROISetEvent::ROIS_LOADED);
    EXPECT_EQ(model.getNumberOfROIs(), 2u);
}
