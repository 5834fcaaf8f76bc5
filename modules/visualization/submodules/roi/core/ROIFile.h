#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The ".roi" text files of the regions of one fiber bundle. Written in the
/// layout whose first line is "ROI FILE v2"; read in that layout and in the
/// older "ROI FILE" and "ROI FILE SESSION" layouts. Parsing checks the whole
/// file before anything uses it, so a caller can refuse a malformed file
/// without having changed anything. No state, no locale dependence.
namespace roi_file
{

constexpr const char* HEADER_V1 = "ROI FILE";
constexpr const char* HEADER_V2 = "ROI FILE v2";
constexpr const char* HEADER_SESSION = "ROI FILE SESSION";

enum class Layout
{
    V1,
    V2,
    SESSION
};

/// One region as a file holds it. `points` are flat (x, y, z) in normalised
/// view space.
struct Record
{
    std::string name;
    std::uint32_t id = 0;
    int type = 0;  ///< 0 seed, 1 NOT, 2 AND
    int plane = 0; ///< 0 none, 1 sagittal, 2 coronal, 3 axial
    std::string tractName; ///< "ROI FILE SESSION" only
    int tractId = -1;      ///< "ROI FILE SESSION" only
    std::vector<float> points;
};

struct Content
{
    Layout layout = Layout::V2;
    std::string patientId;
    std::uint32_t dims[3] = {0, 0, 0};
    float spacing[3] = {0.0f, 0.0f, 0.0f};
    std::uint32_t idCount = 0;
    std::string tractName; ///< "ROI FILE v2": the first word of the TRACT_NAME line
    int tractId = -1;      ///< "ROI FILE v2"
    std::vector<Record> records;
};

/// Splits at every `separator` (two separators give an empty field, a
/// trailing one an empty last field). Empties `fields` first; returns the count.
std::size_t splitString(const std::string& line, std::vector<std::string>& fields, char separator);

/// Replaces the first occurrence of `from`; true when there was one.
bool replaceString(std::string& text, const std::string& from, const std::string& to);

/// Reads the file's lines (without terminators). On a malformed file returns
/// false with a message naming the line; `content` is then unspecified.
bool parse(const std::vector<std::string>& lines, Content& content, std::string& error);

/// Geometry of the file's volume in normalised view space, single precision:
/// half extent (extent over the largest extent) and normalised spacing
/// (spacing over the largest extent) per axis.
void normalisedGeometry(const std::uint32_t* dims, const float* spacing, float* halfExtent, float* normSpacing);

/// The "ROI FILE v2" text of the given header values and records.
std::string writeV2(const std::string& patientId, const std::uint32_t* dims, const double* spacing,
                    std::uint32_t idCount, const std::string& tractName, int tractId,
                    const std::vector<Record>& records);

} // namespace roi_file
