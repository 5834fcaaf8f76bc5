#include "acquisitions/dicom/felnDicomValues.h"

#include <gdcmDataElement.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <iostream>

namespace felnDicomValues
{
namespace
{
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Parses a number at the start of [first, last) after blanks and an optional '+'.
std::optional<double> leadingNumber(const char* first, const char* last)
{
    while (first != last && isBlank(*first))
        ++first;
    if (first != last && *first == '+')
        ++first;
    double value = 0.0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}
} // namespace

std::optional<std::string> valueBytes(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    if (!dataSet.FindDataElement(tag))
        return std::nullopt;
    const gdcm::DataElement& element = dataSet.GetDataElement(tag);
    const gdcm::ByteValue* value = element.GetByteValue();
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
        values.push_back(leadingNumber(bytes.data() + begin, bytes.data() + stop).value_or(0.0));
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

std::optional<std::string> text(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    const auto bytes = valueBytes(dataSet, tag);
    if (!bytes || bytes->empty())
        return std::nullopt;
    return firstText(*bytes);
}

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

std::optional<uint16_t> unsignedShort(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    const auto bytes = valueBytes(dataSet, tag);
    if (!bytes || bytes->size() < 2)
        return std::nullopt;
    return static_cast<uint16_t>(static_cast<unsigned char>((*bytes)[0]) |
                                 (static_cast<unsigned char>((*bytes)[1]) << 8));
}

gdcm::SmartPointer<gdcm::SequenceOfItems> sequence(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
    if (!dataSet.FindDataElement(tag))
        return nullptr;
    try
    {
        return dataSet.GetDataElement(tag).GetValueAsSQ();
    }
    catch (const std::exception& error)
    {
        std::cerr << "felnDicomValues::sequence -> Element " << tag << " is not a readable sequence: "
                  << error.what() << std::endl;
        return nullptr;
    }
}

} // namespace felnDicomValues
