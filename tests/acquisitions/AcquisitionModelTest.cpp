/*
 * Pins down how the acquisition classes store geometry, value ranges, ids and volume buffers, and
 * how the level map rounds its numbers. Bad calls are expected to print a line to standard error
 * and return a neutral value, so those tests capture the stream and compare its text. The
 * diffusion tests mostly build their input with makeSeries, which fills a small series in memory
 * without any file. Volume records exist only once the fourth dimension is set, so that call comes
 * before any buffer or b-value.
 */
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/model/felnLevelMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <ios>
#include <memory>
#include <string>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The six messages are compared as one string, so both their wording and the order of the calls
// below matter.
TEST(felnAcquisition, BadIndicesAreReportedAndAnsweredNeutrally)
{
    felnAcquisition acquisition;
    // A valid entry next to the bad column index used later; reading it back at the end shows that
    // the refused write to [1][3] changed nothing here.
    acquisition.setDirCos(1, 2, 0.5);

    CaptureStderr();
    EXPECT_EQ(acquisition.getDimensions(3), 0);
    acquisition.setDimensions(7, 12);
    EXPECT_EQ(acquisition.getPixelSpacing(3), 0.0);
    EXPECT_EQ(acquisition.getOrigin(65535), 0.0);
    acquisition.setDirCos(1, 3, 9.0);
    EXPECT_EQ(acquisition.getDirCos(3, 0), 0.0);
    EXPECT_EQ(GetCapturedStderr(),
              "felnAcquisition::getDimensions -> Index out of range! Value = 3\n"
              "felnAcquisition::setDimensions -> Index out of range! Value = 7\n"
              "felnAcquisition::getPixelSpacing -> Index out of range! Value = 3\n"
              "felnAcquisition::getOrigin -> Index out of range! Value = 65535\n"
              "felnAcquisition::setDirCos -> Index out of range! Value = [1][3]\n"
              "felnAcquisition::getDirCos -> Index out of range! Value = [3][0]\n");
    EXPECT_EQ(acquisition.getDirCos(1, 2), 0.5);
    // The refused setDimensions(7, 12) must not have landed in one of the three valid dimensions
    // either.
    for (uint16_t i = 0; i < 3; ++i)
        EXPECT_EQ(acquisition.getDimensions(i), 0);
}

// The stored range is the raw one moved up by the size of a negative minimum, and the raw one
// itself otherwise.
TEST(felnAcquisition, StoredRangeFollowsTheShiftOfNegativeRawValues)
{
    struct Case
    {
        int32_t rawMin, rawMax, umin, umax;
    };
    // A raw minimum of -100 shifts both ends by 100, so -100..900 becomes 0..1000, while 5..900
    // stays. The last row is the inverted range of an acquisition not yet measured: its minimum is
    // positive, so no shift is applied and INT_MIN passes through without overflow.
    const Case cases[] = {
        {-100, 900, 0, 1000}, {5, 900, 5, 900}, {0, 0, 0, 0}, {INT_MAX, INT_MIN, INT_MAX, INT_MIN},
    };
    for (const Case& c : cases) {
        felnAcquisition acquisition;
        acquisition.setRawUmin(c.rawMin);
        acquisition.setRawUmax(c.rawMax);
        EXPECT_EQ(acquisition.getUmin(), c.umin) << c.rawMin << ".." << c.rawMax;
        EXPECT_EQ(acquisition.getUmax(), c.umax) << c.rawMin << ".." << c.rawMax;
    }
    // Without any setter the range is inverted, minimum above maximum, which is how an unmeasured
    // acquisition can be told from one whose voxels are all 0.
    felnAcquisition fresh;
    EXPECT_EQ(fresh.getUmin(), INT_MAX);
    EXPECT_EQ(fresh.getUmax(), INT_MIN);
    EXPECT_EQ(fresh.getImageBuffer(), nullptr);
    EXPECT_EQ(fresh.getAcquisitionClassName(), "felnAcquisition");
    EXPECT_EQ(fresh.m_type, NO_ACQUISITION);
}

// The setter adds to the list instead of replacing it: {40} followed by {50, 60} gives three
// centres. A caller that wants to replace them has to clear first.
TEST(felnAcquisition, WindowListsAppend)
{
    felnAcquisition acquisition;
    acquisition.setVOILUTWindowCenter({40});
    acquisition.setVOILUTWindowCenter({50, 60});
    EXPECT_EQ(acquisition.getVOILUTWindowCenter(), (std::vector<int32_t>{40, 50, 60}));
    acquisition.clearVOILUTWindowCenter();
    EXPECT_TRUE(acquisition.getVOILUTWindowCenter().empty());
    EXPECT_TRUE(acquisition.getVOILUTWindowWidth().empty());
}

// Both classes draw from the same counter, so ids are unique across kinds, but only until 65536
// objects have been made.
TEST(felnAcquisitionAbstract, IdsComeFromOneProgramWideCounterThatWraps)
{
    // Set just below the 16-bit limit so that three constructions cross it: 65534, 65535, then 0.
    // The counter is shared by the whole program, so acquisitions made by later tests continue
    // from here.
    felnAcquisitionAbstract::m_id_counter = 65534;
    felnAcquisition a;
    felnDiffAcquisition b;
    felnAcquisition c;
    EXPECT_EQ(a.m_id, 65534);
    EXPECT_EQ(b.m_id, 65535);
    EXPECT_EQ(c.m_id, 0);
    EXPECT_EQ(felnAcquisitionAbstract::m_id_counter, 1);
}

// Codes 3 and 4 must print no type line at all, which the null entries stand for.
TEST(felnAcquisitionAbstract, TypeLineOnlyForTheFirstThreeCodes)
{
    const char* expected[] = {"Type: NO_ACQUISITION\n", "Type: MRI_T1_T2_ACQUISITION\n", "Type: PET_ACQUISITION\n",
                              nullptr, nullptr};
    for (int type = 0; type <= 4; ++type) {
        felnAcquisition acquisition;
        acquisition.m_type = type;
        acquisition.m_path = "/data/t1.nii";
        acquisition.m_modality = "CT";
        CaptureStdout();
        acquisition.printAttributes();
        const std::string out = GetCapturedStdout();
        // Compares presence with expectation in both directions, so a missing line and an
        // unexpected one both fail.
        EXPECT_EQ(out.find("Type:") != std::string::npos, expected[type] != nullptr) << type;
        if (expected[type]) {
            EXPECT_NE(out.find(expected[type]), std::string::npos) << type;
        }
        // rfind with position 0 yields 0 only if the output begins with this text, which fixes the
        // order of the two headings and the path.
        EXPECT_EQ(out.rfind("************************* felnAcquisition Attributes *************************\n"
                            "************************* felnAcquisitionAbstract Attributes *************************\n"
                            "Acquisition path: /data/t1.nii\n",
                            0),
                  0u);
        // The base class block closes with 86 asterisks and the dimensions follow directly, so
        // this also checks that the derived attributes come after the base ones.
        EXPECT_NE(out.find("Modality: CT\n" + std::string(86, '*') + "\nDimensions: (0,0,0)\n"), std::string::npos);
        EXPECT_NE(out.find("umin : 2147483647; umax : -2147483648\n" + std::string(78, '*') + "\n"),
                  std::string::npos);
    }
}

namespace {

// A series of `volumes` volumes of `voxels` voxels each; voxel values given per volume.
std::unique_ptr<felnDiffAcquisition> makeSeries(const std::vector<std::vector<uint16_t>>& values)
{
    auto series = std::make_unique<felnDiffAcquisition>();
    // The voxel count comes from the first volume, and the copy below reads that many values from
    // each one, so no later volume may be shorter.
    const uint16_t voxels = uint16_t(values.empty() ? 0 : values[0].size());
    series->setDimensions(0, voxels);
    series->setDimensions(1, 1);
    series->setDimensions(2, 1);
    // Creates the volume records. Until then the per-volume setters below would only report that
    // nothing is allocated.
    series->setDimensions(3, uint16_t(values.size()));
    // The length is in bytes per volume, two for each 16-bit voxel.
    series->setImageBufferLength(2u * voxels);
    for (uint16_t v = 0; v < values.size(); ++v) {
        // The buffer goes to the series as a bare pointer and the helper keeps no copy of it.
        auto* buffer = new unsigned char[2u * voxels];
        std::memcpy(buffer, values[v].data(), 2u * voxels);
        series->setImageBuffer(v, buffer);
        // B-values 0, 100, 200 and so on mark each volume's original position, so a test can
        // recognise a volume after it has moved.
        series->setBValue(v, float(v * 100));
    }
    return series;
}

} // namespace

// Distinguishes a series that never had volume records from one whose index is too large; the two
// cases print different messages.
TEST(felnDiffAcquisition, MissingRecordsAndBadIndicesAreReported)
{
    felnDiffAcquisition series;
    CaptureStderr();
    EXPECT_EQ(series.getImageBuffer(0), nullptr);
    series.setGradientOrientation(0, 1, 0, 0);
    series.setUmax(0, 1);
    EXPECT_FALSE(series.isB0(2));
    EXPECT_EQ(GetCapturedStderr(),
              "felnDiffAcquisition::getImageBuffer -> Diffusion volumes buffer not allocated!\n"
              "felnDiffAcquisition::setGradientOrientation -> Index out of range! Value = 0\n"
              "felnDiffAcquisition::setUmax-> Diffusion volumes buffer not allocated!\n"
              "felnDiffAcquisition::isB0 -> Diffusion volumes buffer not allocated!\n");

    // Going from five volumes to none still counts as allocated, so the same getter now complains
    // about the index.
    series.setDimensions(3, 5);
    series.setDimensions(3, 0);
    CaptureStderr();
    EXPECT_EQ(series.getImageBuffer(0), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "felnDiffAcquisition::getImageBuffer -> Index out of range! Value = 0\n");

    series.setDimensions(3, 3);
    CaptureStderr();
    EXPECT_EQ(series.getBValue(3), 0.0f);
    series.setBValue(3, 10.0f);
    EXPECT_EQ(series.getDimensions(4), 0);
    series.setDirCos(3, 1, 1.0);
    // Starting at 1 makes the zero sum below show that the getter overwrites its outputs even for
    // a bad index.
    float x = 1, y = 1, z = 1;
    series.getGradientOrientation(3, x, y, z);
    EXPECT_EQ(x + y + z, 0.0f);
    const std::string errors = GetCapturedStderr();
    EXPECT_EQ(errors.rfind("felnDiffAcquisition::getBValue -> Index out of range! Value = 3\n"
                           "felnDiffAcquisition::setBValue -> Index out of range! Value = 3\n"
                           "felnDiffAcquisition::getDimensions -> Index out of range! Value = 4\n"
                           "felnDiffAcquisition::setDirCos -> Index out of range! Value = [3][1]\n",
                           0),
              0u);
    // Five failing calls give five lines; the wording of the last one is left open.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 5);
}

// The fraction is dropped, not rounded: 999.9 gives 999, and -0.9 gives 0 rather than -1.
TEST(felnDiffAcquisition, BValuesAreStoredTruncatedTowardZero)
{
    felnDiffAcquisition series;
    series.setDimensions(3, 3);
    series.setBValue(0, 999.9f);
    series.setBValue(1, -0.9f);
    series.setBValue(2, 0.9f);
    EXPECT_EQ(series.getBValue(0), 999.0f);
    EXPECT_EQ(series.getBValue(1), 0.0f);
    EXPECT_EQ(series.getBValue(2), 0.0f);
}

// The overall range spans the volumes: 3..7 and 1..9 together give 1..9, while each volume keeps
// its own.
TEST(felnDiffAcquisition, FindMinMaxGivesOverallAndPerVolumeRanges)
{
    auto series = makeSeries({{3, 7}, {1, 9}});
    series->findMinMaxValues();
    EXPECT_EQ(series->getUmin(), 1);
    EXPECT_EQ(series->getUmax(), 9);
    EXPECT_EQ(series->getUmin(0), 3);
    EXPECT_EQ(series->getUmax(0), 7);
    EXPECT_EQ(series->getRawUmin(1), 1);
    EXPECT_EQ(series->getRawUmax(1), 9);
}

// Removal fills the gap with the last volume, so the order of volumes is not preserved and indices
// held by a caller can go stale.
TEST(felnDiffAcquisition, RemoveVolumeMovesTheLastOneAndKeepsCountsAndRangesTrue)
{
    auto series = makeSeries({{10, 11}, {20, 21}, {30, 31}, {40, 41}, {2, 500}});
    for (uint16_t v = 0; v < 5; ++v) {
        series->setIsB0(v, v == 0);
        series->setIsDWI(v, v != 0);
    }
    series->setNumB0Vol(1);
    series->setNumGradientVol(4);
    series->findMinMaxValues();
    // Kept so that the move can be checked by address: the buffer itself changes place, not a copy
    // of it.
    const unsigned char* last = series->getImageBuffer(4);

    // Leaves {10, 11}, {2, 500}, {30, 31}, {40, 41}. The b-value 400 at index 1 shows that the
    // record moved along with its voxels.
    series->removeVolume(1);
    EXPECT_EQ(series->getDimensions(3), 4);
    EXPECT_EQ(series->getImageBuffer(1), last);
    EXPECT_EQ(series->getBValue(1), 400.0f);
    EXPECT_EQ(series->getNumGradientVol(), 3);
    EXPECT_EQ(series->getUmin(), 2);
    EXPECT_EQ(series->getUmax(), 500);

    // What remains is {10, 11}, {40, 41}, {30, 31}, so the overall range has to shrink to 10..41.
    series->removeVolume(1); // the volume holding both extremes
    EXPECT_EQ(series->getUmin(), 10);
    EXPECT_EQ(series->getUmax(), 41);

    // {30, 31} moves to the front, ahead of {40, 41}; with no b0 volume left, the two weighted
    // ones are all the measures.
    series->removeVolume(0); // the b0 volume; the last one takes index 0
    EXPECT_EQ(series->getNumB0Vol(), 0);
    EXPECT_EQ(series->getNumGradientVol(), 2);
    EXPECT_EQ(series->getNumDiffusionMeasures(), 2);
    EXPECT_EQ(series->getUmin(), 30);
    EXPECT_EQ(series->getUmax(), 41);

    CaptureStderr();
    // Two volumes are left, so index 2 is the first invalid one and the count must stay as it is.
    series->removeVolume(2);
    EXPECT_EQ(GetCapturedStderr(), "felnDiffAcquisition::removeVolume -> Volume index 2is out of range!\n");
    EXPECT_EQ(series->getDimensions(3), 2);

    felnDiffAcquisition empty;
    CaptureStderr();
    empty.removeVolume(0);
    EXPECT_EQ(GetCapturedStderr(), "felnDiffAcquisition::removeVolume -> Diffusion volumes not allocated!\n");
}

// Only the overall range is set here, never a per-volume one. The result 5..8 can therefore only
// come from reading the voxels of {5, 6} and {7, 8}.
TEST(felnDiffAcquisition, RemoveVolumeMeasuresVolumesWithoutRecordedRange)
{
    auto series = makeSeries({{5, 6}, {1, 900}, {7, 8}});
    series->setUmin(1);
    series->setUmax(900);
    series->removeVolume(1);
    EXPECT_EQ(series->getUmin(), 5);
    EXPECT_EQ(series->getUmax(), 8);
}

// Nine volumes but 1 + 6 = 7 measures: the number of entries follows the two counters, not the
// fourth dimension. Directions are laid out as x, y, z per measure, so measure k starts at 3 * k.
TEST(felnDiffAcquisition, ArraysCoverTheDiffusionMeasuresOnly)
{
    auto series = makeSeries({{0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}});
    series->setNumB0Vol(1);
    series->setNumGradientVol(6);
    for (uint16_t v = 0; v < 9; ++v)
        series->setGradientOrientation(v, float(v), 1.0f, -1.0f);
    // Both getters return arrays that the caller must release with delete[].
    std::unique_ptr<float[]> bvalues(series->getBValues());
    std::unique_ptr<float[]> directions(series->getGradientOrientations());
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(bvalues[k], float(k * 100));
        EXPECT_EQ(directions[3 * k], float(k));
        EXPECT_EQ(directions[3 * k + 2], -1.0f);
    }
}

TEST(felnDiffAcquisition, SingleAcquisitionSharesTheVolumeBuffer)
{
    auto series = makeSeries({{1, 2}, {3, 4}, {5, 6}});
    series->m_path = "/data/dwi.nii";
    series->setPatientID("P-17");
    series->setDirCos(2, 2, -1.0);
    series->setPixelSpacing(1, 2.5);
    series->findMinMaxValues();
    {
        // The caller owns the returned object but not its voxels. The inner scope destroys it so
        // that the read after the scope can show the series buffer still in place.
        std::unique_ptr<felnAcquisition> single(series->getSingleAcquisition(2));
        EXPECT_EQ(single->m_type, MRI_T1_T2_ACQUISITION);
        EXPECT_EQ(single->m_id, series->m_id);
        EXPECT_EQ(single->getImageBuffer(), series->getImageBuffer(2));
        // The range is that of volume 2 alone, 5..6, and not the 1..6 of the series.
        EXPECT_EQ(single->getRawUmin(), 5);
        EXPECT_EQ(single->getRawUmax(), 6);
        EXPECT_EQ(single->getPatientID(), "P-17");
        EXPECT_EQ(single->m_path, "/data/dwi.nii");
        EXPECT_EQ(single->getDirCos(2, 2), -1.0);
        EXPECT_EQ(single->getPixelSpacing(1), 2.5);
        EXPECT_EQ(single->getDimensions(0), 2);
    }
    // The single acquisition borrowed the buffer: it is still the series' own.
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(series->getImageBuffer(2))[1], 6);
}

// The map's slope and intercept are the single-precision values the
// acquisition records as its rescale, so that the words are placed by the map
// that is recorded; a step too small for single precision (double data) stays
// as it is. Values from numpy (float32 of the step, then of lowest - first
// level x that slope); without the rounding every slope below and the
// intercepts of the second, fourth and fifth maps differ.
TEST(felnLevelMap, SlopeAndInterceptAreSinglePrecisionValues)
{
    struct Case
    {
        double lowest, highest;
        bool wholeNumbers, reserveLowest;
        double slope, intercept;
    };
    // In the first row the step is 1/65535, or 2^-16 times (1 + 2^-16 + 2^-32 + ...); single
    // precision keeps the first two terms, hence 0x1.0001p-16. Reserving the lowest level leaves
    // 65534 steps and starts at level 1: -3..200000 gives 200003/65534, about 3.0519, and an
    // intercept of -3 - 3.0519 = -6.0519.
    const Case cases[] = {
        {0.0, 1.0, false, false, 0x1.0001p-16, 0.0},
        {0.1, 2.7, false, true, 0x1.4ccf66p-15, 0x1.997p-4},
        {-1000.5, 70000.25, false, false, 0x1.1559d6p+0, -0x1.f44p+9},
        // Whole numbers over more than 65536 levels, one reserved.
        {-3.0, 200000.0, true, true, 0x1.86a48ep+1, -0x1.835248p+2},
        {0.001, 0.001000001, false, false, 0x1.12e1d2p-46, 0x1.0624dep-10},
        // Below the smallest float: the step of the double data itself.
        {0.0, 1e-300, false, false, 0x1.56e35312e2487p-1013, 0.0},
    };
    for (const Case& c : cases)
    {
        const felnLevelMap map = felnLevelMap::of(c.lowest, c.highest, c.wholeNumbers, c.reserveLowest);
        // Equality is exact on purpose, since the rounding itself is tested; hexfloat shows a
        // difference in the last bits that decimals would hide.
        EXPECT_EQ(map.slope, c.slope) << c.lowest << " to " << c.highest << ": " << std::hexfloat << map.slope;
        EXPECT_EQ(map.intercept, c.intercept)
            << c.lowest << " to " << c.highest << ": " << std::hexfloat << map.intercept;
    }
}
