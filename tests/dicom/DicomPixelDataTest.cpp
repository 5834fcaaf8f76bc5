// Pixel data of single files: masks, signs, rescales, shifts and refusals.

#include "DicomTestSupport.h"

#include <algorithm>

using namespace feln_test;

namespace
{
// Reads the buffer as 16-bit words in voxel order. They are widened to int32_t so that a
// full-scale word compares as 65535 and not as -1.
std::vector<int32_t> storedWords(const felnAcquisition& volume)
{
    std::vector<int32_t> words(volume.getImageBufferLength() / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = wordAt(volume, i);
    return words;
}
} // namespace

TEST(DicomPixelData, SignedCtFileIsShiftedByItsMinimum)
{
    // 4 x 3 voxels from -1024 in steps of 372: the last is 3068.
    DicomSlice slice;
    // The windows move with the voxels: the minimum -1024 is subtracted from each centre, so 40
    // becomes 1064 and 400 becomes 1424. The widths stay, as a shift does not change a distance.
    slice.ramp(-1024, 372).set(0x00281050, "40\\400").set(0x00281051, "400\\2000");
    const auto file = freshFolder("signedct") / "ct.dcm";
    writeDicom(file, slice);
    const auto volume = importVolume(file);
    EXPECT_EQ(volume->getDimensions(0), 4);
    EXPECT_EQ(volume->getDimensions(1), 3);
    EXPECT_EQ(volume->getDimensions(2), 1);
    EXPECT_EQ(volume->getImageBufferLength(), 24u);
    EXPECT_EQ(volume->getRawUmin(), -1024);
    EXPECT_EQ(volume->getRawUmax(), 3068);
    // The raw range keeps the file's own values, while getUmax describes the shifted words: 3068 +
    // 1024 = 4092.
    EXPECT_EQ(volume->getUmax(), 4092);
    const auto words = storedWords(*volume);
    for (std::size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(words[i], int32_t(372 * i)) << i;
    EXPECT_EQ(volume->getVOILUTWindowCenter(), (std::vector<int32_t>{1064, 1424}));
    EXPECT_EQ(volume->getVOILUTWindowWidth(), (std::vector<int32_t>{400, 2000}));
}

TEST(DicomPixelData, CtWindowsInHounsfieldUnitsAreBroughtToStoredValues)
{
    // CT voxels hold the stored values, not value x slope + intercept; its
    // windows are given in the rescaled units and must be taken back.
    struct Case
    {
        const char* name;
        uint16_t pixelRepresentation;
        int64_t first;
        const char* slope;
        const char* intercept;
        int32_t centre, width;
    };
    // A centre is taken back as (centre - intercept) / slope, then moved by the voxel shift. Slope
    // 2 gives (40 + 1024) / 2 = 532 and a width of 400 / 2 = 200. In the last case the rescale
    // changes nothing, and the 1064 comes from the shift by the minimum alone.
    const Case cases[] = {
        {"unsigned with intercept -1024", 0, 0, "1", "-1024", 1064, 400},
        {"slope 2, intercept -1024", 0, 0, "2", "-1024", 532, 200},
        {"signed, no intercept, minimum -1024", 1, -1024, "1", "0", 1064, 400},
    };
    const auto folder = freshFolder("ctwindow");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DicomSlice slice;
        slice.pixelRepresentation = c.pixelRepresentation;
        // The unsigned ramps start at 0, so no voxel shift mixes with the rescale in the first two
        // cases; the signed one starts at -1024 to bring the shift in.
        slice.ramp(c.first, 100);
        slice.set(0x00281053, c.slope).set(0x00281052, c.intercept).set(0x00281050, "40").set(0x00281051, "400");
        writeDicom(folder / "ct.dcm", slice);
        const auto volume = importVolume(folder / "ct.dcm");
        EXPECT_EQ(volume->getVOILUTWindowCenter(), (std::vector<int32_t>{c.centre}));
        EXPECT_EQ(volume->getVOILUTWindowWidth(), (std::vector<int32_t>{c.width}));
    }
}

// CT keeps stored values and only shifts them when the minimum is negative. MR and PET apply slope
// and intercept first, so their raw range is in rescaled units unless the values had to be spread
// over the 16-bit range.
TEST(DicomPixelData, StoredValueConversionTable)
{
    // The stored values are written with whatever bits they carry, including those above
    // bitsStored. The expected slope is the one the volume reports after the import, which can
    // differ from the file's.
    struct Case
    {
        const char* name;
        std::string modality;
        uint16_t bitsAllocated, bitsStored, pixelRepresentation;
        std::vector<int64_t> stored;
        std::string slope, intercept;
        std::vector<int32_t> expectedWords;
        int32_t rawMinimum, rawMaximum;
        float expectedSlope;
    };
    // Signed 12 bits: 0xFFFF, 0x07FF and 0x0800 mean -1, 2047 and -2048, and adding 2048 gives
    // 2047, 4095 and 0. Fractional PET: the real values are 8, 13.5 and 53, a range of 45, so the
    // middle one lands on 5.5 / 45 x 65535 = 8009.8, rounded to 8010. Signed 8 bits: 0xFB is -5,
    // so the words move up by 5. MRI in 8 bits: 5 x 2 - 20 = -10 and 200 x 2 - 20 = 380, shifted
    // to 0 and 390.
    const Case cases[] = {
        {"unsigned 12 bits clears the top nibble", "CT", 16, 12, 0, {0xF123, 0x0005}, "1", "0", {0x123, 5}, 5, 0x123, 1},
        {"signed 12 bits is sign-extended", "CT", 16, 12, 1, {0xFFFF, 0x07FF, 0x0800}, "1", "0",
         {2047, 4095, 0}, -2048, 2047, 1},
        {"signed CT with minimum 0 is stored as is", "CT", 16, 16, 1, {0, 7, 3000}, "1", "-1024", {0, 7, 3000}, 0,
         3000, 1},
        {"CT keeps rescale values without applying them", "CT", 16, 16, 0, {10, 20}, "2", "-5", {10, 20}, 10, 20, 2},
        {"PET applies its slope: whole real values are kept with slope 1", "PT", 16, 16, 0, {10, 21, 100}, "2", "3",
         {23, 45, 203}, 23, 203, 1},
        {"PET with a fractional slope spreads the values over every level", "PT", 16, 16, 0, {10, 21, 100}, "0.5", "3",
         {0, 8010, 65535}, 0, 65535, float(45.0 / 65535)},
        {"MRI with a negative intercept", "MR", 16, 16, 0, {0, 500, 1000}, "1", "-100", {0, 500, 1000}, -100, 900, 1},
        {"unsigned 8-bit CT is widened to its stored values", "CT", 8, 8, 0, {5, 200, 17, 3}, "1", "-10",
         {5, 200, 17, 3}, 3, 200, 1},
        {"signed 8-bit CT below 0 is shifted", "CT", 8, 8, 1, {0xFB, 0x64, 0x00}, "1", "0", {0, 105, 5}, -5, 100, 1},
        {"unsigned 8-bit MRI is rescaled, then shifted", "MR", 8, 8, 0, {5, 200}, "2", "-20", {0, 390}, -10, 380, 1},
    };
    const auto folder = freshFolder("conversion");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DicomSlice slice;
        // One row as long as the list keeps the image size equal to the number of values; a
        // shorter Pixel Data would be refused before any conversion.
        slice.columns = static_cast<uint16_t>(c.stored.size());
        slice.rows = 1;
        slice.bitsAllocated = c.bitsAllocated;
        slice.bitsStored = c.bitsStored;
        slice.pixelRepresentation = c.pixelRepresentation;
        slice.values = c.stored;
        slice.set(0x00080060, c.modality).set(0x00281053, c.slope).set(0x00281052, c.intercept);
        writeDicom(folder / "slice.dcm", slice);
        const auto volume = importVolume(folder / "slice.dcm");
        EXPECT_EQ(volume->getRawUmin(), c.rawMinimum);
        EXPECT_EQ(volume->getRawUmax(), c.rawMaximum);
        EXPECT_FLOAT_EQ(volume->getRescaleSlope(), c.expectedSlope);
        // 8-bit files are widened too, so storedWords can read every case as 16-bit words.
        EXPECT_EQ(volume->getBitsAllocated(), 16);
        EXPECT_EQ(storedWords(*volume), c.expectedWords);
    }
}

// With slope 2 the largest real value is 80000, more than a 16-bit word holds. The range 200 to
// 80000 is mapped onto 0 to 65535, and the new slope and intercept lead back to the real values.
TEST(DicomPixelData, MriValuesBeyond16BitsAreMappedNotClamped)
{
    DicomSlice slice;
    slice.columns = 4;
    slice.rows = 1;
    slice.pixelRepresentation = 0;
    slice.values = {40000, 39999, 100, 20000};
    slice.set(0x00080060, "MR").set(0x00281053, "2").set(0x00281052, "0").set(0x00281050, "40000")
        .set(0x00281051, "20000");
    const auto file = freshFolder("beyond16") / "mr.dcm";
    writeDicom(file, slice);
    testing::internal::CaptureStderr();
    const auto volume = importVolume(file);
    // Nothing is clamped or below 0 here, so no notice may be printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Real values 200 to 80000 on every level: 80000 and 79998 stay apart.
    EXPECT_EQ(storedWords(*volume), (std::vector<int32_t>{65535, 65533, 0, 32685}));
    // After such a map the raw range is that of the words, not of the real values; those need the
    // volume's slope and intercept.
    EXPECT_EQ(volume->getRawUmin(), 0);
    EXPECT_EQ(volume->getRawUmax(), 65535);
    const double slope = volume->getRescaleSlope();
    EXPECT_NEAR(slope, 79800.0 / 65535, 1e-6);
    EXPECT_FLOAT_EQ(volume->getRescaleIntercept(), 200.0f);
    const double reals[] = {80000, 79998, 200, 40000};
    // Rounding to a whole level can move a value by at most half a level, about 0.61 here.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(wordAt(*volume, i) * slope + volume->getRescaleIntercept(), reals[i], slope / 2) << i;
    // The window follows the map.
    EXPECT_EQ(volume->getVOILUTWindowCenter(), (std::vector<int32_t>{32685}));
    // The width is divided by the new slope: 20000 / 1.2177 is 16424.8, of which the whole part is
    // kept. The centre also loses the intercept first: (40000 - 200) / 1.2177 gives 32685.
    EXPECT_EQ(volume->getVOILUTWindowWidth(), (std::vector<int32_t>{16424}));
}

TEST(DicomPixelData, MriValuesBelowZeroAreReportedWithOneLine)
{
    DicomSlice slice;
    slice.columns = 4;
    slice.rows = 1;
    slice.pixelRepresentation = 0;
    // The intercept turns these into -100, -50, -1 and 0, so three values count as below 0 and the
    // zero does not. Shifting by the minimum brings back the same numbers as stored.
    slice.values = {0, 50, 99, 100};
    slice.set(0x00080060, "MR").set(0x00281053, "1").set(0x00281052, "-100");
    const auto file = freshFolder("belowzero") / "mr.dcm";
    writeDicom(file, slice);
    testing::internal::CaptureStderr();
    const auto volume = importVolume(file);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "felnMRIDicomProcessor::processPixelData -> menor que o limite: 3 voxel values are below 0; the "
                      "volume holds them shifted by its minimum.\n");
    EXPECT_EQ(storedWords(*volume), (std::vector<int32_t>{0, 50, 99, 100}));
    EXPECT_EQ(volume->getRawUmin(), -100);

    // CT voxels below 0 are its usual values: no line.
    slice.set(0x00080060, "CT").set(0x00281052, "0");
    // The slice is reused, so its modality, intercept, sign and values must all be replaced; the
    // slope stays 1.
    slice.pixelRepresentation = 1;
    slice.values = {-1024, 0, 5, 6};
    writeDicom(file, slice);
    testing::internal::CaptureStderr();
    importVolume(file);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Each processor refuses 32-bit voxels under its own name, and the MR one also names a different
// operation. Three samples per pixel are refused even at 16 bits.
TEST(DicomPixelData, UnsupportedPixelDataNamesTheProcessor)
{
    const auto folder = freshFolder("unsupported");
    struct Case
    {
        std::string modality;
        uint16_t bitsAllocated;
        uint16_t samples;
        std::string message;
    };
    const Case cases[] = {
        {"CT", 32, 1, "felnCTDicomProcessor::processFile -> Can't process Pixel Data!"},
        {"PT", 32, 1, "felnPETDicomProcessor::processFile -> Can't process Pixel Data!"},
        {"MR", 32, 1, "felnMRIDicomProcessor::processDicomFile -> Can't process Pixel Data!"},
        {"CT", 16, 3, "felnCTDicomProcessor::processFile -> Can't process Pixel Data!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        DicomSlice slice;
        slice.bitsAllocated = c.bitsAllocated;
        slice.bitsStored = c.bitsAllocated;
        slice.samplesPerPixel = c.samples;
        // The colour case also needs a matching photometric interpretation and planar
        // configuration, so that the file is a consistent RGB image and is refused for its samples
        // alone.
        if (c.samples == 3)
            slice.set(0x00280004, "RGB").set(0x00280006, "0");
        // The values fill the whole image, 12 for one sample and 36 for three. Otherwise the
        // reader's size check would refuse the file before a processor saw it.
        slice.values.assign(std::size_t(slice.columns) * slice.rows * c.samples, 1);
        slice.set(0x00080060, c.modality);
        writeDicom(folder / "slice.dcm", slice);
        testing::internal::CaptureStderr();
        EXPECT_EQ(importError(folder / "slice.dcm"), c.message);
        testing::internal::GetCapturedStderr();
    }
}

TEST(DicomPixelData, TruncatedPixelDataIsRefused)
{
    DicomSlice slice;
    slice.values = {1, 2, 3, 4}; // 4 of the 12 voxels
    const auto file = freshFolder("truncated") / "ct.dcm";
    writeDicom(file, slice);
    // Refused from its header, before any buffer of the image's size is made.
    testing::internal::CaptureStderr();
    // The refusal comes from the reader and not from a processor: 4 values of 2 bytes are 8 bytes,
    // against 4 x 3 x 2 = 24.
    EXPECT_EQ(importError(file), "felnDicomReader::importDicomImage -> Failed to read: " + file.string() +
                                     " (its Pixel Data hold 8 bytes, its image needs 24)");
    testing::internal::GetCapturedStderr();
}

TEST(DicomPixelData, MissingSeriesInstanceUidNamesTheProcessor)
{
    const std::pair<std::string, std::string> cases[] = {
        {"CT", "felnCTDicomProcessor::processFile -> Series Instance UID attribute not found!"},
        {"PT", "felnPETDicomProcessor::processFile -> Series Instance UID attribute not found!"},
        {"MR", "felnMRIDicomProcessor::processDicomFile -> Series Instance UID attribute not found!"},
    };
    const auto folder = freshFolder("nouid");
    for (const auto& [modality, message] : cases)
    {
        // The ramp gives the file complete pixel data, so the missing Series Instance UID is the
        // only reason left to refuse it.
        writeDicom(folder / "slice.dcm", DicomSlice().set(0x00080060, modality).remove(0x0020000E).ramp(0));
        EXPECT_EQ(importError(folder / "slice.dcm"), message);
    }
}

// Turning the axes must move voxels, direction cosines and origin together. If one were left
// behind, the volume would be mirrored or misplaced in the patient, so all three are checked for
// each modality.
TEST(DicomPixelData, SingleFilesOfEveryModalityAreReorientedWithTheirOrigin)
{
    // Rows run toward the patient's right and columns toward anterior: both voxel
    // axes are reversed, and the first voxel becomes the old last corner.
    const auto folder = freshFolder("reorient");
    for (const std::string modality : {"CT", "MR", "PT"})
    {
        SCOPED_TRACE(modality);
        DicomSlice slice;
        slice.ramp(0).set(0x00080060, modality).set(0x00200037, "-1\\0\\0\\0\\-1\\0").set(0x00200032, "10\\20\\30")
            .set(0x00280030, "2\\0.5");
        writeDicom(folder / "slice.dcm", slice);
        const auto volume = importVolume(folder / "slice.dcm");
        EXPECT_DOUBLE_EQ(volume->getDirCos(0, 0), 1.0);
        EXPECT_DOUBLE_EQ(volume->getDirCos(1, 1), 1.0);
        // Pixel Spacing lists the distance between rows first, then between columns, so x uses 0.5
        // and y uses 2. The old last corner is 3 columns and 2 rows away against the axes: 10 -
        // 1.5 = 8.5 and 20 - 4 = 16. Both axes flip, so the slice normal and z stay as they were.
        EXPECT_DOUBLE_EQ(volume->getOrigin(0), 10.0 - 3 * 0.5);
        EXPECT_DOUBLE_EQ(volume->getOrigin(1), 20.0 - 2 * 2.0);
        EXPECT_DOUBLE_EQ(volume->getOrigin(2), 30.0);
        // Stored value 11 (x 3, y 2) is now the first voxel.
        EXPECT_EQ(wordAt(*volume, 0), 11);
        // The ramp starts at 0, so no shift applies and each word still equals its stored value.
        // The old first voxel must now be the last of the 12.
        EXPECT_EQ(wordAt(*volume, 11), 0);
    }
}
