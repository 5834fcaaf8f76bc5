/*
 * Drives `felnNiftiReader` with small files that the fixture writes into a scratch folder, and
 * compares what the reader reports with the values put in. One test makes `load` fail in many ways
 * and matches the error text. Others check that byte order does not change the result, that a
 * reused reader starts afresh, that an image path leads to its header, and which transform gives
 * the translation. `load` comes before the getters, because they answer for the file loaded last.
 */
#include "acquisitions/nifti/felnNiftiReader.h"
#include "tests/acquisitions/LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace feln_test;

// Pairs each broken file with the full error text, so a rewording in the reader has to be repeated
// here.
TEST(felnNiftiReader, FailedChecksSayWhy)
{
    const std::string folder = scratchFolder();
    struct Case
    {
        const char* name;
        // Writes the file and returns its path. It runs inside the loop, after the trace is set,
        // and captures `folder` by reference, so `folder` must outlive the table.
        std::function<std::string()> make;
        // A path in the text is written as "/name" and gets the scratch folder put in front before
        // the comparison.
        const char* error;
    };
    const std::vector<Case> cases = {
        {"missing file", [&] { return folder + "none.nii"; },
         "Cannot read the file. No reading privilege or the file does not exist."},
        {"gzip", [&] {
             // The explicit length 4 keeps the final zero byte, at which a plain C string would
             // end.
             writeText(folder + "z.nii.gz", std::string("\x1f\x8b\x08\x00", 4) + std::string(400, 'x'));
             return folder + "z.nii.gz";
         }, "The file is compressed (gzip): compressed NIfTI is not read. Decompress it (gunzip) and open the "
            ".nii file it gives."},
        {"gzip under a plain NIfTI name", [&] {
             // Two bytes are too few for a header, and the name has no ".gz". The expected text
             // therefore needs the gzip signature to be recognised from the content, ahead of the
             // header size check.
             writeText(folder + "plain.nii", std::string("\x1f\x8b", 2));
             return folder + "plain.nii";
         }, "The file is compressed (gzip): compressed NIfTI is not read. Decompress it (gunzip) and open the "
            ".nii file it gives."},
        {"not a NIfTI file at all", [&] {
             // Shorter than the four-byte header size field, so the size cannot even be read
             // whole.
             writeText(folder + "notes.nii", "ab");
             return folder + "notes.nii";
         }, "Invalid NIFTI format. Size of header is not 540 or 348"},
        {"NIfTI-2 without its magic", [&] {
             std::vector<unsigned char> bytes(600, 0);
             // 540 in the machine's own byte order passes the size check as NIfTI-2. The magic at
             // offset 4 stays zero and is the only thing left to refuse.
             const int32_t size = 540;
             std::memcpy(bytes.data(), &size, 4);
             writeFile(folder + "n2.nii", bytes);
             return folder + "n2.nii";
         }, "Invalid NIFTI format. No NIFTI tag found."},
        {"pair without image", [&] {
             NiftiHeaderFields fields;
             // The literal has four bytes with its terminator, which fills the field. Only the
             // header is written, so the image is what `load` fails to find.
             std::memcpy(fields.magic, "ni1", 4);
             writeFile(folder + "brain.nii", nifti1Header(fields));
             return folder + "brain.nii";
         }, "Failed to open the img file /brain.img. The header /brain.nii is the header of a header/image pair "
            "(magic \"ni1\")."},
        {"single file with a bad magic", [&] {
             NiftiHeaderFields fields;
             // Only the first letter is wrong. The file is then no longer a single file to the
             // reader, which looks for "badmagic.img" although voxel space follows the header.
             std::memcpy(fields.magic, "x+1", 4);
             std::vector<unsigned char> bytes = nifti1Header(fields);
             bytes.resize(400, 0);
             writeFile(folder + "badmagic.nii", bytes);
             return folder + "badmagic.nii";
         }, "Failed to open the img file /badmagic.img. The header /badmagic.nii has no NIfTI magic (\"n+1\" or "
            "\"ni1\"), so it is read as an ANALYZE 7.5 header whose voxels stand in a separate image file."},
        {"vox_offset not a number", [&] {
             NiftiHeaderFields fields;
             // Comparisons with NaN are false, so a plain "too small" or "too large" test would
             // let this value through.
             fields.voxOffset = std::nanf("");
             std::vector<unsigned char> bytes = nifti1Header(fields);
             bytes.resize(400, 0);
             writeFile(folder + "nanoffset.nii", bytes);
             return folder + "nanoffset.nii";
         }, "Invalid NIFTI format. vox_offset nan is not a byte offset."},
        {"vox_offset beyond any file", [&] {
             NiftiHeaderFields fields;
             // Far beyond the largest 64-bit integer (about 9.2e18), so it has to be refused
             // before any conversion to an integer offset.
             fields.voxOffset = 1e30f;
             std::vector<unsigned char> bytes = nifti1Header(fields);
             bytes.resize(400, 0);
             writeFile(folder + "hugeoffset.nii", bytes);
             return folder + "hugeoffset.nii";
         }, "Invalid NIFTI format. vox_offset 1e+30 is not a byte offset."},
        {"vox_offset inside the header", [&] {
             NiftiHeaderFields fields;
             // The file is 400 bytes long, so offset 100 exists in it. The refusal can only come
             // from 100 being less than 348.
             fields.voxOffset = 100;
             std::vector<unsigned char> bytes = nifti1Header(fields);
             bytes.resize(400, 0);
             writeFile(folder + "inside.nii", bytes);
             return folder + "inside.nii";
         }, "Invalid NIFTI format. vox_offset 100 lies inside the 348-byte header: the voxels cannot start there."},
        {"vox_offset beyond the end", [&] {
             NiftiHeaderFields fields;
             fields.voxOffset = 1e6f;
             std::vector<unsigned char> bytes = nifti1Header(fields);
             // 360 bytes hold the whole header and the usual offset 352, which leaves the offset
             // of 1000000 as the only fault.
             bytes.resize(360, 0);
             writeFile(folder + "beyond.nii", bytes);
             return folder + "beyond.nii";
         }, "Invalid NIFTI format. vox_offset 1000000 lies beyond the end of the file (360 bytes)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each case, so that no error text can be left from the case before.
        felnNiftiReader reader;
        EXPECT_FALSE(reader.load(c.make()));
        // "/name" stands for the file in the scratch folder.
        std::string error = c.error;
        // Replaces the slash after a space by the folder, which ends in a slash itself: "file
        // /brain.img" becomes "file <folder>brain.img". The search resumes at the end of the
        // inserted text, so the folder's own characters are not matched again.
        for (std::size_t at = error.find(" /"); at != std::string::npos; at = error.find(" /", at + folder.size()))
            error.replace(at + 1, 1, folder);
        EXPECT_EQ(reader.errorText(), error);
    }

    // A path shorter than four characters cannot name its image file.
    const std::string here = std::filesystem::current_path().string();
    // A three-character path has to be relative, so the scratch folder becomes the working
    // directory for this part.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    NiftiHeaderFields analyze;
    // Without a magic the voxels must come from a separate image file, whose name is made from the
    // last four characters of the path.
    std::memset(analyze.magic, 0, 4);
    writeFile("a.h", nifti1Header(analyze));
    felnNiftiReader shortName;
    EXPECT_FALSE(shortName.load("a.h"));
    EXPECT_EQ(shortName.errorText(), "Failed to find the img file.");
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(chdir(here.c_str()), 0);
}

// Writes the same header and voxels in both byte orders and expects equal answers from the two
// readers.
TEST(felnNiftiReader, BigEndianHeaderAndVoxelsEqualTheLittleEndianOnes)
{
    const std::string folder = scratchFolder();
    felnNiftiReader readers[2];
    for (int big = 0; big < 2; ++big) {
        NiftiHeaderFields fields;
        fields.bigEndian = big == 1;
        const int16_t dims[8] = {3, 3, 2, 1, 1, 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        fields.datatype = 16;
        fields.bitpix = 32;
        fields.pixdim[2] = 0.75f;
        fields.sclSlope = 2.5f;
        fields.calMax = 90;
        fields.qformCode = 2;
        // The fixture's default is 1, which would take the orientation from the sform rows instead
        // of the quaternion.
        fields.sformCode = 0;
        fields.quatern[2] = 1;
        const std::string path = folder + (big ? "big.nii" : "little.nii");
        writeNifti(path, fields, std::vector<float>{1.5f, -2, 3, 4, 5e-3f, 6e7f});
        ASSERT_TRUE(readers[big].load(path));
        // Expects the big-endian file to be the swapped one, which holds on a little-endian
        // machine.
        EXPECT_EQ(readers[big].byteSwapped(), big == 1);
    }
    const felnNiftiReader::Header& a = readers[0].header();
    const felnNiftiReader::Header& b = readers[1].header();
    EXPECT_EQ(a.datatype, b.datatype);
    EXPECT_EQ(a.pixdim[2], b.pixdim[2]);
    EXPECT_EQ(a.sclSlope, b.sclSlope);
    EXPECT_EQ(a.calMax, b.calMax);
    EXPECT_EQ(a.qformCode, b.qformCode);
    // Checks against the written numbers, since two readers could also agree on a wrong value.
    EXPECT_EQ(a.dim[1], 3);
    EXPECT_EQ(b.dim[2], 2);
    double oa[3][3], ob[3][3];
    readers[0].orientation(oa);
    readers[1].orientation(ob);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(oa[r][c], ob[r][c]);
    // qform_code 2 with quatern_d = 1: 180 degrees about z, columns scaled.
    EXPECT_EQ(oa[0][0], -1.0);
    // The cosine -1 times `pixdim[2]` = 0.75. The z column keeps its sign because the rotation is
    // about z.
    EXPECT_EQ(oa[1][1], -0.75);
    EXPECT_EQ(oa[2][2], 1.0);
    float va[6], vb[6];
    ASSERT_EQ(readers[0].readElements(va, 4, 6), 6u);
    ASSERT_EQ(readers[1].readElements(vb, 4, 6), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(va[i], vb[i]);
    // The stored value comes back as written, although the header has a slope of 2.5:
    // `readElements` does not apply the scaling.
    EXPECT_EQ(vb[5], 6e7f);
}

TEST(felnNiftiReader, OneReaderReadsEachFileOnItsOwn)
{
    // Nothing of one file carries over to the next: byte order, the NIfTI-1
    // fields, the data path.
    const std::string folder = scratchFolder();
    NiftiHeaderFields big;
    big.bigEndian = true;
    big.dim[1] = 3;
    // 258 is 0x0102 and would read as 513 (0x0201) if the bytes were not swapped.
    writeNifti(folder + "big.nii", big, std::vector<int16_t>{258, -2, 3});
    NiftiHeaderFields little;
    // Differs from the 3 of the other header, so a value left over from the first file would show.
    little.dim[0] = 4;
    little.dim[1] = 3;
    little.datatype = 512;
    // 40000 does not fit a signed 16-bit integer, so it also shows that the bits arrive unchanged.
    writeNifti(folder + "little.nii", little, std::vector<uint16_t>{258, 40000, 3});
    NiftiHeaderFields second = little;
    // Has the same `dim[0]` and datatype as the file before, so the zeros expected below cannot
    // come from its own fields.
    writeNifti2(folder + "second.nii", second, std::vector<uint16_t>{1, 2, 3});

    felnNiftiReader reader;
    ASSERT_TRUE(reader.load(folder + "big.nii"));
    EXPECT_TRUE(reader.byteSwapped());
    int16_t fromBig[3];
    ASSERT_EQ(reader.readElements(fromBig, 2, 3), 3u);
    EXPECT_EQ(fromBig[0], 258);
    EXPECT_EQ(fromBig[1], -2);

    ASSERT_TRUE(reader.load(folder + "little.nii"));
    // The flag has to fall back to false after the big-endian file, or these voxels would be
    // swapped.
    EXPECT_FALSE(reader.byteSwapped());
    EXPECT_EQ(reader.nifti1Dim0(), 4);
    EXPECT_EQ(reader.nifti1Datatype(), 512);
    uint16_t fromLittle[3];
    ASSERT_EQ(reader.readElements(fromLittle, 2, 3), 3u);
    EXPECT_EQ(fromLittle[0], 258);
    EXPECT_EQ(fromLittle[1], 40000);

    ASSERT_TRUE(reader.load(folder + "second.nii"));
    EXPECT_TRUE(reader.isNifti2());
    EXPECT_EQ(reader.nifti1Dim0(), 0) << "a NIfTI-2 file has no NIfTI-1 view";
    EXPECT_EQ(reader.nifti1Datatype(), 0);

    // A failed load keeps nothing of the file before it either.
    EXPECT_FALSE(reader.load(folder + "missing.nii"));
    EXPECT_EQ(reader.nifti1Dim0(), 0);
    EXPECT_EQ(reader.header().dim[1], 0);
    EXPECT_EQ(reader.dataBytesAvailable(), 0u);
}

TEST(felnNiftiReader, TheImageOfAPairNamesItsHeader)
{
    const std::string folder = scratchFolder();
    // One letter is enough content, because only the names and the presence of the files matter
    // here.
    writeText(folder + "pair.hdr", "h");
    writeText(folder + "pair.img", "i");
    writeText(folder + "upper.HDR", "h");
    writeText(folder + "alone.img", "i");
    struct Case
    {
        std::string given;
        std::string header;
    };
    // The header's extension follows the case of the given one. An image without a header beside
    // it, a path that is no image, and a name too short for an extension come back unchanged, even
    // "pair.nii", which has "pair.hdr" next to it.
    const Case cases[] = {{folder + "pair.img", folder + "pair.hdr"},
                          {folder + "upper.IMG", folder + "upper.HDR"},
                          {folder + "alone.img", folder + "alone.img"},
                          {folder + "pair.hdr", folder + "pair.hdr"},
                          {folder + "pair.nii", folder + "pair.nii"},
                          {"img", "img"}};
    for (const Case& c : cases)
        EXPECT_EQ(felnNiftiReader::headerPathOf(c.given), c.header) << c.given;
}

// The translation comes from the transform the orientation comes from: the
// sform's fourth column, the quaternion's offsets, or none when no code is
// set (method 1), whatever the stored rows hold.
TEST(felnNiftiReader, TheTranslationComesWithTheOrientationsTransform)
{
    struct Case
    {
        const char* name;
        int16_t qformCode, sformCode;
        // False makes the third row's axis part zero, so the stored rows describe no usable set of
        // axes.
        bool storedRowsPlaceTheAxes;
        double expected[3];
    };
    // The sform wins over a set qform whenever its code is not zero, even at -1.
    const Case cases[] = {
        {"sform", 1, 1, true, {-20, 10, 5}},
        {"sform of an old writer (negative code)", 1, -1, true, {-20, 10, 5}},
        {"qform", 1, 0, true, {7, -8, 9}},
        {"no code, rows that place the axes: method 1", 0, 0, true, {0, 0, 0}},
        {"no code, rows that place nothing: method 1", 0, 0, false, {0, 0, 0}},
    };
    const std::string folder = scratchFolder();
    for (const Case& c : cases)
    {
        NiftiHeaderFields fields;
        fields.qformCode = c.qformCode;
        fields.sformCode = c.sformCode;
        // Differs from the fourth column of the rows in each component, so the result tells which
        // transform it came from.
        const float qoffset[3] = {7, -8, 9};
        std::copy(qoffset, qoffset + 3, fields.qoffset);
        const float rows[3][4] = {{2, 0, 0, -20}, {0, 2, 0, 10}, {0, 0, c.storedRowsPlaceTheAxes ? 2.f : 0.f, 5}};
        std::memcpy(fields.srow, rows, sizeof rows);
        // The same file is overwritten on each pass, so it must be loaded before the next case is
        // written.
        const std::string path = folder + "translation.nii";
        writeNifti(path, fields, std::vector<int16_t>{1});
        felnNiftiReader reader;
        ASSERT_TRUE(reader.load(path)) << c.name;
        double t[3];
        reader.translation(t);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(t[r], c.expected[r]) << c.name << " row " << r;
    }
}
