#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gdcm
{
class DataSet;
} // namespace gdcm

/// How the files of a DICOM folder become one stack of slices: their order
/// along the slice normal, the stack they form, the positions they share and
/// the slice spacing of the stack (used by felnDicomProcessor).
namespace felnDicomStacking
{
/// Image Position (Patient) tolerance, millimetres.
constexpr double kPositionTolerance = 1e-5;

/// Slices closer than this along their normal share one position, mm (twice
/// the rounding of positions written to two decimals).
constexpr double kSamePosition = 0.01;

/// A slice lies where its position says when its offset within its plane
/// from the stack's first slice is below this, mm.
constexpr double kInPlaneTolerance = 0.01;

using Vector3 = std::array<double, 3>;

Vector3 normalOf(const std::array<double, 6>& o);

double dot(const Vector3& a, const Vector3& b);

struct SortKeys
{
    std::optional<Vector3> position;
    /// Image Orientation (Patient): row then column cosines.
    std::optional<std::array<double, 6>> orientation;
    std::optional<double> sliceLocation;
    std::optional<int32_t> instanceNumber;
};

SortKeys sortKeysOf(const gdcm::DataSet& dataSet);

// Slices go in the order of their positions along the slice normal (row x
// column of the first file's orientation), whatever their numbers; then by
// Slice Location, then by Instance Number. A rule applies when both files
// hold its attribute; otherwise the next rule decides.
bool sliceGoesBefore(const SortKeys& a, const SortKeys& b);

/// What a folder scan learns of one file from its header.
struct FileSummary
{
    std::string path;
    /// Empty when the file can be read as an image.
    std::string problem;
    std::optional<std::string> modality;
    std::optional<std::string> seriesUID;
    SortKeys keys;
    std::optional<std::string> echoNumbers;
    std::optional<double> gantryTilt;
    std::optional<double> sliceThickness;
    std::optional<double> spacingBetweenSlices;
    std::optional<uint16_t> rows, columns;
};

/// Slices of one stack are parallel within this angle.
constexpr double kParallelDegrees = 0.1;

/// A number with up to three decimals, without trailing zeros.
std::string shortNumber(double value);

/// A length in millimetres with up to three decimals, without trailing zeros.
std::string millimetres(double value);

/// A list of names: "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& names);

/// The slices of the stack a folder's series is read as, in stack order,
/// with what the user must be told of it.
struct StackPlan
{
    std::vector<FileSummary> slices;
    /// Per slice, where it lies (its Image Position (Patient), or, without
    /// positions, a place along the normal from its Slice Location or its
    /// number), patient millimetres.
    std::vector<Vector3> positions;
    /// Unit slice normal of the stack.
    Vector3 normal{0, 0, 1};
    /// The positions are the files' own.
    bool placed = true;
    /// Per slice, its place along the stack in `unit` (`measure`); two
    /// slices closer than `same` share a position.
    std::vector<double> along;
    const char* unit = " mm";
    const char* measure = "along the slice normal";
    double same = kSamePosition;
    std::vector<std::string> notices;
};

/// Why slices in stack order, lying at `along` (in `unit`, `measure`), cannot be one
/// volume because some share a position (closer than `same`), naming their
/// files; empty when none do.
std::string findSharedPositions(const std::vector<const FileSummary*>& slices, const std::vector<double>& along,
                                const char* unit, const char* measure, double same,
                                const std::function<std::string(const std::string&)>& name);

/// Orders a series' files into one stack of parallel slices along their
/// normal. Files not parallel to the largest stack, or without the attribute
/// that places the others, are left out and named; a stack whose order
/// cannot be told is refused (std::runtime_error). `name` gives the name a
/// file is shown by.
StackPlan planStack(std::vector<FileSummary> members, const std::function<std::string(const std::string&)>& name);

/// The slice spacing of a stack from the positions of all its slices along
/// the normal: the median gap, which a missing slice or a stray one does not
/// move. `reversed` when the positions run against the normal. `notice` says
/// which gaps were found and the one used when they differ by more than
/// 1 % (at least 0.015 mm, the rounding of positions written to 2 decimals).
struct StackSpacing
{
    double spacing = 0.0;
    bool reversed = false;
    std::string notice;
};

std::optional<StackSpacing> stackSpacingOf(const std::vector<std::array<double, 3>>& positions,
                                           const std::array<double, 3>& normal);

} // namespace felnDicomStacking
