/*
 * Tests a NIfTI volume loader end to end. A test fills in header fields, writes header and voxels
 * to a scratch folder and passes the path to load(), which runs the loader with both output
 * streams captured. An accepted file gives an acquisition whose 16-bit voxels, rescale and
 * geometry are compared with numbers worked out from the header; a refused file gives a null one,
 * and the printed text is compared instead. Expected voxels are stored levels, so the real value
 * is level * slope + intercept. They are read after the loader has reordered the axes, so a
 * flipped axis shows up as voxels in other places.
 */
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoader3DAcquisition.h"
#include "tests/acquisitions/LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace feln_test;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Result of one load() call. A null acquisition means the loader refused the file; out and err
// then still hold what it printed.
struct Loaded
{
    std::unique_ptr<felnAcquisition> acquisition;
    std::string out;
    std::string err;
};

// Both captures are fetched before the first expectation runs, so a failure message from here is
// not swallowed into the captured text. The loader's raw pointer passes to the unique_ptr, which
// deletes it when the Loaded goes out of scope.
Loaded load(const std::string& path)
{
    CaptureStdout();
    CaptureStderr();
    felnAcquisitionAbstract* result = NiftiFileLoader3DAcquisition().loadImage(path);
    Loaded loaded;
    loaded.err = GetCapturedStderr();
    loaded.out = GetCapturedStdout();
    if (result) {
        // The class name is compared because the static_cast below does no run-time check of its
        // own.
        EXPECT_EQ(result->getAcquisitionClassName(), "felnAcquisition");
        loaded.acquisition.reset(static_cast<felnAcquisition*>(result));
    }
    return loaded;
}

// Reads the byte buffer as 16-bit levels, so i counts voxels, not bytes. Nothing checks the range:
// i has to stay below getImageBufferLength() / 2.
uint16_t storedAt(const felnAcquisition& acquisition, std::size_t i)
{
    return reinterpret_cast<const uint16_t*>(acquisition.getImageBuffer())[i];
}

// In a NIfTI header dim[0] is the number of axes and the sizes follow from dim[1], so this is a
// 3-D volume of 4 x 3 x 2 = 24 voxels, matching kCount.
const int16_t kDims[8] = {3, 4, 3, 2, 1, 1, 1, 1};
constexpr std::size_t kCount = 4 * 3 * 2;

// Writes a 4 x 3 x 2 volume of `values` as element type T.
template <typename T>
void writeVolume(const std::string& path, NiftiHeaderFields fields, int16_t datatype, const std::vector<double>& values)
{
    // fields is a by-value copy, so filling in the size and type here leaves the caller's header
    // as it was.
    std::copy(kDims, kDims + 8, fields.dim);
    fields.datatype = datatype;
    // bitpix has to agree with the element type: 8 * 2 = 16 for int16_t, 8 * 8 = 64 for double.
    fields.bitpix = int16_t(8 * sizeof(T));
    std::vector<T> voxels(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        voxels[i] = T(values[i]);
    writeNifti(path, fields, voxels);
}

// One element type under test. The std::function members hide the template argument of
// writeVolume, so cases of different element types fit in one array.
struct DatatypeCase
{
    int16_t datatype;
    // Has to grow with the index: the test takes value(0) as the minimum and the last voxel as the
    // maximum.
    std::function<double(std::size_t)> value;
    std::function<void(const std::string&, const NiftiHeaderFields&, const std::vector<double>&)> write;
};

} // namespace

// Runs 7 element types x 2 byte orders x 2 file forms = 28 loads through one set of expectations.
// The acquisition has to look the same whatever the file's own layout was.
TEST(NiftiFileLoader3DAcquisition, EveryDatatypeLoadsInBothByteOrdersAndBothFileForms)
{
    // The ranges over i = 0..23 stay inside their element types, so writing loses nothing: signed
    // char runs from -50 to 65, unsigned char from 0 to 230. The uint16_t values reach 46007,
    // beyond int16_t, so reading them as signed would show.
    const DatatypeCase cases[] = {
        {2, [](std::size_t i) { return double(i * 10); },
         [](auto& p, auto& s, auto& v) { writeVolume<unsigned char>(p, s, 2, v); }},
        {256, [](std::size_t i) { return double(i) * 5 - 50; }, // signed: keeps its sign
         [](auto& p, auto& s, auto& v) { writeVolume<signed char>(p, s, 256, v); }},
        {4, [](std::size_t i) { return double(i) * 100 - 1024; },
         [](auto& p, auto& s, auto& v) { writeVolume<int16_t>(p, s, 4, v); }},
        {512, [](std::size_t i) { return double(i) * 2000 + 7; },
         [](auto& p, auto& s, auto& v) { writeVolume<uint16_t>(p, s, 512, v); }},
        {8, [](std::size_t i) { return double(i) * 1000 - 5000; },
         [](auto& p, auto& s, auto& v) { writeVolume<int32_t>(p, s, 8, v); }},
        {16, [](std::size_t i) { return double(i) * 3 - 7; },
         [](auto& p, auto& s, auto& v) { writeVolume<float>(p, s, 16, v); }},
        {64, [](std::size_t i) { return double(i) * 3 - 7; },
         [](auto& p, auto& s, auto& v) { writeVolume<double>(p, s, 64, v); }},
    };
    const std::string folder = scratchFolder();
    for (const DatatypeCase& c : cases)
        for (bool bigEndian : {false, true})
            for (bool pair : {false, true}) {
                SCOPED_TRACE("datatype " + std::to_string(c.datatype) + (bigEndian ? " big-endian" : " little-endian") +
                             (pair ? " .hdr/.img" : " .nii"));
                NiftiHeaderFields fields;
                fields.bigEndian = bigEndian;
                fields.pixdim[1] = 0.5f;
                fields.pixdim[2] = 1.5f;
                fields.pixdim[3] = 3.0f;
                setLPSAligned(fields);
                // Four bytes take in the terminating zero, which belongs to the magic. "ni1" says
                // that the voxels are in a separate .img file.
                if (pair)
                    std::memcpy(fields.magic, "ni1", 4);
                // Type, byte order and extension all go into the name, for example t4b.hdr, so no
                // combination reads a file left by another.
                const std::string path = folder + "t" + std::to_string(c.datatype) + (bigEndian ? "b" : "l") +
                                         (pair ? ".hdr" : ".nii");
                std::vector<double> values(kCount);
                for (std::size_t i = 0; i < kCount; ++i)
                    values[i] = c.value(i);
                c.write(path, fields, values);

                const Loaded loaded = load(path);
                // An ASSERT rather than an EXPECT, because the next line dereferences the pointer.
                // A failure ends the whole test, including the remaining combinations.
                ASSERT_TRUE(loaded.acquisition) << loaded.out;
                const felnAcquisition& a = *loaded.acquisition;
                EXPECT_EQ(a.m_type, MRI_T1_T2_ACQUISITION);
                EXPECT_EQ(a.m_modality, "---");
                EXPECT_EQ(a.m_path, path);
                EXPECT_EQ(a.getDimensions(0), 4);
                EXPECT_EQ(a.getDimensions(1), 3);
                EXPECT_EQ(a.getDimensions(2), 2);
                EXPECT_EQ(a.getPixelSpacing(0), 0.5);
                EXPECT_EQ(a.getPixelSpacing(2), 3.0);
                EXPECT_EQ(a.getBitsAllocated(), 16);
                // Two bytes per voxel whatever the source type: 48 bytes here, even for the double
                // file with its 192 bytes of voxels.
                EXPECT_EQ(a.getImageBufferLength(), 2 * kCount);
                // Whole numbers that fit keep their values, shifted by a
                // negative minimum that the intercept records.
                const double shift = std::min(0.0, c.value(0));
                // For int16_t the minimum is -1024, so shift is -1024, voxel 0 is stored as 0 and
                // voxel 23 (1276) as 2300; adding the intercept gives the value back. For uint16_t
                // the minimum is 7, so shift is 0 and 7 stays 7.
                EXPECT_EQ(a.getRescaleSlope(), 1.0f);
                EXPECT_EQ(a.getRescaleIntercept(), float(shift));
                for (uint16_t r = 0; r < 3; ++r)
                    for (uint16_t col = 0; col < 3; ++col)
                        EXPECT_EQ(a.getDirCos(r, col), r == col ? 1.0 : 0.0);

                for (std::size_t i = 0; i < kCount; ++i)
                    ASSERT_EQ(storedAt(a, i), uint16_t(values[i] - shift)) << "voxel " << i;
                // front() and back() are the extremes because the generators grow with i.
                EXPECT_EQ(a.getRawUmin(), int32_t(values.front() - shift));
                EXPECT_EQ(a.getRawUmax(), int32_t(values.back() - shift));
                EXPECT_NE(loaded.out.find("min original value " + std::to_string(int(shift)) + "\n"),
                          std::string::npos)
                    << loaded.out;
                // The bit-depth line is expected just when the voxels had to be converted, that is
                // for types other than int16_t (4) and uint16_t (512).
                EXPECT_EQ(loaded.out.find("Bits Allocated") != std::string::npos, c.datatype != 4 && c.datatype != 512);
                EXPECT_EQ(loaded.err, "");
            }
}

// Two kinds of case share this loop. Where the values are whole and fit, the exact levels are
// listed and the slope has to be 1; where they don't, the list is empty and the values are checked
// by undoing the rescale.
TEST(NiftiFileLoader3DAcquisition, ValuesAreMappedIntoSixteenBitsWithoutLosingInformation)
{
    struct Case
    {
        const char* name;
        int16_t datatype;
        std::vector<double> values;
        float sclSlope, sclInter, calMin, calMax;
        // Expected stored values, or empty when the volume must be mapped
        // with a recorded rescale (checked through stored * slope + intercept).
        std::vector<uint16_t> stored;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In the first case 5 * 2 + 10 = 20 and -5 gives 0; scaling twice would turn 20 into 50. With
    // -20 as the minimum, 150 is stored as 150 + 20 = 170. When a NaN meets a minimum of 0, the
    // numbers move up by one (0 to 1, 5 to 6) to keep level 0 free, whereas a minimum of 12
    // already leaves it free and needs no shift.
    const std::vector<Case> cases = {
        {"scl 2, 10 applied once", 4, {5, 0, -5, 7}, 2, 10, 0, 0, {20, 10, 0, 24}},
        {"scl_slope 0 ignores scl_inter", 4, {5, 0, 9, 7}, 0, 100, 0, 0, {5, 0, 9, 7}},
        // cal_min and cal_max are a display range: no value changes.
        {"cal 0..100 clips nothing", 4, {150, -20, 50, 100}, 0, 0, 0, 100, {170, 0, 70, 120}},
        {"cal 20..100 clips nothing", 4, {10, 50, 150, 20}, 0, 0, 20, 100, {10, 50, 150, 20}},
        // Not numbers take level 0, below every value.
        {"whole floats: NaN and infinities below the values", 16, {12, nan, inf, -inf}, 0, 0, 0, 0, {12, 0, 0, 0}},
        {"whole floats from 0: NaN below 0", 16, {0, nan, 5, 3}, 0, 0, 0, 0, {1, 0, 6, 4}},
        {"whole numbers past 16 bits are mapped, not clamped or wrapped", 8, {-10, 70000, 0, 5}, 0, 0, 0, 0, {}},
        {"probability map in [0, 1)", 16, {0.0, 0.25, 0.5, 0.999}, 0, 0, 0, 0, {}},
        {"FA map as double", 64, {0.1, 0.9, 0.33, 0.2}, 0, 0, 0, 0, {}},
        {"fractional rescale of integers", 4, {3, 1, 2, 100}, 0.1f, -1, 0, 0, {}},
    };
    const std::string folder = scratchFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NiftiHeaderFields fields;
        setLPSAligned(fields);
        fields.sclSlope = c.sclSlope;
        fields.sclInter = c.sclInter;
        fields.calMin = c.calMin;
        fields.calMax = c.calMax;
        // A single row of four voxels, so the position in values is also the voxel index.
        const int16_t dims[8] = {3, 4, 1, 1, 1, 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        fields.datatype = c.datatype;
        // The cases reuse this one path; each file is loaded before the next case overwrites it.
        const std::string path = folder + "v.nii";
        // The vector's element type has to match the datatype code: 4 is int16, 8 int32, 16 float
        // and 64 double. A case with a further code needs a branch of its own, as it would
        // otherwise be written as doubles.
        if (c.datatype == 4) {
            fields.bitpix = 16;
            std::vector<int16_t> v(c.values.begin(), c.values.end());
            writeNifti(path, fields, v);
        } else if (c.datatype == 8) {
            fields.bitpix = 32;
            std::vector<int32_t> v(c.values.begin(), c.values.end());
            writeNifti(path, fields, v);
        } else if (c.datatype == 16) {
            fields.bitpix = 32;
            std::vector<float> v(c.values.begin(), c.values.end());
            writeNifti(path, fields, v);
        } else {
            fields.bitpix = 64;
            writeNifti(path, fields, c.values);
        }
        const Loaded loaded = load(path);
        ASSERT_TRUE(loaded.acquisition) << loaded.out;
        const felnAcquisition& a = *loaded.acquisition;
        const double slope = a.getRescaleSlope();
        // The real value that the header describes. A slope of 0 means no scaling in NIfTI, so the
        // intercept is dropped too: 5 stays 5 in the case with slope 0 and intercept 100.
        auto realOf = [&](std::size_t i) {
            return c.sclSlope != 0 ? c.values[i] * double(c.sclSlope) + double(c.sclInter) : c.values[i];
        };
        if (!c.stored.empty()) {
            EXPECT_EQ(slope, 1.0);
            for (std::size_t i = 0; i < c.stored.size(); ++i) {
                EXPECT_EQ(storedAt(a, i), c.stored[i]) << "voxel " << i;
                // Voxels that are NaN or infinite have no real value to return to; for them the
                // stored level is the whole check.
                if (std::isfinite(realOf(i)))
                    EXPECT_EQ(storedAt(a, i) + a.getRescaleIntercept(), realOf(i)) << "voxel " << i;
            }
            const bool numbers =
                std::all_of(c.values.begin(), c.values.end(), [](double v) { return std::isfinite(v); });
            // One notice per volume, not per voxel: the case with a NaN and two infinities still
            // expects a single one.
            EXPECT_EQ(a.getLoadNotices().size(), numbers ? 0u : 1u);
            // The checks below expect the range 0 to 65535, which an unscaled volume such as 0 to
            // 24 does not fill.
            continue;
        }
        // Mapped: the full 16-bit range is used and every value comes back
        // within half a step.
        ASSERT_GT(slope, 0.0);
        // The smallest value lands on level 0 and the largest on 65535. For -10 to 70000 that
        // makes a step of 70010 / 65535, about 1.07.
        EXPECT_EQ(a.getRawUmin(), 0);
        EXPECT_EQ(a.getRawUmax(), 65535);
        // Rounding to the nearest level costs at most half a step; the extra 0.01 step and 1e-6
        // leave room for float rounding, for example of 0.999 written as a float.
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_NEAR(storedAt(a, i) * slope + a.getRescaleIntercept(), realOf(i), slope * 0.51 + 1e-6)
                << "voxel " << i;
    }
}

// NIfTI world axes point right, anterior and superior, DICOM's point left, posterior and superior,
// so the signs of x and y change between the two. Diagonal rows of -2, -2, 2 therefore become
// cosines 1, 1, 1 and need no flip, while method 1 with its positive diagonal becomes -1, -1, 1
// and has x and y flipped.
TEST(NiftiFileLoader3DAcquisition, OrientationComesFromSformQuaternionOrPixdim)
{
    struct Case
    {
        const char* name;
        int16_t qformCode, sformCode;
        float quatern[3];
        float pixdim0;
        float srowDiagonal[3];
        float lpsDiagonal[3]; // direction cosines before the reorientation
        // With x and y flipped, new voxel 0 is old voxel (1,1,0), index 1 + 2 = 3, followed by 2.
        // With z flipped as well it is (1,1,1), index 7, followed by 6.
        const char* firstVoxels; // stored values of voxels 0 and 1 after it
    };
    // 2 x 2 x 2 volume, voxel value = linear index.
    const Case cases[] = {
        {"sform (quaternion ignored)", 1, 2, {0, 0, 1}, 1, {-2, -2, 2}, {1, 1, 1}, "0 1"},
        {"quaternion 180 degrees about z", 1, 0, {0, 0, 1}, 1, {0, 0, 0}, {1, 1, 1}, "0 1"},
        {"quaternion identity, qfac -1", 1, 0, {0, 0, 0}, -1, {0, 0, 0}, {-1, -1, -1}, "7 6"},
        {"no codes: method 1, diag(pixdim)", 0, 0, {0, 0, 0}, 1, {0, 0, 0}, {-1, -1, 1}, "3 2"},
        // Negative codes are invalid NIfTI but old writers left them: any sform
        // code but 0 takes the stored rows. Without a valid code the rows a
        // writer left in the header mean nothing: method 1.
        {"negative sform code: the stored rows win over the quaternion", 1, -1, {0, 0, 0}, 1, {-2, -2, 2},
         {1, 1, 1}, "0 1"},
        {"negative qform code, no sform code: method 1", -1, 0, {0, 0, 0}, 1, {-2, -2, 2}, {-1, -1, 1}, "3 2"},
        {"no codes but stored rows: method 1, the rows ignored", 0, 0, {0, 0, 0}, 1, {-2, -2, 2}, {-1, -1, 1},
         "3 2"},
    };
    const std::string folder = scratchFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NiftiHeaderFields fields;
        const int16_t dims[8] = {3, 2, 2, 2, 1, 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        for (int a = 1; a <= 3; ++a)
            fields.pixdim[a] = 2.0f;
        // pixdim[0] is no voxel size but qfac, the sign of the third axis in the quaternion
        // method, hence the loop above starts at 1.
        fields.pixdim[0] = c.pixdim0;
        fields.qformCode = c.qformCode;
        fields.sformCode = c.sformCode;
        std::copy(c.quatern, c.quatern + 3, fields.quatern);
        // Column 3 holds the translation. It never equals r, so it stays 0.
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 4; ++col)
                fields.srow[r][col] = r == col ? c.srowDiagonal[r] : 0.0f;
        writeNifti(folder + "o.nii", fields, std::vector<int16_t>{0, 1, 2, 3, 4, 5, 6, 7});
        const Loaded loaded = load(folder + "o.nii");
        ASSERT_TRUE(loaded.acquisition);
        const felnAcquisition& a = *loaded.acquisition;
        // The cosines are the identity in every case, because the loader has reordered the voxels
        // to make them so. The orientation found in the file is left just in the printed text,
        // which is searched next.
        for (uint16_t r = 0; r < 3; ++r)
            for (uint16_t col = 0; col < 3; ++col)
                EXPECT_EQ(a.getDirCos(r, col), r == col ? 1.0 : 0.0);
        // The int conversion gives "-1"; to_string on the float would give "-1.000000" and not
        // match.
        const std::string lps = std::string("dicom LPS coordinate system\n") + "x: " +
                                std::to_string(int(c.lpsDiagonal[0])) + " 0 0\n";
        EXPECT_NE(loaded.out.find(lps), std::string::npos) << loaded.out;
        EXPECT_EQ(std::to_string(storedAt(a, 0)) + " " + std::to_string(storedAt(a, 1)), c.firstVoxels);
    }
}

// A column of three slices stored from head to foot. Turning it round has to move the origin along
// with the voxels, or the volume would end up at the wrong height.
TEST(NiftiFileLoader3DAcquisition, SuperiorToInferiorVolumeIsTurnedUpright)
{
    NiftiHeaderFields fields;
    const int16_t dims[8] = {3, 1, 1, 3, 1, 1, 1, 1};
    std::copy(dims, dims + 8, fields.dim);
    fields.pixdim[3] = 4.0f;
    // The -1 entries for x and y become +1 in DICOM axes, so z is the one axis left to turn.
    const float rows[3][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -4, 0}};
    std::memcpy(fields.srow, rows, sizeof rows);
    const std::string folder = scratchFolder();
    writeNifti(folder + "si.nii", fields, std::vector<int16_t>{10, 20, 30});
    const Loaded loaded = load(folder + "si.nii");
    ASSERT_TRUE(loaded.acquisition);
    const felnAcquisition& a = *loaded.acquisition;
    EXPECT_EQ(a.getDirCos(2, 2), 1.0);
    EXPECT_EQ(storedAt(a, 0), 30);
    EXPECT_EQ(storedAt(a, 2), 10);
    // The new first voxel is the old last slice, 2 x 4 mm below the old first.
    EXPECT_DOUBLE_EQ(a.getOrigin(2), -8.0);
}

// Compares the complete output, not a part of it, so an additional line fails a case as much as a
// missing one.
TEST(NiftiFileLoader3DAcquisition, RefusalsNameTheirReason)
{
    const std::string folder = scratchFolder();
    // Printed before the file is examined, so it also precedes the silent refusals, where nothing
    // follows it.
    const std::string loadLine = "NiftiFileLoader3DAcquisition::loadImage -->> Load file ";
    struct Case
    {
        const char* name;
        // Run inside the loop, so a case's file is written just before it is loaded.
        std::function<std::string()> make; // returns the path to load
        std::string message;               // expected output after the first line; "" = silent refusal
    };
    // Writes a 2 x 2 x 2 volume of int16_t ones. edit runs after the defaults and changes the
    // header alone, so header and data can be made to disagree: voxels = 7 writes 14 bytes where
    // the dimensions ask for 8 * 2 = 16.
    auto volume = [&](const std::string& name, const std::function<void(NiftiHeaderFields&)>& edit, std::size_t voxels = 8) {
        NiftiHeaderFields fields;
        const int16_t dims[8] = {3, 2, 2, 2, 1, 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        edit(fields);
        writeNifti(folder + name, fields, std::vector<int16_t>(voxels, 1));
        return folder + name;
    };
    const std::vector<Case> cases = {
        {"missing file", [&] { return folder + "absent.nii"; },
         "NiftiFileLoader3DAcquisition::loadImage -->> Load file failed\n"},
        {"wrong header size", [&] {
             // 400 bytes exceed the 348 of a NIfTI-1 header, so the file is long enough and the
             // refusal comes from its content. Four equal bytes also read the same in both byte
             // orders, so swapping does not help.
             writeFile(folder + "junk.nii", std::vector<unsigned char>(400, 7));
             return folder + "junk.nii";
         }, "NiftiFileLoader3DAcquisition::loadImage -->> Load file failed\n"},
        {"gzip-compressed", [&] {
             std::vector<unsigned char> gz(400, 0);
             // The gzip signature and the deflate method byte; the rest stays zero, so this is not
             // a complete gzip stream.
             gz[0] = 0x1f, gz[1] = 0x8b, gz[2] = 8;
             writeFile(folder + "c.nii.gz", gz);
             return folder + "c.nii.gz";
         }, "NiftiFileLoader3DAcquisition::loadImage -->> Load file failed\n"},
        {"truncated header", [&] {
             std::vector<unsigned char> header = nifti1Header(NiftiHeaderFields());
             // Cuts the header short of its 348 bytes.
             header.resize(200);
             writeFile(folder + "th.nii", header);
             return folder + "th.nii";
         }, "NiftiFileLoader3DAcquisition::loadImage -->> Load file failed\n"},
        {"image file missing", [&] {
             NiftiHeaderFields fields;
             // The magic announces a separate image file, and none is written, whatever the .nii
             // name suggests.
             std::memcpy(fields.magic, "ni1", 4);
             writeFile(folder + "lonely.nii", nifti1Header(fields));
             return folder + "lonely.nii";
         }, "NiftiFileLoader3DAcquisition::loadImage -->> Load file failed\n"},
        {"4-D", [&] { return volume("four.nii", [](NiftiHeaderFields& s) { s.dim[0] = 4; }); }, ""},
        {"2-D", [&] { return volume("two.nii", [](NiftiHeaderFields& s) { s.dim[0] = 2; }); }, ""},
        {"NIfTI-2", [&] {
             NiftiHeaderFields fields;
             const int16_t dims[8] = {3, 2, 2, 2, 1, 1, 1, 1};
             std::copy(dims, dims + 8, fields.dim);
             writeNifti2(folder + "n2.nii", fields, std::vector<int16_t>(8, 1));
             return folder + "n2.nii";
         }, ""},
        {"RGB", [&] { return volume("rgb.nii", [](NiftiHeaderFields& s) { s.datatype = 128; }); },
         "NiftiFileLoader3DAcquisition::loadImage -->> Unable to handle datatype = 128!\n"},
        {"dimension 0", [&] { return volume("d0.nii", [](NiftiHeaderFields& s) { s.dim[2] = 0; }); },
         "NiftiFileLoader3DAcquisition::loadImage -->> Unable to handle dimensions (2,0,2)!\n"},
        {"negative dimension", [&] { return volume("dn.nii", [](NiftiHeaderFields& s) { s.dim[1] = -3; }); },
         "NiftiFileLoader3DAcquisition::loadImage -->> Unable to handle dimensions (-3,2,2)!\n"},
        {"absurd dimensions", [&] {
             // 32767 is the largest int16_t. The product is about 3.5e13 voxels, and the refusal
             // has to name the dimensions rather than the missing bytes.
             return volume("big.nii", [](NiftiHeaderFields& s) { s.dim[1] = s.dim[2] = s.dim[3] = 32767; });
         }, "NiftiFileLoader3DAcquisition::loadImage -->> Unable to handle dimensions (32767,32767,32767)!\n"},
        {"zero voxel size", [&] { return volume("p0.nii", [](NiftiHeaderFields& s) { s.pixdim[2] = 0; }); },
         "NiftiFileLoader3DAcquisition::loadImage -->> Invalid voxel size pixdim[2] = 0!\n"},
        {"negative voxel size", [&] { return volume("pn.nii", [](NiftiHeaderFields& s) { s.pixdim[3] = -1.5f; }); },
         "NiftiFileLoader3DAcquisition::loadImage -->> Invalid voxel size pixdim[3] = -1.5!\n"},
        {"voxel size beyond any scanner", [&] { return volume("pbig.nii", [](NiftiHeaderFields& s) { s.pixdim[1] = 1e30f; }); },
         "NiftiFileLoader3DAcquisition::loadImage -->> Invalid voxel size pixdim[1] = 1e+30: no scanner gives voxels "
         "outside 1e-06 to 1e+06 mm!\n"},
        {"voxel size below any scanner", [&] { return volume("ptiny.nii", [](NiftiHeaderFields& s) { s.pixdim[3] = 1e-30f; }); },
         "NiftiFileLoader3DAcquisition::loadImage -->> Invalid voxel size pixdim[3] = 1e-30: no scanner gives voxels "
         "outside 1e-06 to 1e+06 mm!\n"},
        {"sform that is not a number", [&] {
             return volume("snan.nii", [](NiftiHeaderFields& s) { s.srow[1][1] = std::nanf(""); });
         }, "NiftiFileLoader3DAcquisition::loadImage -->> The orientation of the voxel axes (sform) is not a number!\n"},
        {"all-zero sform", [&] {
             return volume("szero.nii", [](NiftiHeaderFields& s) {
                 for (auto& row : s.srow)
                     std::fill(row, row + 4, 0.0f);
             });
         }, "NiftiFileLoader3DAcquisition::loadImage -->> The orientation of the voxel axes (sform) is degenerate: all "
            "zero, or two axes along one line or three in one plane!\n"},
        {"sform with two axes along one line", [&] {
             // The columns of srow are the voxel axes. This moves the second one from y to x, onto
             // the line of the first.
             return volume("sline.nii", [](NiftiHeaderFields& s) { s.srow[0][1] = 1, s.srow[1][1] = 0; });
         }, "NiftiFileLoader3DAcquisition::loadImage -->> The orientation of the voxel axes (sform) is degenerate: all "
            "zero, or two axes along one line or three in one plane!\n"},
        {"quaternion that is not a number", [&] {
             return volume("qnan.nii", [](NiftiHeaderFields& s) {
                 // The sform takes precedence, so its code has to be 0 for the quaternion to be
                 // looked at.
                 s.sformCode = 0, s.qformCode = 1, s.quatern[0] = std::nanf("");
             });
         }, "NiftiFileLoader3DAcquisition::loadImage -->> The orientation of the voxel axes (qform) is not a number!\n"},
        {"fewer voxel bytes than the dimensions need", [&] { return volume("short.nii", [](NiftiHeaderFields&) {}, 7); },
         "NiftiFileLoader3DAcquisition::extract3DImage -->> The file " + folder +
             "short.nii holds 14 bytes of voxels, 16 needed!\n"},
        {"vox_offset beyond the file", [&] {
             NiftiHeaderFields fields;
             // Points a million bytes in, while the file below ends at 360.
             fields.voxOffset = 1e6f;
             std::vector<unsigned char> bytes = nifti1Header(fields);
             bytes.resize(360, 0);
             writeFile(folder + "off.nii", bytes);
             return folder + "off.nii";
         },
         "NiftiFileLoader3DAcquisition::loadImage -->> Load file failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make();
        const Loaded loaded = load(path);
        EXPECT_FALSE(loaded.acquisition);
        // The path is part of the expected text, so it has to be the very string given to load().
        EXPECT_EQ(loaded.out, loadLine + path + "...\n" + c.message);
        EXPECT_EQ(loaded.err, "");
    }
}

// A header in one file and voxels in another, with the extensions in different case: the loader
// has to get from brain.HDR to brain.img.
TEST(NiftiFileLoader3DAcquisition, AnalyzeAndUpperCaseHeadersReadTheirImageFile)
{
    const std::string folder = scratchFolder();
    NiftiHeaderFields fields;
    setLPSAligned(fields);
    const int16_t dims[8] = {3, 2, 1, 1, 1, 1, 1, 1};
    std::copy(dims, dims + 8, fields.dim);
    std::memset(fields.magic, 0, 4); // ANALYZE 7.5: no NIfTI magic
    fields.voxOffset = 1000;         // not used for a pair
    // The empty vector leaves the header file without voxels, so the values checked below can come
    // from brain.img alone.
    writeNifti(folder + "brain.HDR", fields, std::vector<int16_t>{});
    // The temporary vector lives until the end of this statement, so its data() pointer stays
    // valid during the call.
    writeFile(folder + "brain.img", dataBytes(std::vector<int16_t>{-4, 9}.data(), 2, 2, false));
    const Loaded loaded = load(folder + "brain.HDR");
    ASSERT_TRUE(loaded.acquisition) << loaded.out;
    // The minimum -4 is shifted to 0, which takes 9 to 13.
    EXPECT_EQ(storedAt(*loaded.acquisition, 0), 0);
    EXPECT_EQ(storedAt(*loaded.acquisition, 1), 13);
}

// The plus sign in the magic marks a single file, and the digit 2 must not make the loader take
// this header for the NIfTI-2 form that it refuses.
TEST(NiftiFileLoader3DAcquisition, NiftiOneHeaderWithTwoInItsMagicIsASingleFile)
{
    const std::string folder = scratchFolder();
    NiftiHeaderFields fields;
    setLPSAligned(fields);
    const int16_t dims[8] = {3, 2, 1, 1, 1, 1, 1, 1};
    std::copy(dims, dims + 8, fields.dim);
    std::memcpy(fields.magic, "n+2", 4);
    writeNifti(folder + "odd.nii", fields, std::vector<int16_t>{3, 4});
    const Loaded loaded = load(folder + "odd.nii");
    ASSERT_TRUE(loaded.acquisition) << loaded.out;
    // The minimum 3 is not negative, so nothing is shifted and 4 is stored as 4.
    EXPECT_EQ(storedAt(*loaded.acquisition, 1), 4);
}
