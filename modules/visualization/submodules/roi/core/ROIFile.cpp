/*
 * Reads and writes the line-based text of a ROI file. parse() goes through the lines in order,
 * first the keyword header and then the region records, and relies on Reader for the checks and
 * for error texts with a line number. The first failed check ends the parse with false and can
 * leave the content partly filled, so a caller uses it only after true. writeV2() produces the
 * layout that parse() recognises by HEADER_V2, in the same line order. normalisedGeometry()
 * supplies the bounds that the points are checked against.
 */
#include "modules/visualization/submodules/roi/core/ROIFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

namespace roi_file
{

// Gives at least one field, even for an empty line, and keeps empty fields: "a  b" with two blanks
// gives "a", "" and "b", and "1 2 " gives "1", "2" and "". The parser depends on this to notice
// doubled and trailing blanks.
std::size_t splitString(const std::string& line, std::vector<std::string>& fields, char separator)
{
    fields.clear();
    std::size_t start = 0;
    while (true)
    {
        const std::size_t at = line.find(separator, start);
        if (at == std::string::npos)
        {
            fields.push_back(line.substr(start));
            break;
        }
        fields.push_back(line.substr(start, at - start));
        start = at + 1;
    }
    return fields.size();
}

// Replaces the first occurrence only. Reader::real() uses it for a decimal comma: "1,5" becomes
// "1.5", while "1,2,3" becomes "1.2,3" and is then refused as a number.
bool replaceString(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

namespace
{
/// Whether the first `count` fields hold something (two blanks in a row give an empty field).
bool allPresent(const std::vector<std::string>& fields, std::size_t count)
{
    // The caller makes sure that there are at least `count` fields; with fewer, the end of the
    // range would lie past the vector.
    return std::none_of(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(count),
                        [](const std::string& field) { return field.empty(); });
}

/// `line` without the blanks at its end.
std::string withoutTrailingBlanks(const std::string& line)
{
    const std::size_t last = line.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : line.substr(0, last + 1);
}

/// The parse of one file: lines are read through it so that every message
/// names the line (1-based) it comes from.
class Reader
{
public:
    // Both arguments are kept as references, so the lines and the error string must outlive the
    // reader.
    Reader(const std::vector<std::string>& lines, std::string& error) : m_Lines(lines), m_Error(error) {}

    bool line(std::size_t index, const std::string*& out, const char* what)
    {
        if (index >= m_Lines.size())
            return fail(index, std::string("the file ends before ") + what);
        out = &m_Lines[index];
        return true;
    }

    /// The fields of a header line after its keyword.
    bool header(std::size_t index, const char* keyword, std::size_t values, std::vector<std::string>& fields)
    {
        const std::string* text = nullptr;
        if (!line(index, text, keyword))
            return false;
        splitString(*text, fields, ' ');
        // The whole first field is compared, so a longer word that merely starts with the keyword
        // is refused.
        if (fields.empty() || fields[0] != keyword)
            return fail(index, std::string("\"") + keyword + "\" expected");
        // As the format's readers do, the values are the fields after the
        // keyword and whatever follows them (a trailing blank) is ignored.
        if (values != 0 && (fields.size() < values + 1 || !allPresent(fields, values + 1)))
            return fail(index, std::string("\"") + keyword + "\" needs " + std::to_string(values) + " values");
        return true;
    }

    // Reads into a long long first, so that a value outside T is caught by the range test instead
    // of wrapping: for a std::uint32_t both "-1" and "4294967296" are refused. The number must use
    // up the whole field, so "12a" fails, and std::from_chars accepts neither leading blanks nor a
    // plus sign.
    template <class T>
    bool integer(std::size_t index, const std::string& field, T& out, const char* what)
    {
        const char* first = field.data();
        const char* last = first + field.size();
        long long value = 0;
        const auto result = std::from_chars(first, last, value);
        if (field.empty() || result.ec != std::errc() || result.ptr != last ||
            value < static_cast<long long>(std::numeric_limits<T>::min()) ||
            value > static_cast<long long>(std::numeric_limits<T>::max()))
            return fail(index, std::string(what) + " is not a valid whole number: \"" + field + "\"");
        out = static_cast<T>(value);
        return true;
    }

    // std::from_chars ignores the locale and knows only the decimal point, so a comma is replaced
    // first, in this function's own copy of the field.
    bool real(std::size_t index, std::string field, float& out, const char* what)
    {
        replaceString(field, ",", ".");
        const char* first = field.data();
        const char* last = first + field.size();
        float value = 0.0f;
        const auto result = std::from_chars(first, last, value);
        // std::from_chars also accepts "inf" and "nan", which is why the value is tested for being
        // finite as well.
        if (field.empty() || result.ec != std::errc() || result.ptr != last || !std::isfinite(value))
            return fail(index, std::string(what) + " is not a number: \"" + field + "\"");
        out = value;
        return true;
    }

    bool fail(std::size_t index, const std::string& text)
    {
        m_Error = "line " + std::to_string(index + 1) + ": " + text;
        return false;
    }

private:
    const std::vector<std::string>& m_Lines;
    std::string& m_Error;
};
} // namespace

// Scales the volume so that its longest side has half extent 1. Dimensions 200, 200, 100 with
// spacing 1, 1, 1 give half extents 1, 1, 0.5 and a spacing of 0.005 on each axis. If no side is
// longer than zero, the results are zeros and nothing is divided.
void normalisedGeometry(const std::uint32_t* dims, const float* spacing, float* halfExtent, float* normSpacing)
{
    float extent[3];
    for (int i = 0; i < 3; ++i)
        extent[i] = static_cast<float>(dims[i]) * spacing[i];
    const float largest = std::max({extent[0], extent[1], extent[2]});
    for (int i = 0; i < 3; ++i)
    {
        halfExtent[i] = largest > 0.0f ? extent[i] / largest : 0.0f;
        normSpacing[i] = largest > 0.0f ? spacing[i] / largest : 0.0f;
    }
}

bool parse(const std::vector<std::string>& lines, Content& content, std::string& error)
{
    // Clears what an earlier parse left behind, since records are appended below and the session
    // layout sets no tract for the file as a whole.
    content = Content();
    Reader reader(lines, error);
    if (lines.empty())
        return reader.fail(0, "the file is empty");
    if (lines[0] == HEADER_V1)
        content.layout = Layout::V1;
    else if (lines[0] == HEADER_V2)
        content.layout = Layout::V2;
    else if (lines[0] == HEADER_SESSION)
        content.layout = Layout::SESSION;
    else
        return reader.fail(0, "not a ROI file (its first line is not \"ROI FILE\", \"ROI FILE v2\" or "
                              "\"ROI FILE SESSION\")");

    std::vector<std::string> fields;
    const std::string* text = nullptr;
    // Patient ID: everything after the keyword.
    if (!reader.line(1, text, "PATIENT_ID"))
        return false;
    // The line is not split, because an id may contain blanks. 11 is the length of the keyword
    // with its blank; a line with the bare keyword is accepted and gives an empty id.
    if (text->compare(0, 11, "PATIENT_ID ") != 0 && *text != "PATIENT_ID")
        return reader.fail(1, "\"PATIENT_ID\" expected");
    content.patientId = text->size() > 11 ? text->substr(11) : std::string();

    if (!reader.header(2, "VOLUME_DIMENSION", 3, fields))
        return false;
    for (int i = 0; i < 3; ++i)
    {
        if (!reader.integer(2, fields[1 + i], content.dims[i], "a volume dimension"))
            return false;
        if (content.dims[i] == 0 || content.dims[i] > 65535)
            return reader.fail(2, "a volume dimension must lie between 1 and 65535");
    }
    if (!reader.header(3, "PIXEL_SPACING", 3, fields))
        return false;
    for (int i = 0; i < 3; ++i)
    {
        if (!reader.real(3, fields[1 + i], content.spacing[i], "a pixel spacing"))
            return false;
        // Together with dimensions of at least 1, this keeps the extents above zero for
        // normalisedGeometry().
        if (!(content.spacing[i] > 0.0f))
            return reader.fail(3, "a pixel spacing must be positive");
    }
    if (!reader.header(4, "ID_Count", 1, fields) || !reader.integer(4, fields[1], content.idCount, "the id count"))
        return false;

    // Index of the NUMBER_OF_ROIS line: 5, or 7 in the V2 layout, which puts the tract's name and
    // id before it.
    std::size_t next = 5;
    if (content.layout == Layout::V2)
    {
        if (!reader.line(5, text, "TRACT_NAME"))
            return false;
        if (text->compare(0, 10, "TRACT_NAME") != 0)
            return reader.fail(5, "\"TRACT_NAME\" expected");
        splitString(*text, fields, ' ');
        content.tractName = fields.size() > 1 ? fields[1] : std::string();
        if (!reader.header(6, "TRACT_ID", 1, fields) || !reader.integer(6, fields[1], content.tractId, "the tract id"))
            return false;
        next = 7;
    }
    int count = 0;
    if (!reader.header(next, "NUMBER_OF_ROIS", 1, fields) ||
        !reader.integer(next, fields[1], count, "the number of ROIs"))
        return false;
    if (count < 0)
        return reader.fail(next, "the number of ROIs is negative");
    ++next;

    float halfExtent[3];
    float normSpacing[3];
    normalisedGeometry(content.dims, content.spacing, halfExtent, normSpacing);
    // A record is a name, an id line, a point count and a line of coordinates; the session layout
    // adds a tract line after the id line. With 3 regions in a V2 file, next is 8 here and at
    // least 8 + 4 * 3 = 20 lines are needed.
    const std::size_t recordLines = content.layout == Layout::SESSION ? 5 : 4;
    // Checked once for all records, so the loop below can index the lines directly. A count larger
    // than the file can hold is refused here, before any record is read.
    if (lines.size() < next + recordLines * static_cast<std::size_t>(count))
        return reader.fail(lines.size(), "the file ends before its " + std::to_string(count) + " ROIs");
    std::set<std::uint32_t> ids;
    for (int r = 0; r < count; ++r)
    {
        Record record;
        record.name = lines[next];
        const std::size_t idLine = next + 1;
        splitString(lines[idLine], fields, ' ');
        if (fields.size() < 3 || !allPresent(fields, 3))
            return reader.fail(idLine, "id, type and plane expected");
        if (!reader.integer(idLine, fields[0], record.id, "the ROI id") ||
            !reader.integer(idLine, fields[1], record.type, "the ROI type") ||
            !reader.integer(idLine, fields[2], record.plane, "the ROI plane"))
            return false;
        if (record.type < 0 || record.type > 2)
            return reader.fail(idLine, "the ROI type must be 0, 1 or 2");
        if (record.plane < 0 || record.plane > 3)
            return reader.fail(idLine, "the ROI plane must be 0, 1, 2 or 3");
        // insert() reports false when the id is already in the set, so the second region with the
        // same id is the one named in the message.
        if (!ids.insert(record.id).second)
            return reader.fail(idLine, "the ROI id " + std::to_string(record.id) + " is used twice");
        std::size_t at = idLine + 1;
        if (content.layout == Layout::SESSION)
        {
            splitString(lines[at], fields, ' ');
            if (fields.size() < 2)
                return reader.fail(at, "tract name and tract id expected");
            record.tractName = fields[0];
            if (!reader.integer(at, fields[1], record.tractId, "the tract id"))
                return false;
            ++at;
        }
        std::uint32_t points = 0;
        // integer() refuses a field with blanks, so those at the end of the line are cut off
        // first.
        if (!reader.integer(at, withoutTrailingBlanks(lines[at]), points, "the number of points"))
            return false;
        ++at;
        splitString(lines[at], fields, ' ');
        // Each coordinate is followed by one space: trailing empty fields.
        while (!fields.empty() && fields.back().empty())
            fields.pop_back();
        // Two points need exactly six numbers. Zero points go with an empty line, whose single
        // empty field has just been removed.
        if (fields.size() != 3 * static_cast<std::size_t>(points))
            return reader.fail(at, std::to_string(points) + " points need " + std::to_string(3 * std::size_t(points)) +
                                       " coordinates, the line has " + std::to_string(fields.size()));
        record.points.resize(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i)
        {
            if (!reader.real(at, fields[i], record.points[i], "a coordinate"))
                return false;
            // The volume spans plus or minus its half extent on each axis.
            const float limit = halfExtent[i % 3] * (1.0f + 1e-4f) + 1e-6f;
            // The small margin allows for rounding, such as that of the six decimals in the file:
            // a half extent of 0.5 gives a limit of about 0.500051. Coordinates come in triples,
            // so i % 3 is the axis.
            if (std::fabs(record.points[i]) > limit)
                return reader.fail(at, "a point lies outside the volume");
        }
        content.records.push_back(std::move(record));
        next += recordLines;
    }
    // Empty lines after the last record are accepted, as a final line break can leave one. Any
    // other text means that the count and the content disagree.
    for (std::size_t i = next; i < lines.size(); ++i)
        if (!lines[i].empty())
            return reader.fail(i, "more lines than its " + std::to_string(count) + " ROIs");
    return true;
}

namespace
{
std::string formatReal(double value)
{
    // Fixed notation with six decimals and "." whatever the locale.
    char buffer[400];
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // makes 317 characters, so the buffer is large enough and result.ec needs no test.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

/// Names are whole lines: a line break inside one would break the file.
std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}
} // namespace

// Both dims and spacing must point to three values. Nothing is checked against the rules of
// parse(), so valid types, planes and unique ids are up to the caller.
std::string writeV2(const std::string& patientId, const std::uint32_t* dims, const double* spacing,
                    std::uint32_t idCount, const std::string& tractName, int tractId,
                    const std::vector<Record>& records)
{
    std::ostringstream out;
    out << HEADER_V2 << "\n";
    out << "PATIENT_ID " << oneLine(patientId) << "\n";
    out << "VOLUME_DIMENSION " << dims[0] << " " << dims[1] << " " << dims[2] << "\n";
    out << "PIXEL_SPACING " << formatReal(spacing[0]) << " " << formatReal(spacing[1]) << " "
        << formatReal(spacing[2]) << "\n";
    out << "ID_Count " << idCount << "\n";
    out << "TRACT_NAME " << oneLine(tractName) << "\n";
    out << "TRACT_ID " << tractId << "\n";
    out << "NUMBER_OF_ROIS " << records.size() << "\n";
    for (const Record& record : records)
    {
        out << oneLine(record.name) << "\n";
        out << record.id << " " << record.type << " " << record.plane << "\n";
        // An incomplete triple at the end is neither counted nor written: the division drops it
        // here and the condition i + 2 < size() drops it below, so the count and the coordinates
        // agree.
        out << record.points.size() / 3 << "\n";
        for (std::size_t i = 0; i + 2 < record.points.size(); i += 3)
            out << formatReal(record.points[i]) << " " << formatReal(record.points[i + 1]) << " "
                << formatReal(record.points[i + 2]) << " ";
        // Written for a region without points too, so that each record keeps its four lines.
        out << "\n";
    }
    return out.str();
}

} // namespace roi_file
