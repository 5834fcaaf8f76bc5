#include "acquisitions/dicom/felnDicomStructure.h"

#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmTransferSyntax.h>
#include <gdcmVR.h>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace felnDicomStructure
{
namespace
{

constexpr uint32_t kUndefinedLength = 0xFFFFFFFFu;
constexpr uint32_t kItem = 0xFFFEE000u;
constexpr uint32_t kItemDelimiter = 0xFFFEE00Du;
constexpr uint32_t kSequenceDelimiter = 0xFFFEE0DDu;
constexpr uint32_t kPixelData = 0x7FE00010u;

enum class ValueLength
{
    Short,
    Long
};

// The value representations GDCM 3.0 reads; the long ones carry two reserved
// bytes and a 32-bit length.
std::optional<ValueLength> valueRepresentation(unsigned char a, unsigned char b)
{
    static const char* const kShort[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                         "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* vr : kShort)
        if (vr[0] == a && vr[1] == b)
            return ValueLength::Short;
    for (const char* vr : kLong)
        if (vr[0] == a && vr[1] == b)
            return ValueLength::Long;
    return std::nullopt;
}

// GDCM reads many public elements through gdcm::Attribute, which asserts that
// the file's value representation is compatible with the dictionary's.
bool fitsDictionary(uint32_t tag, unsigned char a, unsigned char b)
{
    if ((tag >> 16) % 2 != 0)
        return true;
    static const gdcm::Dicts& dicts = gdcm::Global::GetInstance().GetDicts();
    const gdcm::VR expected = dicts.GetDictEntry(gdcm::Tag(uint16_t(tag >> 16), uint16_t(tag & 0xFFFF))).GetVR();
    if (expected == gdcm::VR::INVALID)
        return true;
    const char text[3] = {char(a), char(b), '\0'};
    return expected.Compatible(gdcm::VR(gdcm::VR::GetVRType(text)));
}

std::string tagText(uint32_t tag)
{
    char text[16];
    std::snprintf(text, sizeof text, "(%04X,%04X)", unsigned(tag >> 16), unsigned(tag & 0xFFFF));
    return text;
}

struct Syntax
{
    bool explicitVR = true;
    bool bigEndian = false;
};

/// Image attributes of the top-level data set, for the size check.
struct ImageClaims
{
    std::optional<uint64_t> rows, columns, samples, bitsAllocated, frames;
    bool pixelData = false;
    bool encapsulated = false;
    /// Value bytes (native) or fragment bytes (encapsulated).
    uint64_t pixelBytes = 0;
};

/// The bytes of a file, in memory or read on demand in windows (the walk
/// reads element headers only, so a file's large values are never read).
class Source
{
public:
    Source(const unsigned char* bytes, std::size_t size) : m_memory(bytes), m_size(size) {}
    Source(int descriptor, std::size_t size) : m_descriptor(descriptor), m_size(size) {}

    std::size_t size() const { return m_size; }
    /// False once a read of the file failed.
    bool good() const { return !m_failed; }

    /// The byte at `at` (< size()).
    unsigned char operator[](std::size_t at)
    {
        if (m_memory)
            return m_memory[at];
        if (at < m_windowStart || at >= m_windowStart + m_window.size())
            load(at);
        return at - m_windowStart < m_window.size() ? m_window[at - m_windowStart] : 0;
    }

    /// The bytes from `at` to the end.
    std::vector<unsigned char> rest(std::size_t at)
    {
        if (m_memory)
            return std::vector<unsigned char>(m_memory + at, m_memory + m_size);
        std::vector<unsigned char> bytes(m_size - at);
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t got = ::pread(m_descriptor, bytes.data() + done, bytes.size() - done, off_t(at + done));
            if (got <= 0)
            {
                m_failed = true;
                break;
            }
            done += std::size_t(got);
        }
        bytes.resize(done);
        return bytes;
    }

private:
    static constexpr std::size_t kWindow = std::size_t(1) << 13;

    void load(std::size_t at)
    {
        // Windows start a little before the byte asked for, so that a header
        // read backwards from a value stays in one window.
        const std::size_t start = at >= 64 ? at - 64 : 0;
        m_window.resize(std::min(kWindow, m_size - start));
        std::size_t done = 0;
        while (done < m_window.size())
        {
            const ssize_t got =
                ::pread(m_descriptor, m_window.data() + done, m_window.size() - done, off_t(start + done));
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        if (done < m_window.size())
            m_failed = true;
        m_window.resize(done);
        m_windowStart = start;
    }

    const unsigned char* m_memory = nullptr;
    int m_descriptor = -1;
    std::size_t m_size;
    std::vector<unsigned char> m_window;
    std::size_t m_windowStart = 0;
    bool m_failed = false;
};

class Walker
{
public:
    Walker(Source& source, std::size_t base = 0) : m_bytes(source), m_size(source.size()), m_base(base) {}

    std::string problem;
    ImageClaims claims;
    /// Transfer syntax of the data set; set by the meta group walk.
    Syntax syntax;
    bool encapsulatedSyntax = false;
    bool deflated = false;
    /// Where the data set starts.
    std::size_t dataSetStart = 0;

    bool fail(std::size_t at, const std::string& what)
    {
        if (problem.empty())
            problem = what + " (byte " + std::to_string(at + m_base) + ")";
        return false;
    }

    uint16_t u16(std::size_t at, bool bigEndian) const
    {
        return bigEndian ? uint16_t(m_bytes[at] << 8 | m_bytes[at + 1]) : uint16_t(m_bytes[at + 1] << 8 | m_bytes[at]);
    }
    uint32_t u32(std::size_t at, bool bigEndian) const
    {
        return bigEndian ? uint32_t(m_bytes[at]) << 24 | uint32_t(m_bytes[at + 1]) << 16 |
                               uint32_t(m_bytes[at + 2]) << 8 | m_bytes[at + 3]
                         : uint32_t(m_bytes[at + 3]) << 24 | uint32_t(m_bytes[at + 2]) << 16 |
                               uint32_t(m_bytes[at + 1]) << 8 | m_bytes[at];
    }
    std::string vrText(std::size_t at) const
    {
        return std::string{char(m_bytes[at + 4]), char(m_bytes[at + 5])};
    }
    uint32_t tagAt(std::size_t at, bool bigEndian) const
    {
        return uint32_t(u16(at, bigEndian)) << 16 | u16(at + 2, bigEndian);
    }

    /// The file meta group from `at`; sets the syntax and dataSetStart.
    bool walkMeta(std::size_t at)
    {
        std::optional<std::size_t> groupEnd;
        std::string transferSyntax;
        bool haveSyntax = false;
        uint32_t previous = 0;
        while (at + 4 <= m_size && u16(at, false) == 0x0002)
        {
            if (groupEnd && at >= *groupEnd)
                break;
            const uint32_t tag = tagAt(at, false);
            if (at + 8 > m_size)
                return fail(at, "the file ends inside the file meta element " + tagText(tag));
            const auto vr = valueRepresentation(m_bytes[at + 4], m_bytes[at + 5]);
            if (!vr)
                return fail(at, "the file meta element " + tagText(tag) +
                                    " has no valid value representation: the file meta information must be "
                                    "explicit VR little endian");
            if (!fitsDictionary(tag, m_bytes[at + 4], m_bytes[at + 5]))
                return fail(at, "the file meta element " + tagText(tag) + " has the value representation " +
                                    vrText(at) + ", which its definition does not allow");
            std::size_t header = 8;
            uint32_t length = u16(at + 6, false);
            if (*vr == ValueLength::Long)
            {
                if (at + 12 > m_size)
                    return fail(at, "the file ends inside the file meta element " + tagText(tag));
                header = 12;
                length = u32(at + 8, false);
            }
            if (length == kUndefinedLength)
                return fail(at, "the file meta element " + tagText(tag) + " has an undefined length");
            if (length > m_size - at - header)
                return fail(at, "the file meta element " + tagText(tag) + " claims " + std::to_string(length) +
                                    " bytes, the file holds " + std::to_string(m_size - at - header) + " more");
            if (tag <= previous && previous != 0)
                return fail(at, "the file meta element " + tagText(tag) + " is out of order");
            previous = tag == 0x00020000u ? 1 : tag;
            const std::size_t value = at + header;
            if (tag == 0x00020000u)
            {
                if (length != 4 || groupEnd)
                    return fail(at, "the file meta group length is malformed");
                groupEnd = value + 4 + u32(value, false);
                if (*groupEnd > m_size)
                    return fail(at, "the file meta group length claims more bytes than the file holds");
            }
            else if (tag == 0x00020010u)
            {
                // A longer value is no transfer syntax GDCM knows.
                for (uint32_t i = 0; i < std::min<uint32_t>(length, 256); ++i)
                    transferSyntax += char(m_bytes[value + i]);
                while (!transferSyntax.empty() && (transferSyntax.back() == '\0' || transferSyntax.back() == ' '))
                    transferSyntax.pop_back();
                haveSyntax = true;
            }
            at = value + length;
            if (groupEnd && at > *groupEnd)
                return fail(at, "the file meta elements run past the end given by their group length");
        }
        if (groupEnd && at != *groupEnd)
            return fail(at, "the file meta group length says the group ends at byte " + std::to_string(*groupEnd) +
                                ", its elements end at byte " + std::to_string(at));
        if (!haveSyntax)
            return fail(at, "the file meta information gives no transfer syntax");
        const gdcm::TransferSyntax::TSType type = gdcm::TransferSyntax::GetTSType(transferSyntax.c_str());
        if (type == gdcm::TransferSyntax::TS_END)
            return fail(at, "the transfer syntax \"" + transferSyntax + "\" is not known");
        const gdcm::TransferSyntax ts(type);
        syntax.explicitVR = ts.GetNegociatedType() != gdcm::TransferSyntax::Implicit;
        syntax.bigEndian = ts.GetSwapCode() == gdcm::SwapCode::BigEndian;
        encapsulatedSyntax = ts.IsEncapsulated();
        deflated = ts.IsEncoded();
        dataSetStart = at;
        return true;
    }

    /// A file without file meta group: little endian, explicit when the first
    /// element's VR field holds a value representation.
    void guessSyntax(std::size_t at)
    {
        syntax.bigEndian = false;
        syntax.explicitVR = at + 6 <= m_size && valueRepresentation(m_bytes[at + 4], m_bytes[at + 5]).has_value();
        dataSetStart = at;
    }

    /// Data elements from `at` up to `end`. In an item of undefined length the
    /// walk stops after its delimiter and `at` is left there.
    bool walkDataSet(std::size_t& at, std::size_t end, bool untilDelimiter, int depth, Syntax s)
    {
        const bool nested = depth > 0;
        // Elements stand in ascending tag order: GDCM's header reading stops at
        // the first tag past the one it reads up to, so an element out of order
        // would escape the checks made on the header and still reach the image
        // reading.
        uint32_t previous = 0;
        bool first = true;
        while (at < end)
        {
            if (end - at < 8)
                return fail(at, "the data ends inside an element header");
            const uint32_t tag = tagAt(at, s.bigEndian);
            if (tag == kItemDelimiter)
            {
                if (!untilDelimiter)
                    return fail(at, "an item delimiter stands outside an item of undefined length");
                if (!delimiterLengthIsZero(at, s, "an item delimiter"))
                    return false;
                at += 8;
                return true;
            }
            if (tag == kItem || tag == kSequenceDelimiter)
                return fail(at, "an item tag stands where a data element should");
            // Group 0 is the network command group: it never stands in a file
            // (zeros read as elements of it).
            if (tag >> 16 == 0x0000)
                return fail(at, "the bytes there hold no data element");
            if (tag >> 16 == 0x0002 && !nested)
                return fail(at, "the file meta element " + tagText(tag) + " stands in the data set");
            if (!first && tag <= previous)
                return fail(at, "the element " + tagText(tag) + " stands after " + tagText(previous) +
                                    ": the elements are not in ascending order");
            first = false;
            previous = tag;
            std::size_t header = 8;
            uint32_t length = 0;
            std::optional<ValueLength> vr;
            bool sequenceVR = false;
            bool unknownVR = false;
            if (s.explicitVR)
            {
                vr = valueRepresentation(m_bytes[at + 4], m_bytes[at + 5]);
                if (!vr)
                    return fail(at, "the element " + tagText(tag) + " has no valid value representation");
                if (!fitsDictionary(tag, m_bytes[at + 4], m_bytes[at + 5]))
                    return fail(at, "the element " + tagText(tag) + " has the value representation " + vrText(at) +
                                        ", which its definition does not allow");
                sequenceVR = m_bytes[at + 4] == 'S' && m_bytes[at + 5] == 'Q';
                unknownVR = m_bytes[at + 4] == 'U' && m_bytes[at + 5] == 'N';
                if (*vr == ValueLength::Long)
                {
                    if (end - at < 12)
                        return fail(at, "the data end inside the header of " + tagText(tag));
                    header = 12;
                    length = u32(at + 8, s.bigEndian);
                }
                else
                    length = u16(at + 6, s.bigEndian);
            }
            else
                length = u32(at + 4, s.bigEndian);
            const std::size_t value = at + header;
            const std::size_t room = end - value;

            if (tag == kPixelData)
            {
                if (sequenceVR)
                    return fail(at, "the Pixel Data are marked as a sequence");
                if (length == kUndefinedLength)
                {
                    if (s.explicitVR)
                    {
                        const bool ob = m_bytes[at + 4] == 'O' && (m_bytes[at + 5] == 'B' || m_bytes[at + 5] == 'W');
                        if (!ob && !unknownVR)
                            return fail(at, "encapsulated Pixel Data must be OB, OW or UN");
                    }
                    if (!encapsulatedSyntax)
                        return fail(at, "the Pixel Data are encapsulated in a native transfer syntax");
                    at = value;
                    uint64_t fragmentBytes = 0;
                    if (!walkFragments(at, end, s, fragmentBytes))
                        return false;
                    if (depth == 0)
                    {
                        claims.pixelData = true;
                        claims.encapsulated = true;
                        claims.pixelBytes = fragmentBytes;
                    }
                    continue;
                }
                if (encapsulatedSyntax && depth == 0)
                    return fail(at, "the Pixel Data are not encapsulated in a compressed transfer syntax");
                if (length > room)
                    return fail(at, "the Pixel Data claim " + std::to_string(length) + " bytes, " +
                                        std::to_string(room) + " follow");
                if (depth == 0)
                {
                    claims.pixelData = true;
                    claims.pixelBytes = length;
                }
                at = value + length;
                continue;
            }

            if (length == kUndefinedLength)
            {
                if (s.explicitVR && !sequenceVR && !unknownVR)
                    return fail(at, "the element " + tagText(tag) + " has an undefined length but is no sequence");
                // A UN element of undefined length holds an implicit VR sequence.
                Syntax inner = s;
                if (unknownVR)
                    inner.explicitVR = false;
                at = value;
                if (!walkSequence(at, end, true, depth + 1, inner, tag))
                    return false;
                continue;
            }
            if (length > room)
                return fail(at, "the element " + tagText(tag) + " claims " + std::to_string(length) + " bytes, " +
                                    std::to_string(room) + " follow");
            if (nested && length % 2 != 0)
                return fail(at, "the element " + tagText(tag) + " in a sequence item has an odd length");
            // Values that hold a sequence: SQ, and implicit or UN values that
            // start with an item (GDCM decodes those as sequences when asked).
            const bool startsWithItem = length >= 8 && tagAt(value, s.bigEndian) == kItem;
            if (sequenceVR || ((!s.explicitVR || unknownVR) && startsWithItem))
            {
                Syntax inner = s;
                if (unknownVR)
                    inner.explicitVR = false;
                std::size_t inside = value;
                if (!walkSequence(inside, value + length, false, depth + 1, inner, tag))
                    return false;
            }
            else if (depth == 0)
                noteClaim(tag, value, length, s);
            at = value + length;
        }
        if (untilDelimiter)
            return fail(at, "an item of undefined length is not closed");
        return true;
    }

    /// A delimiter's length is 0: GDCM reads the delimiter of encapsulated
    /// Pixel Data as one more fragment and allocates the length it claims.
    bool delimiterLengthIsZero(std::size_t at, Syntax s, const std::string& what)
    {
        const uint32_t length = u32(at + 4, s.bigEndian);
        if (length == 0)
            return true;
        return fail(at, what + " has the length " + std::to_string(length) + ", not 0");
    }

    /// Items of a sequence from `at`; for an undefined length up to and
    /// including its delimiter, within `end`.
    bool walkSequence(std::size_t& at, std::size_t end, bool undefined, int depth, Syntax s, uint32_t owner)
    {
        if (depth > kMaxNesting)
            return fail(at, "sequences are nested deeper than " + std::to_string(kMaxNesting) + " levels");
        while (at < end)
        {
            if (end - at < 8)
                return fail(at, "the sequence " + tagText(owner) + " ends inside an item header");
            const uint32_t tag = tagAt(at, s.bigEndian);
            const uint32_t length = u32(at + 4, s.bigEndian);
            if (tag == kSequenceDelimiter)
            {
                if (!undefined)
                    return fail(at, "a sequence delimiter stands in the sequence " + tagText(owner) +
                                        " of defined length");
                if (!delimiterLengthIsZero(at, s, "the delimiter of the sequence " + tagText(owner)))
                    return false;
                at += 8;
                return true;
            }
            if (tag != kItem)
                return fail(at, "the sequence " + tagText(owner) + " holds " + tagText(tag) + " where an item should be");
            std::size_t inside = at + 8;
            if (length == kUndefinedLength)
            {
                if (!walkDataSet(inside, end, true, depth, s))
                    return false;
                at = inside;
                continue;
            }
            if (length > end - inside)
                return fail(at, "an item of the sequence " + tagText(owner) + " claims " + std::to_string(length) +
                                    " bytes, " + std::to_string(end - inside) + " follow");
            if (length % 2 != 0)
                return fail(at, "an item of the sequence " + tagText(owner) + " has an odd length");
            if (!walkDataSet(inside, inside + length, false, depth, s))
                return false;
            at = inside;
        }
        if (undefined)
            return fail(at, "the sequence " + tagText(owner) + " is not closed");
        return true;
    }

    /// Fragments of encapsulated Pixel Data, up to and including their delimiter.
    bool walkFragments(std::size_t& at, std::size_t end, Syntax s, uint64_t& fragmentBytes)
    {
        while (at < end)
        {
            if (end - at < 8)
                return fail(at, "the Pixel Data end inside a fragment header");
            const uint32_t tag = tagAt(at, s.bigEndian);
            const uint32_t length = u32(at + 4, s.bigEndian);
            if (tag == kSequenceDelimiter)
            {
                if (!delimiterLengthIsZero(at, s, "the delimiter of the encapsulated Pixel Data"))
                    return false;
                at += 8;
                return true;
            }
            if (tag != kItem)
                return fail(at, "the Pixel Data hold " + tagText(tag) + " where a fragment should be");
            if (length == kUndefinedLength || length > end - at - 8)
                return fail(at, "a fragment of the Pixel Data claims more bytes than follow");
            fragmentBytes += length;
            at += 8 + std::size_t(length);
        }
        return fail(at, "the encapsulated Pixel Data are not closed");
    }

    void noteClaim(uint32_t tag, std::size_t value, uint32_t length, Syntax s)
    {
        auto binary16 = [&]() -> std::optional<uint64_t> {
            if (length < 2)
                return std::nullopt;
            return u16(value, s.bigEndian);
        };
        switch (tag)
        {
        case 0x00280002u:
            claims.samples = binary16();
            break;
        case 0x00280010u:
            claims.rows = binary16();
            break;
        case 0x00280011u:
            claims.columns = binary16();
            break;
        case 0x00280100u:
            claims.bitsAllocated = binary16();
            break;
        case 0x00280008u: {
            // Number of Frames is decimal text (IS).
            uint64_t frames = 0;
            bool digits = false;
            for (uint32_t i = 0; i < std::min<uint32_t>(length, 64); ++i)
            {
                const unsigned char c = m_bytes[value + i];
                if (c >= '0' && c <= '9')
                {
                    digits = true;
                    frames = std::min<uint64_t>(frames * 10 + (c - '0'), uint64_t(1) << 40);
                }
                else if (c == ' ' || c == '+' || c == '\0')
                {
                    if (digits && c != '+')
                        break;
                }
                else
                    break;
            }
            if (digits)
                claims.frames = frames;
            break;
        }
        default:
            break;
        }
    }

    /// Compressed Pixel Data against the bytes they would decode to. (Native
    /// Pixel Data shorter than the image are refused by the processors, which
    /// read no more than the file gives.)
    bool checkImageSize()
    {
        if (!claims.pixelData || !claims.encapsulated || !claims.rows || !claims.columns)
            return true;
        const uint64_t bits = std::max<uint64_t>(claims.bitsAllocated.value_or(16), 1);
        const uint64_t pixels = *claims.rows * *claims.columns * claims.samples.value_or(1) *
                                std::max<uint64_t>(claims.frames.value_or(1), 1);
        const uint64_t needed = (pixels * bits + 7) / 8;
        if (needed > kDecodedFloorBytes && needed / kMaxCompressionRatio > claims.pixelBytes)
        {
            problem = "the image would decode to " + std::to_string(needed) + " bytes from " +
                      std::to_string(claims.pixelBytes) + " bytes of compressed Pixel Data";
            return false;
        }
        return true;
    }

private:
    Source& m_bytes;
    std::size_t m_size;
    /// Offset of these bytes in the file, for messages.
    std::size_t m_base;
};

// The inflated data set of a deflated file, refused beyond what the
// compression ratio can justify.
std::optional<std::vector<unsigned char>> inflateDataSet(const unsigned char* bytes, std::size_t size,
                                                         std::string& problem)
{
    const uint64_t limit = std::max<uint64_t>(kDecodedFloorBytes, uint64_t(size) * kMaxCompressionRatio);
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    {
        problem = "its deflated data set cannot be inflated";
        return std::nullopt;
    }
    std::vector<unsigned char> out;
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(size, 0x7FFFFFFF));
    int status = Z_OK;
    while (status == Z_OK)
    {
        if (out.size() >= limit)
        {
            problem = "its deflated data set inflates beyond " + std::to_string(limit) + " bytes";
            inflateEnd(&stream);
            return std::nullopt;
        }
        const std::size_t had = out.size();
        out.resize(std::min<uint64_t>(limit, had + (std::size_t(1) << 16) + had / 2));
        stream.next_out = out.data() + had;
        stream.avail_out = static_cast<uInt>(out.size() - had);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(out.size() - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break;
        if (status == Z_BUF_ERROR)
            status = Z_OK;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
    {
        problem = "its deflated data set is damaged";
        return std::nullopt;
    }
    return out;
}

} // namespace

namespace
{
std::string findSourceProblem(Source& source)
{
    const std::size_t size = source.size();
    Walker walker(source);
    std::size_t at = 0;
    const bool preamble = size >= 132 && source[128] == 'D' && source[129] == 'I' && source[130] == 'C' &&
                          source[131] == 'M';
    if (preamble)
        at = 132;
    if (size < at + 8)
        return "the file is too short to hold a DICOM data element";
    // A file meta group may follow the preamble; without one the data set is
    // little endian, as GDCM reads old files.
    if (walker.u16(at, false) == 0x0002)
    {
        if (!walker.walkMeta(at))
            return walker.problem;
        // GDCM asserts when the file ends with its file meta group.
        if (walker.dataSetStart >= size)
            return "the file holds its file meta information and no data set";
    }
    else
        walker.guessSyntax(at);

    if (walker.deflated)
    {
        const std::vector<unsigned char> compressed = source.rest(walker.dataSetStart);
        std::string problem;
        const auto inflated = inflateDataSet(compressed.data(), compressed.size(), problem);
        if (!inflated)
            return problem;
        Source inflatedSource(inflated->data(), inflated->size());
        Walker inner(inflatedSource, walker.dataSetStart);
        inner.syntax = walker.syntax;
        std::size_t start = 0;
        if (!inner.walkDataSet(start, inflated->size(), false, 0, inner.syntax) || !inner.checkImageSize())
            return inner.problem + " in the inflated data set";
        return std::string();
    }
    at = walker.dataSetStart;
    if (!walker.walkDataSet(at, size, false, 0, walker.syntax) || !walker.checkImageSize())
        return walker.problem;
    return std::string();
}
} // namespace

std::string findProblem(const unsigned char* bytes, std::size_t size)
{
    Source source(bytes, size);
    return findSourceProblem(source);
}

std::string findFileProblem(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::string("it cannot be opened: ") + std::strerror(errno);
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    {
        ::close(descriptor);
        return "it is no regular file";
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size == 0)
    {
        ::close(descriptor);
        return "the file is empty";
    }
    Source source(descriptor, size);
    std::string problem = findSourceProblem(source);
    ::close(descriptor);
    if (!source.good())
        return "it cannot be read";
    return problem;
}

bool hasDicomPreamble(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    char marker[4] = {};
    const bool read = ::pread(descriptor, marker, 4, 128) == 4;
    ::close(descriptor);
    return read && std::memcmp(marker, "DICM", 4) == 0;
}

} // namespace felnDicomStructure
