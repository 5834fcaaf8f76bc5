/*
 * Turns the stored bytes of DICOM elements into text, numbers and sequences, keeping no state.
 * Most reads that take a data set fetch the bytes through one function that tells an absent
 * element from an empty one, then pass them to a text parser or put them together as little
 * endian. The decimal parsers share one helper, so blanks, a plus sign and non-finite numbers are
 * treated alike. The two refusal functions work the other way round: an empty string means the
 * value can be used.
 */
#include "acquisitions/dicom/felnDicomValues.h"
#include "utilities/Diagnostics.h"

#include <gdcmDataElement.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <exception>
#include <sstream>

namespace felnDicomValues
{
namespace
{
// NUL does not count as a blank, so a caller that must also drop NUL padding tests for it itself.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Parses a number at the start of [first, last) after blanks and an optional '+'.
std::optional<double> leadingNumber(const char* first, const char* last, const char** stop = nullptr)
{
    while (first != last && isBlank(*first))
        ++first;
    // std::from_chars takes a minus sign but no plus sign, so "+1.5" would fail without this step.
    if (first != last && *first == '+')
        ++first;
    double value = 0.0;
    const auto result = std::from_chars(first, last, value);
    // std::from_chars also parses "inf" and "nan"; the finite check turns both into no number. On
    // failure the caller's stop pointer stays as it was.
    if (result.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    if (stop != nullptr)
        *stop = result.ptr;
    return value;
}
} // namespace

std::optional<std::string> valueBytes(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    if (!dataSet.FindDataElement(tag))
        return std::nullopt;
    const gdcm::DataElement& element = dataSet.GetDataElement(tag);
    const gdcm::ByteValue* value = element.GetByteValue();
    // A present element without plain bytes gives an empty string, which callers can tell from the
    // nullopt of an absent one.
    if (!value || !value->GetPointer())
        return std::string();
    return std::string(value->GetPointer(), value->GetLength());
}

bool hasValue(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    if (!dataSet.FindDataElement(tag))
        return false;
    return !dataSet.GetDataElement(tag).IsEmpty();
}

std::string firstText(const std::string& bytes)
{
    std::size_t begin = 0;
    while (begin < bytes.size() && isBlank(bytes[begin]))
        ++begin;
    // The search starts after the leading blanks; " ORIGINAL\PRIMARY" gives "ORIGINAL".
    std::size_t end = bytes.find('\\', begin);
    if (end == std::string::npos)
        end = bytes.size();
    // UI values are padded to an even length with NUL, not with a blank.
    while (end > begin && bytes[end - 1] == '\0')
        --end;
    return bytes.substr(begin, end - begin);
}

std::vector<double> decimals(const std::string& bytes)
{
    std::vector<double> values;
    std::size_t begin = 0;
    while (true)
    {
        const std::size_t end = bytes.find('\\', begin);
        const std::size_t stop = end == std::string::npos ? bytes.size() : end;
        // One value is pushed for each part, so positions in the list hold: "1\x\3" gives 1, 0, 3,
        // and an empty string gives a single 0.
        values.push_back(leadingNumber(bytes.data() + begin, bytes.data() + stop).value_or(0.0));
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return values;
}

std::vector<double> wholeDecimals(const std::string& bytes)
{
    std::vector<double> values;
    std::size_t begin = 0;
    while (true)
    {
        const std::size_t end = bytes.find('\\', begin);
        const char* const last = bytes.data() + (end == std::string::npos ? bytes.size() : end);
        const char* stop = nullptr;
        const auto value = leadingNumber(bytes.data() + begin, last, &stop);
        // Padding after the number is stepped over, so that only foreign characters leave stop
        // short of the end: "0.5 \2" gives 0.5 and 2, while "0.5mm\2" gives no values.
        while (value && stop != last && (isBlank(*stop) || *stop == '\0'))
            ++stop;
        if (!value || stop != last)
            return {};
        values.push_back(*value);
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return values;
}

std::optional<double> firstDecimal(const std::string& bytes)
{
    const std::size_t end = bytes.find('\\');
    return leadingNumber(bytes.data(), bytes.data() + (end == std::string::npos ? bytes.size() : end));
}

double textToNumber(const std::string& bytes)
{
    return leadingNumber(bytes.data(), bytes.data() + bytes.size()).value_or(0.0);
}

// Only a value of length zero counts as empty; one made of blanks gives an empty string, not
// nullopt.
std::optional<std::string> text(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    const auto bytes = valueBytes(dataSet, tag);
    if (!bytes || bytes->empty())
        return std::nullopt;
    return firstText(*bytes);
}

// nullopt also stands for a first value that is no number; the caller cannot tell this from an
// absent element.
std::optional<double> decimal(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    const auto bytes = valueBytes(dataSet, tag);
    if (!bytes || bytes->empty())
        return std::nullopt;
    return firstDecimal(*bytes);
}

std::optional<std::vector<double>> decimalList(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    const auto bytes = valueBytes(dataSet, tag);
    if (!bytes || bytes->empty())
        return std::nullopt;
    return decimals(*bytes);
}

// A value that fails to parse gives an empty list inside the optional, distinct from nullopt.
std::optional<std::vector<double>> wholeDecimalList(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    const auto bytes = valueBytes(dataSet, tag);
    if (!bytes || bytes->empty())
        return std::nullopt;
    return wholeDecimals(*bytes);
}

std::optional<uint16_t> unsignedShort(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    const auto bytes = valueBytes(dataSet, tag);
    if (!bytes || bytes->size() < 2)
        return std::nullopt;
    // The bytes 0x34 0x12 give 0x1234. The casts to unsigned char keep a byte of 0x80 or more from
    // being sign-extended over the other one.
    return static_cast<uint16_t>(static_cast<unsigned char>((*bytes)[0]) |
                                 (static_cast<unsigned char>((*bytes)[1]) << 8));
}

namespace
{
gdcm::VR::VRType representationOf(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    return dataSet.GetDataElement(tag).GetVR();
}

bool isText(gdcm::VR::VRType vr)
{
    return vr == gdcm::VR::DS || vr == gdcm::VR::IS || vr == gdcm::VR::LO || vr == gdcm::VR::SH ||
           vr == gdcm::VR::CS || vr == gdcm::VR::LT || vr == gdcm::VR::ST;
}

// Shifting makes the result independent of the host's byte order. No range is checked here: offset
// + size must lie within the string, and size may be at most 8.
uint64_t littleEndian(const std::string& bytes, std::size_t offset, std::size_t size)
{
    uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= uint64_t(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}
} // namespace

int32_t truncateToInt32(double value)
{
    // Written as a negated comparison so that NaN, for which every ordering test is false, ends
    // here too. Beyond the limits the cast below would be undefined; inside them -2.9 gives -2.
    if (!(value > std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

std::optional<std::vector<double>> doubles(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    const auto bytes = valueBytes(dataSet, tag);
    if (!bytes || bytes->empty())
        return std::nullopt;
    if (isText(representationOf(dataSet, tag)))
        return decimals(*bytes);
    // Binary values take 8 bytes each, so a remainder means the bytes are not a list of doubles.
    if (bytes->size() % 8 != 0)
        return std::nullopt;
    std::vector<double> values(bytes->size() / 8);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        const uint64_t bits = littleEndian(*bytes, 8 * i, 8);
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&values[i], &bits, 8);
    }
    return values;
}

std::optional<uint32_t> unsignedLong(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    const auto bytes = valueBytes(dataSet, tag);
    if (!bytes || bytes->size() < 4)
        return std::nullopt;
    return static_cast<uint32_t>(littleEndian(*bytes, 0, 4));
}

std::optional<int64_t> integer(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    const auto bytes = valueBytes(dataSet, tag);
    if (!bytes || bytes->empty())
        return std::nullopt;
    const gdcm::VR::VRType vr = representationOf(dataSet, tag);
    // Of unknown representation (implicit VR, private tag): text when every
    // byte could belong to a written number, else binary.
    bool looksWritten = true;
    // With no known representation, "12 " is read as text, while the bytes 0C 00 00 00 hold a
    // character no written number has and are read as binary 12.
    for (const char c : *bytes)
        looksWritten = looksWritten && ((c >= '0' && c <= '9') || c == '-' || c == '+' || isBlank(c) || c == '\0');
    const bool unknown = (vr == gdcm::VR::INVALID || vr == gdcm::VR::UN) && !looksWritten;
    if (vr == gdcm::VR::SL || (unknown && bytes->size() == 4))
        return static_cast<int64_t>(static_cast<int32_t>(littleEndian(*bytes, 0, 4)));
    if (vr == gdcm::VR::UL && bytes->size() >= 4)
        return static_cast<int64_t>(littleEndian(*bytes, 0, 4));
    if (vr == gdcm::VR::SS || (unknown && bytes->size() == 2))
        return static_cast<int64_t>(static_cast<int16_t>(littleEndian(*bytes, 0, 2)));
    if (vr == gdcm::VR::US && bytes->size() >= 2)
        return static_cast<int64_t>(littleEndian(*bytes, 0, 2));
    std::string value = firstText(*bytes);
    while (!value.empty() && (isBlank(value.back()) || value.back() == '\0'))
        value.pop_back();
    // As in leadingNumber, the plus sign has to go before std::from_chars sees the text.
    if (!value.empty() && value.front() == '+')
        value.erase(0, 1);
    int64_t number = 0;
    // Parsing stops at the first character that is no digit, so "12.7" gives 12. An empty text or
    // a number beyond 64 bits sets an error and gives nullopt.
    const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
    if (result.ec != std::errc())
        return std::nullopt;
    return number;
}

gdcm::SmartPointer<gdcm::SequenceOfItems> sequence(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    if (!dataSet.FindDataElement(tag))
        return nullptr;
    // Decoding nested bytes can throw; the error is logged and becomes null, so callers handle it
    // like an absent sequence.
    try
    {
        return dataSet.GetDataElement(tag).GetValueAsSQ();
    }
    catch (const std::exception& error)
    {
        feln::console::err("felnDicomValues::sequence", feln::arrow::kShort,
                           feln::console::joined("Element ", tag, " is not a readable sequence: ", error.what()));
        return nullptr;
    }
}

std::string inPlaneSpacingRefusal(double columnSpacing, double rowSpacing, const std::string& path)
{
    // NaN fails the comparisons with 0, and infinity fails the finite checks.
    if (columnSpacing > 0.0 && rowSpacing > 0.0 && std::isfinite(columnSpacing) && std::isfinite(rowSpacing))
        return std::string();
    std::ostringstream text;
    text << "The Pixel Spacing (0028,0030) of " << path << " puts its rows " << rowSpacing << " mm and its columns "
         << columnSpacing << " mm apart: both spacings must be above 0!";
    return text.str();
}

std::string bValueRefusal(double b, const std::string& path, const std::string& what)
{
    // NaN fails both comparisons and is refused; 0 and 2147483647 themselves are accepted.
    if (b >= 0.0 && b <= double(std::numeric_limits<int32_t>::max()))
        return std::string();
    std::ostringstream text;
    text << "The file " << path << " gives " << what << " the Diffusion b-value (0018,9087) " << b
         << (std::isfinite(b) && b > 0.0 ? ": b-values above 2147483647 cannot be held!" : ": b-values are 0 or more!");
    return text.str();
}

} // namespace felnDicomValues
