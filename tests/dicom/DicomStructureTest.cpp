// The checked walk over a DICOM file's elements made before GDCM reads it:
// byte strings built here element by element, one damage at a time, and files
// written by GDCM itself in every transfer syntax it writes.

#include "DicomFixture.h"

#include "acquisitions/dicom/felnDicomStructure.h"

#include <gtest/gtest.h>

#include <gdcmTransferSyntax.h>

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

/// Element bytes, little endian unless told otherwise.
struct Bytes
{
    std::string b;
    // Set this before the first write: each number is encoded as it is appended, so bytes already
    // in b keep their old order.
    bool bigEndian = false;

    Bytes& u16(uint16_t v)
    {
        if (bigEndian)
            b += {char(v >> 8), char(v & 0xFF)};
        else
            b += {char(v & 0xFF), char(v >> 8)};
        return *this;
    }
    // Both orders are built from two u16 calls, which swap the bytes within each half. 0x01020304
    // becomes 01 02 03 04 in big endian and 04 03 02 01 in little endian.
    Bytes& u32(uint32_t v)
    {
        if (bigEndian)
            return u16(uint16_t(v >> 16)).u16(uint16_t(v & 0xFFFF));
        return u16(uint16_t(v & 0xFFFF)).u16(uint16_t(v >> 16));
    }
    Bytes& tag(uint16_t group, uint16_t element) { return u16(group).u16(element); }
    static bool isLong(const std::string& vr)
    {
        for (const char* l : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
            if (vr == l)
                return true;
        return false;
    }
    /// An explicit VR header claiming `length` bytes.
    Bytes& header(uint16_t group, uint16_t element, const std::string& vr, uint32_t length)
    {
        tag(group, element);
        b += vr;
        // These representations carry two reserved zero bytes and a 32-bit length, which makes a
        // 12-byte header. The others have a 16-bit length and an 8-byte header, so a length above
        // 65535 would be cut off there.
        if (isLong(vr))
            return u16(0).u32(length);
        return u16(uint16_t(length));
    }
    // The length is the value's size as given, with no padding. Callers supply even-sized values
    // themselves unless the odd length is the damage under test.
    Bytes& element(uint16_t group, uint16_t element, const std::string& vr, const std::string& value)
    {
        header(group, element, vr, uint32_t(value.size()));
        b += value;
        return *this;
    }
    /// An implicit VR header.
    Bytes& implicit(uint16_t group, uint16_t element, uint32_t length) { return tag(group, element).u32(length); }
    Bytes& item(uint32_t length) { return tag(0xFFFE, 0xE000).u32(length); }
    Bytes& itemEnd() { return tag(0xFFFE, 0xE00D).u32(0); }
    Bytes& sequenceEnd() { return tag(0xFFFE, 0xE0DD).u32(0); }
    Bytes& raw(const std::string& bytes)
    {
        b += bytes;
        return *this;
    }
};

constexpr uint32_t kUndefined = 0xFFFFFFFFu;
const std::string kExplicit = "1.2.840.10008.1.2.1";
// This identifier has 17 characters, so the NUL brings it to the even length DICOM asks for.
// meta() pads odd identifiers itself and leaves this one as it is.
const std::string kImplicit = std::string("1.2.840.10008.1.2") + '\0';
const std::string kBigEndian = "1.2.840.10008.1.2.2";
const std::string kJpegLossless = "1.2.840.10008.1.2.4.70";
const std::string kDeflated = "1.2.840.10008.1.2.1.99";

/// Preamble, "DICM" and a file meta group with its right group length.
std::string meta(const std::string& syntax)
{
    Bytes group;
    // The size 2 has to be given, because a plain C string would end at its leading NUL and leave
    // the value empty.
    group.element(0x0002, 0x0001, "OB", std::string("\0\1", 2));
    group.element(0x0002, 0x0010, "UI", syntax.size() % 2 ? syntax + '\0' : syntax);
    Bytes all;
    all.raw(std::string(128, '\0') + "DICM");
    // The group length counts only the bytes after its own element. For kExplicit that is 14 for
    // (0002,0001) and 8 + 20 for (0002,0010), so 42, and the whole result is 186 bytes long.
    all.header(0x0002, 0x0000, "UL", 4).u32(uint32_t(group.b.size())).raw(group.b);
    return all.b;
}

/// The first element of the bodies below, in explicit VR little endian;
/// every element the cases add after it has a larger tag.
Bytes imageBody()
{
    Bytes body;
    body.element(0x0008, 0x0060, "CS", "CT");
    return body;
}

// Passes the size along with the pointer, so NUL bytes inside the data do not end it. An empty
// result means that no problem was found.
std::string problemOf(const std::string& bytes)
{
    return felnDicomStructure::findProblem(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Builds `depth` sequences, each inside the single item of the one before. All lengths are
// undefined, so the second loop must write one item end and one sequence end per level, innermost
// first.
std::string nested(int depth)
{
    Bytes body;
    body.element(0x0008, 0x0060, "CS", "CT");
    for (int i = 0; i < depth; ++i)
        body.header(0x0040, 0x0260, "SQ", kUndefined).item(kUndefined);
    for (int i = 0; i < depth; ++i)
        body.itemEnd().sequenceEnd();
    return meta(kExplicit) + body.b;
}

std::string deflate(const std::string& bytes)
{
    z_stream stream{};
    // Negative window bits make zlib write a raw deflate stream without its own header and
    // checksum, the form the deflated transfer syntax uses.
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // A single deflate call with Z_FINISH has to fit the whole output, so 64 spare bytes cover
    // short inputs that hardly shrink.
    std::string out(bytes.size() + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer to what was produced; otherwise its unused zeros would follow the stream as
    // extra file content.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The cases fill this by position, so the order of the members matters.
struct Case
{
    const char* what;
    std::string bytes;
    /// Empty: the file passes; otherwise a piece of the reason.
    std::string problem;
};

// Each damaged case aims at one fault and keeps its other lengths and tags consistent, so that the
// expected reason is the one reported. Keep that when adding a case, and recompute enclosing
// lengths after changing a value.
std::vector<Case> cases()
{
    std::vector<Case> c;
    const std::string image = imageBody().b;
    Bytes pixels;
    pixels.header(0x7FE0, 0x0010, "OW", 8).raw(std::string(8, '\x11'));
    c.push_back({"explicit little endian image", meta(kExplicit) + image + pixels.b, ""});

    // Implicit headers hold only a tag and a 32-bit length. These bytes are used once bare, with
    // nothing in front to name their encoding, and once behind a meta group that does.
    Bytes implicit;
    implicit.implicit(0x0008, 0x0060, 2).raw("CT").implicit(0x0028, 0x0010, 2).u16(2);
    implicit.implicit(0x0040, 0x0260, kUndefined).item(kUndefined).implicit(0x0008, 0x0100, 4).raw("T-01");
    implicit.itemEnd().sequenceEnd().implicit(0x7FE0, 0x0010, 4).raw("abcd");
    c.push_back({"implicit, no meta group, with a sequence", implicit.b, ""});
    c.push_back({"implicit after the meta group", meta(kImplicit) + implicit.b, ""});

    Bytes big;
    big.bigEndian = true;
    big.element(0x0008, 0x0060, "CS", "MR").header(0x0028, 0x0010, "US", 2).u16(2);
    c.push_back({"explicit big endian", meta(kBigEndian) + big.b, ""});
    // Read as little endian, the length bytes 00 02 become 0x0200, so the first element claims 512
    // bytes while only 12 follow. The two letters of the value representation read the same in
    // either order.
    c.push_back({"big endian lengths read as little endian", meta(kExplicit) + big.b, "claims"});

    Bytes definedSequence;
    // The lengths nest exactly: the element takes 8 + 4 = 12 bytes, and the item's own 8-byte
    // header brings the sequence to 20.
    definedSequence.header(0x0040, 0x0260, "SQ", 20).item(12).element(0x0008, 0x0100, "SH", "T-01");
    c.push_back({"sequence and item of defined length", meta(kExplicit) + image + definedSequence.b, ""});

    Bytes fragments;
    // Encapsulated Pixel Data starts with an item for the offset table, here empty, and then the
    // fragments. The text is no real JPEG stream, so this case passes on its structure alone.
    fragments.header(0x7FE0, 0x0010, "OB", kUndefined).item(0).item(6).raw("jpeg!!").sequenceEnd();
    c.push_back({"encapsulated Pixel Data", meta(kJpegLossless) + image + fragments.b, ""});

    c.push_back({"three bytes", "DIC", "too short"});
    c.push_back({"file ends inside an element header", meta(kExplicit) + image + "\x08\x00\x20", "inside an element"});
    Bytes longer;
    longer.header(0x0008, 0x0070, "LO", 256).raw("AB");
    c.push_back({"value longer than the file", meta(kExplicit) + image + longer.b, "claims 256 bytes, 2 follow"});
    Bytes huge;
    // The value starts at offset 186 + 10 + 12 = 208. Adding 4294967280 to that in 32 bits would
    // wrap round to 192, inside the file, so a careless end check would let it through.
    huge.header(0x0009, 0x1010, "OB", 0xFFFFFFF0u).raw("xy");
    c.push_back({"length near 4 GiB", meta(kExplicit) + image + huge.b, "claims 4294967280 bytes"});
    // After the tag (0020,000D) come 0x55 and 0xC1 where two capital letters should stand. The
    // count 8 keeps the NUL bytes in the string.
    c.push_back({"no value representation", meta(kExplicit) + image + std::string("\x20\x00\x0D\x00\x55\xC1\xE9\xFF", 8),
                 "no valid value representation"});
    Bytes wrongVR;
    // (0028,0006) is defined as US. CS is a valid representation in itself, so only a look into
    // the dictionary can refuse it.
    wrongVR.element(0x0028, 0x0006, "CS", "1 ");
    c.push_back({"value representation the dictionary does not allow", meta(kExplicit) + image + wrongVR.b,
                 "which its definition does not allow"});
    Bytes late;
    late.element(0x0008, 0x0070, "LO", "LATE").element(0x0008, 0x0060, "CS", "MR");
    c.push_back({"elements out of order", meta(kExplicit) + late.b, "not in ascending order"});
    Bytes twice;
    // Equal tags count as out of order too: the order has to be strictly ascending, which is how
    // duplicates are caught.
    twice.element(0x0008, 0x0060, "CS", "MR").element(0x0008, 0x0060, "CS", "CT");
    c.push_back({"an element twice", meta(kExplicit) + twice.b, "not in ascending order"});
    c.push_back({"zeros", std::string(64, '\0'), "hold no data element"});
    Bytes undefinedText;
    // The representation is a valid one for a private element, but an undefined length needs
    // delimiters to end it, and OB outside Pixel Data has none.
    undefinedText.header(0x0009, 0x1010, "OB", kUndefined).raw("abcd");
    c.push_back({"undefined length on no sequence", meta(kExplicit) + image + undefinedText.b, "is no sequence"});
    Bytes unclosed;
    unclosed.header(0x0040, 0x0260, "SQ", kUndefined).item(kUndefined).element(0x0008, 0x0100, "SH", "T-01");
    c.push_back({"item never closed", meta(kExplicit) + image + unclosed.b, "is not closed"});
    Bytes unclosedSequence;
    // The empty item is complete in itself, so only the sequence's delimiter is missing, unlike
    // the case before, where the item is open as well.
    unclosedSequence.header(0x0040, 0x0260, "SQ", kUndefined).item(0);
    c.push_back({"sequence never closed", meta(kExplicit) + image + unclosedSequence.b, "is not closed"});
    Bytes itemTooLong;
    // The sequence's 20 bytes are right, 8 for the item header and 12 for the element; only the
    // item claims more than its sequence holds.
    itemTooLong.header(0x0040, 0x0260, "SQ", 20).item(100).element(0x0008, 0x0100, "SH", "T-01");
    c.push_back({"item longer than its sequence", meta(kExplicit) + image + itemTooLong.b, "claims 100 bytes"});
    Bytes notItem;
    // The 12 bytes fit the element exactly, so the length is sound and only the missing item tag
    // is wrong.
    notItem.header(0x0040, 0x0260, "SQ", 12).element(0x0008, 0x0100, "SH", "T-01");
    c.push_back({"sequence holding an element", meta(kExplicit) + image + notItem.b, "where an item should be"});
    Bytes strayItem;
    strayItem.item(0);
    c.push_back({"item at the top level", meta(kExplicit) + image + strayItem.b, "item tag stands"});
    Bytes oddInItem;
    // All lengths agree, 8 + 3 = 11 for the item and 8 + 11 = 19 for the sequence, which leaves
    // the odd value as the root of the damage.
    oddInItem.header(0x0040, 0x0260, "SQ", 19).item(11).element(0x0008, 0x0100, "SH", "T-1");
    c.push_back({"odd length inside an item", meta(kExplicit) + image + oddInItem.b, "odd length"});
    // The two cases stand on either side of the limit: 16 levels pass and the 17th is refused.
    c.push_back({"sixteen nested sequences", nested(16), ""});
    c.push_back({"seventeen nested sequences", nested(17), "nested deeper than 16"});

    std::string badGroupLength = meta(kExplicit);
    // Offset 140 is the low byte of the group length, after 128 bytes of preamble, 4 of "DICM" and
    // an 8-byte header. It goes from 42 to 46, so the group would end four bytes into the data
    // set.
    badGroupLength[140] = char(badGroupLength[140] + 4);
    c.push_back({"file meta group length four bytes too long", badGroupLength + image, "group length"});
    Bytes noSyntax;
    noSyntax.raw(std::string(128, '\0') + "DICM").element(0x0002, 0x0001, "OB", std::string("\0\1", 2));
    c.push_back({"file meta group without transfer syntax", noSyntax.b + image, "gives no transfer syntax"});
    c.push_back({"unknown transfer syntax", meta("1.2.3.4") + image, "\"1.2.3.4\" is not known"});
    c.push_back({"file meta group and nothing after it", meta(kExplicit), "and no data set"});
    Bytes metaLate;
    metaLate.element(0x0002, 0x0016, "AE", "LATE");
    c.push_back({"file meta element after the group", meta(kExplicit) + metaLate.b + image, "stands in the data set"});
    Bytes cutMeta;
    cutMeta.raw(std::string(128, '\0') + "DICM").header(0x0002, 0x0003, "UI", 0x4000).raw("1.2");
    c.push_back({"file meta element longer than the file", cutMeta.b, "claims 16384 bytes"});

    // These are the same fragments that pass under the JPEG syntax above, so the mismatch with the
    // transfer syntax alone decides; the next case does the reverse with the native pixels.
    c.push_back({"encapsulated Pixel Data in a native syntax", meta(kExplicit) + image + fragments.b,
                 "encapsulated in a native transfer syntax"});
    c.push_back({"native Pixel Data in a compressed syntax", meta(kJpegLossless) + image + pixels.b,
                 "not encapsulated"});
    Bytes openFragments;
    openFragments.header(0x7FE0, 0x0010, "OB", kUndefined).item(0).item(4).raw("jpeg");
    c.push_back({"fragments never closed", meta(kJpegLossless) + image + openFragments.b, "are not closed"});
    // Delimiters of length 0 only (GDCM allocates what the Pixel Data's claims).
    Bytes longDelimiter;
    longDelimiter.header(0x7FE0, 0x0010, "OB", kUndefined).item(0).item(4).raw("jpeg");
    longDelimiter.tag(0xFFFE, 0xE0DD).u32(0x55000000);
    c.push_back({"delimiter of the fragments claiming 1.4 GB", meta(kJpegLossless) + image + longDelimiter.b,
                 "the delimiter of the encapsulated Pixel Data has the length 1426063360, not 0"});
    Bytes longSequenceEnd;
    longSequenceEnd.header(0x0040, 0x0260, "SQ", kUndefined).item(0).tag(0xFFFE, 0xE0DD).u32(8);
    c.push_back({"sequence delimiter of length 8", meta(kExplicit) + image + longSequenceEnd.b,
                 "the delimiter of the sequence (0040,0260) has the length 8, not 0"});
    Bytes longItemEnd;
    longItemEnd.header(0x0040, 0x0260, "SQ", kUndefined).item(kUndefined).tag(0xFFFE, 0xE00D).u32(2);
    longItemEnd.sequenceEnd();
    c.push_back({"item delimiter of length 2", meta(kExplicit) + image + longItemEnd.b,
                 "an item delimiter has the length 2, not 0"});
    Bytes longFragment;
    longFragment.header(0x7FE0, 0x0010, "OB", kUndefined).item(0).item(4000).raw("jpeg");
    c.push_back({"fragment longer than the file", meta(kJpegLossless) + image + longFragment.b, "fragment"});
    Bytes hugeImage;
    // 65535 x 65535 pixels of 16 bits make 8589672450 bytes, just under 8 GiB. The structure
    // itself is sound, so only comparing the decoded size with the 8 bytes of fragment data can
    // refuse it.
    hugeImage.header(0x0028, 0x0010, "US", 2).u16(65535).header(0x0028, 0x0011, "US", 2).u16(65535);
    hugeImage.header(0x0028, 0x0100, "US", 2).u16(16);
    hugeImage.header(0x7FE0, 0x0010, "OB", kUndefined).item(0).item(8).raw("12345678").sequenceEnd();
    c.push_back({"8 bytes that would decode to 8 GiB", meta(kJpegLossless) + hugeImage.b, "would decode to"});

    // Only the data set is compressed; the preamble and the meta group stay plain, since the
    // transfer syntax must be readable before inflating.
    c.push_back({"deflated data set", meta(kDeflated) + deflate(image + pixels.b), ""});
    c.push_back({"deflated data set hiding a damage", meta(kDeflated) + deflate(image + longer.b),
                 "claims 256 bytes, 2 follow"});
    // The low three bits of 0xFF mark a final block of type 3, which deflate reserves, so
    // inflating fails at the first byte.
    c.push_back({"deflated data set that is no deflate stream", meta(kDeflated) + std::string(40, '\xFF'), "damaged"});
    return c;
}

TEST(DicomStructure, EachDamageIsNamedAndSoundFilesPass)
{
    for (const Case& c : cases())
    {
        const std::string problem = problemOf(c.bytes);
        if (c.problem.empty())
            EXPECT_EQ(problem, "") << c.what;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
}

TEST(DicomStructure, EveryCutOfASoundFileIsRefusedOrStillWhole)
{
    // A file cut anywhere passes only where the cut falls between two
    // top-level elements of its data set.
    const std::string head = meta(kExplicit);
    std::vector<std::string> elements;
    for (const auto& [tag, value] : std::vector<std::pair<uint16_t, uint16_t>>{{0x0010, 2}, {0x0011, 2}, {0x0100, 16}})
    {
        Bytes element;
        element.header(0x0028, tag, "US", 2).u16(value);
        elements.push_back(element.b);
    }
    Bytes sequence;
    // The sequence goes in as one element, so a cut between its item and its delimiters must be
    // refused although it falls on an inner element boundary.
    sequence.header(0x0040, 0x0260, "SQ", kUndefined).item(kUndefined).element(0x0008, 0x0100, "SH", "T-01");
    sequence.itemEnd().sequenceEnd();
    elements.push_back(sequence.b);
    Bytes pixels;
    pixels.header(0x7FE0, 0x0010, "OW", 8).raw(std::string(8, '\x22'));
    elements.push_back(pixels.b);

    // The file meta group alone is no file either.
    std::string whole = head;
    std::vector<std::size_t> boundaries;
    for (const std::string& element : elements)
    {
        whole += element;
        // The end of each element is noted after it is added, and the end of the head is not. With
        // 186 bytes of head the boundaries are 196, 206, 216, 264 and 284.
        boundaries.push_back(whole.size());
    }
    ASSERT_EQ(problemOf(whole), "");
    std::vector<std::size_t> passing;
    for (std::size_t size = 1; size <= whole.size(); ++size)
        if (problemOf(whole.substr(0, size)).empty())
            passing.push_back(size);
    // Both lists ascend, so comparing them whole finds a cut wrongly accepted as well as a
    // boundary wrongly refused.
    EXPECT_EQ(passing, boundaries);
}

TEST(DicomStructure, FilesGdcmWritesPassInEverySyntax)
{
    const auto folder = feln_test::freshFolder("structure_syntaxes");
    feln_test::DicomSlice slice;
    slice.columns = 16, slice.rows = 16;
    slice.set(0x00281052, "-1024").set(0x00281053, "1").ramp(-1024, 3);
    slice.frames = 2;
    slice.frameWindows = {{"40", "400"}, {"50", "300"}};
    slice.ramp(-1024, 3);
    const auto source = folder / "source.dcm";
    feln_test::writeDicom(source, slice);
    EXPECT_EQ(felnDicomStructure::findFileProblem(source.string()), "");
    for (const auto syntax : {gdcm::TransferSyntax::ImplicitVRLittleEndian, gdcm::TransferSyntax::ExplicitVRBigEndian,
                              gdcm::TransferSyntax::RLELossless, gdcm::TransferSyntax::JPEGLosslessProcess14_1,
                              gdcm::TransferSyntax::JPEGLSLossless, gdcm::TransferSyntax::JPEG2000Lossless})
    {
        const auto target = folder / "target.dcm";
        // A failed write ends the test here, because the check below would otherwise judge a
        // missing file or the one left by the previous syntax under the same name.
        ASSERT_TRUE(feln_test::writeDicom(target, slice, syntax)) << gdcm::TransferSyntax(syntax);
        EXPECT_EQ(felnDicomStructure::findFileProblem(target.string()), "") << gdcm::TransferSyntax(syntax);
    }
    std::filesystem::remove_all(folder);
}

TEST(DicomStructure, UnreadableAndEmptyFilesSayWhy)
{
    const auto folder = feln_test::freshFolder("structure_files");
    // Opening the stream is enough to create the file, and closing it without a write leaves it at
    // 0 bytes.
    std::ofstream(folder / "empty.dcm").close();
    EXPECT_EQ(felnDicomStructure::findFileProblem((folder / "empty.dcm").string()), "the file is empty");
    EXPECT_NE(felnDicomStructure::findFileProblem((folder / "missing.dcm").string()).find("cannot be opened"),
              std::string::npos);
    EXPECT_EQ(felnDicomStructure::findFileProblem(folder.string()), "it is no regular file");
    std::filesystem::remove_all(folder);
}

} // namespace
