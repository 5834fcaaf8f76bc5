#include "acquisitions/dicom/felnDicomProcessor.h"

#include "acquisitions/dicom/felnDicomDecoder.h"
#include "acquisitions/dicom/felnDicomListing.h"
#include "acquisitions/dicom/felnDicomStructure.h"
#include "acquisitions/dicom/felnDicomValues.h"
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "utilities/MemoryAvailable.h"

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmMediaStorage.h>
#include <gdcmPhotometricInterpretation.h>
#include <gdcmPixelFormat.h>
#include <gdcmReader.h>
#include <gdcmSystem.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

namespace
{
using felnDicomValues::decimal;
using felnDicomValues::decimalList;
using felnDicomValues::text;
using felnDicomValues::truncateToInt32;

const gdcm::Tag kModality(0x0008, 0x0060);
const gdcm::Tag kSeriesInstanceUID(0x0020, 0x000E);
const gdcm::Tag kTriggerTime(0x0018, 0x1060);
const gdcm::Tag kImagePositionPatient(0x0020, 0x0032);
const gdcm::Tag kImageOrientationPatient(0x0020, 0x0037);
const gdcm::Tag kSliceLocation(0x0020, 0x1041);
const gdcm::Tag kInstanceNumber(0x0020, 0x0013);
const gdcm::Tag kPixelData(0x7FE0, 0x0010);

/// Image Position (Patient) tolerance, millimetres.
constexpr double kPositionTolerance = 1e-5;
/// Slices closer than this along their normal share one position, mm (twice
/// the rounding of positions written to two decimals).
constexpr double kSamePosition = 0.01;
/// A slice lies where its position says when its offset within its plane
/// from the stack's first slice is below this, mm.
constexpr double kInPlaneTolerance = 0.01;

using Vector3 = std::array<double, 3>;

Vector3 normalOf(const std::array<double, 6>& o)
{
    Vector3 n = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0)
        for (double& c : n)
            c /= length;
    return n;
}

double dot(const Vector3& a, const Vector3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

struct SortKeys
{
    std::optional<Vector3> position;
    /// Image Orientation (Patient): row then column cosines.
    std::optional<std::array<double, 6>> orientation;
    std::optional<double> sliceLocation;
    std::optional<int32_t> instanceNumber;
};

SortKeys sortKeysOf(const gdcm::DataSet& dataSet)
{
    SortKeys keys;
    if (const auto position = decimalList(dataSet, kImagePositionPatient); position && position->size() >= 3)
        keys.position = Vector3{(*position)[0], (*position)[1], (*position)[2]};
    if (const auto orientation = decimalList(dataSet, kImageOrientationPatient);
        orientation && orientation->size() >= 6)
        keys.orientation = std::array<double, 6>{(*orientation)[0], (*orientation)[1], (*orientation)[2],
                                                 (*orientation)[3], (*orientation)[4], (*orientation)[5]};
    keys.sliceLocation = decimal(dataSet, kSliceLocation);
    if (const auto number = decimal(dataSet, kInstanceNumber);
        number && *number >= std::numeric_limits<int32_t>::min() && *number <= std::numeric_limits<int32_t>::max())
        keys.instanceNumber = static_cast<int32_t>(*number);
    return keys;
}

// Slices go in the order of their positions along the slice normal (row x
// column of the first file's orientation), whatever their numbers; then by
// Slice Location, then by Instance Number. A rule applies when both files
// hold its attribute; otherwise the next rule decides.
bool sliceGoesBefore(const SortKeys& a, const SortKeys& b)
{
    if (a.position && b.position)
    {
        const Vector3 normal = a.orientation ? normalOf(*a.orientation) : Vector3{0, 0, 1};
        const double along = dot(*a.position, normal) - dot(*b.position, normal);
        if (std::fabs(along) > kPositionTolerance)
            return along < 0.0;
    }
    if (a.sliceLocation && b.sliceLocation && *a.sliceLocation != *b.sliceLocation)
        return *a.sliceLocation < *b.sliceLocation;
    if (a.instanceNumber && b.instanceNumber && *a.instanceNumber != *b.instanceNumber)
        return *a.instanceNumber < *b.instanceNumber;
    return false;
}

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
std::string shortNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

/// A length in millimetres with up to three decimals, without trailing zeros.
std::string millimetres(double value)
{
    return shortNumber(value) + " mm";
}

/// A list of names: "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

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
                                const std::function<std::string(const std::string&)>& name)
{
    std::vector<std::vector<std::size_t>> shared;
    for (std::size_t k = 0; k < slices.size();)
    {
        std::size_t end = k + 1;
        while (end < slices.size() && along[end] - along[end - 1] < same)
            ++end;
        if (end - k > 1)
        {
            shared.emplace_back();
            for (std::size_t i = k; i < end; ++i)
                shared.back().push_back(i);
        }
        k = end;
    }
    if (!shared.empty())
    {
        std::size_t repeated = 0;
        for (const auto& group : shared)
            repeated += group.size();
        std::string where;
        for (std::size_t g = 0; g < shared.size() && g < 3; ++g)
        {
            std::vector<std::string> names;
            for (std::size_t n = 0; n < shared[g].size() && n < 8; ++n)
                names.push_back(name(slices[shared[g][n]]->path));
            if (shared[g].size() > 8)
                names.push_back(std::to_string(shared[g].size() - 8) + " more");
            where += (g == 0 ? "" : "; ") + listed(names) + " at " + shortNumber(along[shared[g].front()]) + unit;
        }
        if (shared.size() > 3)
            where += "; and " + std::to_string(shared.size() - 3) + " more positions";
        where += " (" + std::string(measure) + ")";
        std::set<std::string> echoes;
        for (const auto& group : shared)
            for (const std::size_t i : group)
                if (slices[i]->echoNumbers)
                    echoes.insert(*slices[i]->echoNumbers);
        std::string cause;
        if (echoes.size() > 1)
        {
            std::vector<std::string> numbers(echoes.begin(), echoes.end());
            std::string list;
            for (std::size_t i = 0; i < numbers.size(); ++i)
                list += (i == 0 ? "" : ", ") + numbers[i];
            cause = " They are echoes of one series (Echo Numbers " + list +
                    "): the DICOM folder dialog lists each echo as a series of its own.";
        }
        else
            cause = " They may be repeated acquisitions of the same slices (time points, diffusion weightings or "
                    "other contrasts kept in one series), which cannot be read as one volume.";
        return std::to_string(repeated) + " files of the series share slice positions and would be stacked on "
               "each other: " + where + "." + cause;
    }
    return std::string();
}

/// Orders a series' files into one stack of parallel slices along their
/// normal. Files not parallel to the largest stack, or without the attribute
/// that places the others, are left out and named; a stack whose order
/// cannot be told is refused (std::runtime_error). `name` gives the name a
/// file is shown by.
StackPlan planStack(std::vector<FileSummary> members, const std::function<std::string(const std::string&)>& name)
{
    StackPlan plan;
    // In the order of their paths, not of the file system's listing.
    std::stable_sort(members.begin(), members.end(),
                     [](const FileSummary& a, const FileSummary& b) { return a.path < b.path; });
    // Families of parallel slices, in the order their first file is met.
    std::vector<std::vector<std::size_t>> families;
    std::vector<Vector3> familyNormals;
    std::vector<std::size_t> unoriented;
    const double parallel = std::cos(kParallelDegrees * M_PI / 180.0);
    for (std::size_t i = 0; i < members.size(); ++i)
    {
        if (!members[i].keys.orientation)
        {
            unoriented.push_back(i);
            continue;
        }
        const Vector3 n = normalOf(*members[i].keys.orientation);
        std::size_t f = 0;
        while (f < families.size() && std::fabs(dot(n, familyNormals[f])) < parallel)
            ++f;
        if (f == families.size())
        {
            families.emplace_back();
            familyNormals.push_back(n);
        }
        families[f].push_back(i);
    }
    std::size_t chosen = 0;
    for (std::size_t f = 1; f < families.size(); ++f)
        if (families[f].size() > families[chosen].size())
            chosen = f;
    std::size_t others = 0;
    for (std::size_t f = 0; f < families.size(); ++f)
        others += f == chosen ? 0 : families[f].size();
    // Without a stack that holds most of the slices there is no volume to read.
    if (others > 0 && families[chosen].size() <= others)
    {
        const FileSummary& first = members[families[0].front()];
        const FileSummary& turned = members[families[1].front()];
        const double cosine = std::min(1.0, std::fabs(dot(familyNormals[0], familyNormals[1])));
        char angle[32];
        std::snprintf(angle, sizeof angle, "%.1f", std::acos(cosine) * 180.0 / M_PI);
        throw std::runtime_error("The slices of the series are not parallel: " + name(turned.path) + " is tilted " +
                                 angle + " degrees from " + name(first.path) +
                                 ". Only a stack of parallel slices can be read as one volume.");
    }
    std::vector<std::size_t> kept = unoriented;
    if (!families.empty())
    {
        plan.normal = familyNormals[chosen];
        kept.insert(kept.end(), families[chosen].begin(), families[chosen].end());
        std::vector<std::string> leftOut;
        for (std::size_t f = 0; f < families.size(); ++f)
            if (f != chosen)
                for (const std::size_t i : families[f])
                {
                    const Vector3 n = normalOf(*members[i].keys.orientation);
                    const double cosine = std::min(1.0, std::fabs(dot(n, plan.normal)));
                    char angle[32];
                    std::snprintf(angle, sizeof angle, "%.1f", std::acos(cosine) * 180.0 / M_PI);
                    leftOut.push_back(name(members[i].path) + " (turned " + angle + " degrees)");
                }
        if (!leftOut.empty())
            plan.notices.push_back(
                std::to_string(leftOut.size()) + (leftOut.size() == 1 ? " file" : " files") +
                " of the series " + (leftOut.size() == 1 ? "is" : "are") + " not parallel to its stack of " +
                std::to_string(families[chosen].size() + unoriented.size()) + " slices and " +
                (leftOut.size() == 1 ? "was" : "were") + " left out: " + listed(leftOut) + ".");
    }
    std::sort(kept.begin(), kept.end());
    for (const std::size_t i : kept)
        plan.slices.push_back(std::move(members[i]));
    // One file (which may hold many frames) is read as it places itself.
    if (plan.slices.size() <= 1)
    {
        for (const FileSummary& f : plan.slices)
        {
            plan.positions.push_back(f.keys.position.value_or(Vector3{0, 0, 0}));
            plan.along.push_back(0.0);
        }
        return plan;
    }

    // Where each slice lies along the normal, from the best attribute most
    // slices hold; a slice without it cannot be placed and is left out.
    enum class Key { POSITION, LOCATION, NUMBER, NONE } key = Key::NONE;
    const auto holds = [](Key k, const FileSummary& f) {
        return k == Key::POSITION ? f.keys.position.has_value()
               : k == Key::LOCATION ? f.keys.sliceLocation.has_value()
                                    : f.keys.instanceNumber.has_value();
    };
    for (const Key k : {Key::POSITION, Key::LOCATION, Key::NUMBER})
        if (2 * std::size_t(std::count_if(plan.slices.begin(), plan.slices.end(),
                                          [&](const FileSummary& f) { return holds(k, f); })) >
            plan.slices.size())
        {
            key = k;
            break;
        }
    if (key == Key::NONE)
        throw std::runtime_error("The order of the slices of the series cannot be told: most of its files have "
                                 "neither Image Position (Patient), Slice Location nor Instance Number.");
    std::vector<std::string> unplaced;
    for (auto f = plan.slices.begin(); f != plan.slices.end();)
        if (holds(key, *f))
            ++f;
        else
        {
            unplaced.push_back(name(f->path));
            f = plan.slices.erase(f);
        }
    if (!unplaced.empty())
        plan.notices.push_back(std::to_string(unplaced.size()) + (unplaced.size() == 1 ? " file" : " files") +
                               " of the series " + (unplaced.size() == 1 ? "has" : "have") + " no " +
                               (key == Key::POSITION   ? "Image Position (Patient)"
                                : key == Key::LOCATION ? "Slice Location"
                                                       : "Instance Number") +
                               ", unlike its other slices, and " + (unplaced.size() == 1 ? "was" : "were") +
                               " left out: " + listed(unplaced) + ".");
    auto along = [&](const FileSummary& f) {
        switch (key)
        {
        case Key::POSITION:
            return dot(*f.keys.position, plan.normal);
        case Key::LOCATION:
            return *f.keys.sliceLocation;
        case Key::NUMBER:
            return double(*f.keys.instanceNumber);
        default:
            return 0.0;
        }
    };
    std::stable_sort(plan.slices.begin(), plan.slices.end(),
                     [&](const FileSummary& a, const FileSummary& b) { return along(a) < along(b); });

    for (const FileSummary& f : plan.slices)
        plan.along.push_back(along(f));
    plan.unit = key == Key::NUMBER ? "" : " mm";
    plan.measure = key == Key::POSITION   ? "along the slice normal"
                   : key == Key::LOCATION ? "by Slice Location"
                                          : "by Instance Number";
    plan.same = key == Key::NUMBER ? 0.5 : kSamePosition;

    const Vector3& n = plan.normal;
    if (key == Key::POSITION)
    {
        for (const FileSummary& f : plan.slices)
            plan.positions.push_back(*f.keys.position);
        return plan;
    }
    plan.placed = false;
    // Without positions the slices are laid along the normal from the origin.
    double step = 1.0;
    std::string stepFrom = "a default of 1 mm: no Slice Thickness is given";
    if (key == Key::NUMBER && !plan.slices.empty())
    {
        const FileSummary& first = plan.slices.front();
        if (first.spacingBetweenSlices && *first.spacingBetweenSlices > 0.0)
            step = *first.spacingBetweenSlices, stepFrom = "their Spacing Between Slices";
        else if (first.sliceThickness && *first.sliceThickness > 0.0)
            step = *first.sliceThickness, stepFrom = "their Slice Thickness";
    }
    for (std::size_t k = 0; k < plan.slices.size(); ++k)
    {
        const double at = key == Key::LOCATION ? along(plan.slices[k]) : double(k) * step;
        plan.positions.push_back(Vector3{at * n[0], at * n[1], at * n[2]});
    }
    if (key == Key::LOCATION && plan.slices.size() > 1)
    {
        std::vector<double> gaps;
        for (std::size_t k = 1; k < plan.slices.size(); ++k)
            gaps.push_back(along(plan.slices[k]) - along(plan.slices[k - 1]));
        std::sort(gaps.begin(), gaps.end());
        step = gaps[(gaps.size() - 1) / 2];
    }
    if (plan.slices.size() > 1)
        plan.notices.push_back(
            key == Key::LOCATION
                ? "The series has no Image Position (Patient): its slices are stacked in the order of their Slice "
                  "Location, " + millimetres(step) + " apart, and the volume is not placed in patient space (its "
                  "first slice lies at the origin)."
                : "The series has neither Image Position (Patient) nor Slice Location: its slices are stacked in "
                  "the order of their Instance Number, " + millimetres(step) + " apart (" + stepFrom +
                  "), and the volume is not placed in patient space (its first slice lies at the origin).");
    return plan;
}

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
                                           const std::array<double, 3>& normal)
{
    if (positions.size() < 2)
        return std::nullopt;
    std::vector<double> along;
    for (const auto& p : positions)
        along.push_back((p[0] - positions[0][0]) * normal[0] + (p[1] - positions[0][1]) * normal[1] +
                        (p[2] - positions[0][2]) * normal[2]);
    StackSpacing result;
    result.reversed = along.back() < along.front();
    std::vector<double> gaps;
    for (std::size_t k = 0; k + 1 < along.size(); ++k)
        gaps.push_back(result.reversed ? along[k] - along[k + 1] : along[k + 1] - along[k]);
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    result.spacing = sorted[(sorted.size() - 1) / 2];
    if (!(result.spacing > kPositionTolerance))
        return std::nullopt;
    const double tolerance = std::max(0.015, 0.01 * result.spacing);
    // The distinct gaps in the order met, with their count and first place.
    struct Gap
    {
        double value;
        std::size_t count, first;
    };
    std::vector<Gap> distinct;
    for (std::size_t k = 0; k < gaps.size(); ++k)
    {
        auto same = std::find_if(distinct.begin(), distinct.end(),
                                 [&](const Gap& g) { return std::fabs(g.value - gaps[k]) <= tolerance; });
        if (same == distinct.end())
            distinct.push_back({gaps[k], 1, k});
        else
            ++same->count;
    }
    if (distinct.size() < 2)
        return result;
    std::string found;
    for (const Gap& g : distinct)
    {
        if (!found.empty())
            found += ", ";
        found += millimetres(g.value) + " (";
        found += g.count == 1 ? "between slices " + std::to_string(g.first + 1) + " and " + std::to_string(g.first + 2)
                              : std::to_string(g.count) + " gaps, the first between slices " +
                                    std::to_string(g.first + 1) + " and " + std::to_string(g.first + 2);
        found += ")";
    }
    result.notice = "The " + std::to_string(positions.size()) +
                    " slices are not evenly spaced: the gaps between them are " + found +
                    ". The volume is built with " + millimetres(result.spacing) +
                    " between all slices (the median gap), so lengths across the other gaps are wrong.";
    return result;
}

// The multi-frame classes whose geometry GDCM reads from the functional groups.
// The class is found as GDCM's image reading finds it: in the data set, else in
// the file meta group (a data set without SOP Class UID is read by the class
// its meta group names).
bool readsFunctionalGroups(const gdcm::File& file)
{
    gdcm::MediaStorage mediaStorage;
    mediaStorage.SetFromFile(file);
    using M = gdcm::MediaStorage;
    switch (static_cast<M::MSType>(mediaStorage))
    {
    case M::EnhancedCTImageStorage:
    case M::EnhancedMRImageStorage:
    case M::EnhancedPETImageStorage:
    case M::EnhancedMRColorImageStorage:
    case M::LegacyConvertedEnhancedCTImageStorage:
    case M::LegacyConvertedEnhancedMRImageStorage:
    case M::LegacyConvertedEnhancedPETImageStorage:
    case M::MultiframeGrayscaleByteSecondaryCaptureImageStorage:
    case M::MultiframeGrayscaleWordSecondaryCaptureImageStorage:
    case M::XRay3DAngiographicImageStorage:
    case M::XRay3DCraniofacialImageStorage:
    case M::BreastTomosynthesisImageStorage:
    case M::SegmentationStorage:
    case M::VLWholeSlideMicroscopyImageStorage:
    case M::OphthalmicTomographyImageStorage:
    case M::EnhancedUSVolumeStorage:
    case M::EnhancedXAImageStorage:
        return true;
    default:
        return false;
    }
}

/// The first item of a sequence of the data set, or null.
const gdcm::DataSet* firstItem(const gdcm::DataSet& dataSet, const gdcm::Tag& tag,
                               gdcm::SmartPointer<gdcm::SequenceOfItems>& keep)
{
    keep = felnDicomValues::sequence(dataSet, tag);
    if (!keep || keep->GetNumberOfItems() == 0)
        return nullptr;
    return &keep->GetItem(1).GetNestedDataSet();
}

// GDCM asserts on an enhanced image whose functional groups give no usable
// Image Orientation (Patient): six numbers, two orthogonal unit rows.
std::string findFunctionalGroupTrap(const gdcm::File& file)
{
    if (!readsFunctionalGroups(file))
        return std::string();
    const gdcm::DataSet& dataSet = file.GetDataSet();
    const gdcm::Tag planeOrientation(0x0020, 0x9116);
    std::optional<std::vector<double>> cosines;
    for (const gdcm::Tag& groups : {gdcm::Tag(0x5200, 0x9229), gdcm::Tag(0x5200, 0x9230)})
    {
        gdcm::SmartPointer<gdcm::SequenceOfItems> keepGroups, keepPlane;
        const gdcm::DataSet* group = firstItem(dataSet, groups, keepGroups);
        const gdcm::DataSet* plane = group ? firstItem(*group, planeOrientation, keepPlane) : nullptr;
        if (plane)
        {
            cosines = decimalList(*plane, kImageOrientationPatient);
            break;
        }
    }
    if (!cosines)
        cosines = decimalList(dataSet, kImageOrientationPatient);
    bool usable = cosines && cosines->size() == 6;
    if (usable)
    {
        const double* c = cosines->data();
        const double row = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
        const double column = c[3] * c[3] + c[4] * c[4] + c[5] * c[5];
        const double dot = c[0] * c[3] + c[1] * c[4] + c[2] * c[5];
        usable = std::fabs(row - 1) < 1e-3 && std::fabs(column - 1) < 1e-3 && std::fabs(dot) < 1e-3;
    }
    return usable ? std::string() : "an enhanced image whose functional groups give no valid Image Orientation (Patient)";
}

// Whether GDCM reads the image as palette colour: its reading of the
// Photometric Interpretation is lenient (a value cut short, "PALETTE CO" and a
// zero byte, still names the palette), so GDCM's own reading decides.
bool isPaletteColour(const gdcm::DataSet& dataSet)
{
    const auto value = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0028, 0x0004));
    if (!value)
        return false;
    // GDCM reads the value up to its first zero byte (and one byte before an
    // empty one: not asked here).
    const std::string upToZero = value->c_str();
    if (upToZero.find_first_not_of(' ') == std::string::npos)
        return false;
    return gdcm::PhotometricInterpretation::GetPIType(upToZero.c_str()) ==
           gdcm::PhotometricInterpretation::PALETTE_COLOR;
}

// Elements whose absence or value makes gdcm::ImageReader assert (measured on
// GDCM 3.0.21 with assertions on): these files are refused before it sees them.
std::string findAssertionTrap(const gdcm::File& file, bool pixelData)
{
    const gdcm::DataSet& dataSet = file.GetDataSet();
    if (const auto samples = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0002));
        samples && *samples != 1 && *samples != 3 && *samples != 4)
        return "Samples per Pixel " + std::to_string(*samples);
    if (isPaletteColour(dataSet))
    {
        for (uint16_t element = 0x1101; element <= 0x1103; ++element)
            if (!felnDicomValues::hasValue(dataSet, gdcm::Tag(0x0028, element)))
                return "a palette colour image without its palette";
    }
    // GDCM's image reading asserts on a data set whose SOP Class UID it does
    // not know when the file meta group names a class that holds no image.
    gdcm::MediaStorage fromFile, fromHeader;
    fromFile.SetFromFile(file);
    fromHeader.SetFromHeader(file.GetHeader());
    if (fromFile.IsUndefined() && !fromHeader.IsUndefined() && !gdcm::MediaStorage::IsImage(fromHeader))
        return std::string("an unknown SOP class, its file meta group naming one without an image (") +
               fromHeader.GetString() + ")";
    // GDCM's pixel format asserts that Bits Stored do not exceed Bits Allocated
    // (0 when the element is absent).
    const auto allocated = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0100));
    const auto stored = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0101));
    const bool imagePixels = pixelData || dataSet.FindDataElement(gdcm::Tag(0x0028, 0x0010)) ||
                             dataSet.FindDataElement(gdcm::Tag(0x0028, 0x0011));
    if (imagePixels && (!allocated || *allocated == 0))
        return "no Bits Allocated";
    if (allocated && stored && *stored > *allocated)
        return "Bits Stored (" + std::to_string(*stored) + ") beyond Bits Allocated (" + std::to_string(*allocated) +
               ")";
    if (dataSet.FindDataElement(gdcm::Tag(0x0028, 0x0009)) && !dataSet.FindDataElement(gdcm::Tag(0x0028, 0x0008)))
        return "a Frame Increment Pointer without Number of Frames";
    // GDCM reads an empty slope, one that is no number, or (MR) a missing slope
    // beside an intercept as 0, and asserts that it is not.
    const auto slope = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0028, 0x1053));
    if (slope && !felnDicomValues::firstDecimal(*slope))
        return "a Rescale Slope that is no number (\"" + felnDicomValues::firstText(*slope) + "\")";
    if (!slope && dataSet.FindDataElement(gdcm::Tag(0x0028, 0x1052)))
        return "a Rescale Intercept without Rescale Slope";
    return findFunctionalGroupTrap(file);
}

// GDCM reads a file whose Pixel Data end early without complaint and fills the
// rest with zeros. The value length stands in the 4 bytes before the value,
// after the Pixel Data tag (8 bytes before it in implicit VR, 12 in explicit).
std::string findCutPixelData(const std::string& path, std::size_t valueStart, bool bigEndian,
                             const gdcm::DataSet& dataSet, bool encapsulated)
{
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(path, error);
    if (error || valueStart == std::size_t(-1) || valueStart < 12 || valueStart > fileSize)
        return std::string();
    std::ifstream file(path, std::ios::binary);
    unsigned char header[12];
    file.seekg(static_cast<std::streamoff>(valueStart - 12));
    if (!file.read(reinterpret_cast<char*>(header), 12))
        return std::string();
    const unsigned char littleTag[4] = {0xE0, 0x7F, 0x10, 0x00};
    const unsigned char bigTag[4] = {0x7F, 0xE0, 0x00, 0x10};
    const unsigned char* tag = bigEndian ? bigTag : littleTag;
    if (std::memcmp(header, tag, 4) != 0 && std::memcmp(header + 4, tag, 4) != 0)
        return std::string();
    const unsigned char* length = header + 8;
    const uint32_t valueLength = bigEndian ? (uint32_t(length[0]) << 24 | uint32_t(length[1]) << 16 |
                                              uint32_t(length[2]) << 8 | length[3])
                                           : (uint32_t(length[3]) << 24 | uint32_t(length[2]) << 16 |
                                              uint32_t(length[1]) << 8 | length[0]);
    if (valueLength != 0xFFFFFFFFu && valueStart + valueLength > fileSize)
        return "its Pixel Data end after " + std::to_string(fileSize - valueStart) + " of their " +
               std::to_string(valueLength) + " bytes";
    // Native Pixel Data shorter than the image its Rows, Columns, frames and
    // samples describe: the image's buffer would be asked for first (24 stored
    // bytes under Rows and Columns of 59 907 x 20 740 asked for 2.5 GB).
    if (encapsulated || valueLength == 0xFFFFFFFFu)
        return std::string();
    const auto rows = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0010));
    const auto columns = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0011));
    const auto allocated = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0100));
    if (!rows || !columns || !allocated)
        return std::string();
    const auto samples = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0002));
    uint64_t frames = 1;
    if (const auto count = felnDicomValues::decimal(dataSet, gdcm::Tag(0x0028, 0x0008)); count && *count >= 1)
        frames = static_cast<uint64_t>(std::min(*count, 65535.0));
    const uint64_t bits = uint64_t(*rows) * *columns * frames * (samples && *samples > 0 ? *samples : 1) * *allocated;
    const uint64_t needed = (bits + 7) / 8;
    if (valueLength >= needed)
        return std::string();
    return "its Pixel Data hold " + std::to_string(valueLength) + " bytes, its image needs " + std::to_string(needed);
}

// Compressed Pixel Data go through the third-party decoders inside GDCM
// (libjpeg, CharLS, OpenJPEG), whose own checks end the process on some damaged
// streams, already while GDCM reads the stream's header, and some of which do
// not free what they allocated on damaged streams they still decode (GDCM's
// 16-bit JPEG decoder keeps its memory pools). Such a file is read and decoded
// by the decoder program only (see felnDicomDecoder.h); when `decoded` is
// given, the program hands the decoded bytes back and the file's image is
// never decoded here. Native files, the common case, start no program.
std::string findDecoderProblem(const std::string& path, std::vector<char>* decoded, bool compressed)
{
    std::string problem = felnDicomDecoder::decode(felnDicomDecoder::programPath(), path, decoded);
    // The program's answers speak of compressed Pixel Data; a native file sent
    // to it is read there for what GDCM's reading itself does to this process.
    const std::string phrase = "compressed Pixel Data";
    if (!compressed)
        for (auto at = problem.find(phrase); at != std::string::npos; at = problem.find(phrase, at))
            problem.replace(at, phrase.size(), "Pixel Data");
    return problem;
}

/// What the header tells of a file; with probeDecoder, a file of compressed
/// Pixel Data is also decoded once by the decoder program (see findDecoderProblem).
FileSummary summarizeFile(const std::string& path, bool requireImage, bool probeDecoder = false,
                          std::vector<char>* decoded = nullptr, bool* decodedByProbe = nullptr,
                          bool probeNativePixelData = false)
{
    FileSummary summary;
    summary.path = path;
    // GDCM trusts the file's lengths and asserts on damaged structure: the
    // structure is walked first.
    summary.problem = felnDicomStructure::findFileProblem(path);
    if (!summary.problem.empty())
        return summary;
    gdcm::Reader reader;
    reader.SetFileName(path.c_str());
    // The header only: GDCM stops at the start of the Pixel Data value.
    if (!reader.ReadUpToTag(kPixelData, {kPixelData}))
    {
        summary.problem = "GDCM cannot read it";
        return summary;
    }
    const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
    // The header reading stops at the Pixel Data (or at the first element
    // after them): bytes left mean the file holds them.
    std::error_code sizeError;
    const auto fileSize = std::filesystem::file_size(path, sizeError);
    const bool pixelData = !sizeError && reader.GetStreamCurrentPosition() < fileSize;
    summary.problem = findAssertionTrap(reader.GetFile(), pixelData);
    if (summary.problem.empty())
        summary.problem = findCutPixelData(path, reader.GetStreamCurrentPosition(),
                                           reader.GetFile().GetHeader().GetDataSetTransferSyntax().GetSwapCode() ==
                                               gdcm::SwapCode::BigEndian,
                                           dataSet,
                                           reader.GetFile().GetHeader().GetDataSetTransferSyntax().IsEncapsulated());
    if (!summary.problem.empty())
        return summary;
    if (requireImage)
    {
        gdcm::MediaStorage mediaStorage;
        mediaStorage.SetFromFile(reader.GetFile());
        if (mediaStorage.IsUndefined())
            summary.problem = "its SOP class is unknown";
        else if (!gdcm::MediaStorage::IsImage(mediaStorage))
            summary.problem = std::string("it holds no image (") + mediaStorage.GetString() + ")";
        if (!summary.problem.empty())
            return summary;
    }
    // GDCM's reading of a palette colour image asserts on many palettes that do
    // not match their descriptors (a colour whose table is missing, a table of
    // another length, a first mapped value other than 0): such an image is read
    // by the decoder program first, and the real read only follows when the
    // program's read survived.
    const bool compressed = reader.GetFile().GetHeader().GetDataSetTransferSyntax().IsEncapsulated();
    if (probeDecoder && (probeNativePixelData || compressed || isPaletteColour(dataSet)))
    {
        summary.problem = findDecoderProblem(path, compressed ? decoded : nullptr, compressed);
        if (!summary.problem.empty())
            return summary;
        if (decodedByProbe)
            *decodedByProbe = compressed && decoded != nullptr;
    }
    if (const auto modality = felnDicomValues::valueBytes(dataSet, kModality))
        summary.modality = felnDicomValues::firstText(*modality);
    summary.seriesUID = text(dataSet, kSeriesInstanceUID);
    summary.keys = sortKeysOf(dataSet);
    if (const auto echo = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0018, 0x0086)))
    {
        std::string number = felnDicomValues::firstText(*echo);
        number.erase(number.find_last_not_of(' ') + 1);
        if (!number.empty())
            summary.echoNumbers = number;
    }
    summary.gantryTilt = decimal(dataSet, gdcm::Tag(0x0018, 0x1120));
    summary.sliceThickness = decimal(dataSet, gdcm::Tag(0x0018, 0x0050));
    summary.spacingBetweenSlices = decimal(dataSet, gdcm::Tag(0x0018, 0x0088));
    summary.rows = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0010));
    summary.columns = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0011));
    return summary;
}

// Large voxel buffers are filled once: ask for transparent huge pages so the
// first touch does not run at the speed of 4 KiB page faults.
std::unique_ptr<unsigned char[]> allocateVoxels(std::size_t bytes)
{
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    // A series larger than the memory left would be granted and end the
    // process once filled: compared first (a slice is too small to matter).
    if (bytes >= 4 * kHugePage)
        if (const std::string refusal = feln::memory::shortage(bytes, "the voxels of the series"); !refusal.empty())
            throw std::runtime_error("felnDicomProcessor::processDirectory -> " + refusal);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes]);
    if (bytes >= 4 * kHugePage)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(buffer.get());
        const std::uintptr_t begin = (address + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t end = (address + bytes) & ~(kHugePage - 1);
        if (end > begin)
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    return buffer;
}


/// The load notice that names the files of a folder left out (the first
/// ten of them; all are on standard error).
std::string skippedFilesNotice(const std::vector<std::pair<std::string, std::string>>& skipped)
{
    constexpr std::size_t kNamed = 10;
    std::string text = skipped.size() == 1 ? std::string("1 file of the folder was skipped and is not in the volume:")
                                           : std::to_string(skipped.size()) +
                                                 " files of the folder were skipped and are not in the volume:";
    for (std::size_t i = 0; i < skipped.size() && i < kNamed; ++i)
    {
        std::string problem = skipped[i].second;
        while (!problem.empty() && (problem.back() == '.' || problem.back() == '!'))
            problem.pop_back();
        text += "\n" + skipped[i].first + " (" + problem + ")";
    }
    if (skipped.size() > kNamed)
        text += "\nand " + std::to_string(skipped.size() - kNamed) + " more.";
    return text;
}

} // namespace

felnDicomProcessor::ReaderObjs::~ReaderObjs() = default;

felnDicomProcessor::felnDicomProcessor(const std::string& path)
    : m_path(path), m_isDirectory(gdcm::System::FileIsDirectory(path.c_str()))
{
}

felnDicomProcessor::~felnDicomProcessor()
{
    felnDicomProcessor::clean();
}

std::string felnDicomProcessor::findProblemBeforeImageRead(const std::string& path, bool requireImage)
{
    return summarizeFile(path, requireImage, true).problem;
}

std::string felnDicomProcessor::findProblemBeforeGdcmDecodes(const std::string& path, bool requireImage)
{
    return summarizeFile(path, requireImage, true, nullptr, nullptr, true).problem;
}

std::string felnDicomProcessor::findProblemBeforeHeaderRead(const std::string& path, bool requireImage)
{
    return summarizeFile(path, requireImage).problem;
}

void felnDicomProcessor::createGDCMDicomReader(const std::string& path)
{
    m_readerObjs.reset();
    auto objects = std::make_unique<ReaderObjs>();
    // Compressed Pixel Data come decoded from the decoder program.
    const std::string problem =
        summarizeFile(path, false, true, &objects->decodedPixels, &objects->decodedByProbe).problem;
    if (!problem.empty())
        throw std::runtime_error("felnDicomProcessor::createGDCMDicomReader -> Failed to read: " + path + " (" +
                                 problem + ")");
    auto reader = std::make_unique<gdcm::ImageReader>();
    reader->SetFileName(path.c_str());
    if (!reader->Read())
        throw std::runtime_error("felnDicomProcessor::createGDCMDicomReader -> Failed to read: " + path);
    objects->file = &reader->GetFile();
    objects->dataSet = &objects->file->GetDataSet();
    objects->image = &reader->GetImage();
    objects->path = path;
    objects->reader = std::move(reader);
    m_readerObjs = std::move(objects);
}

void felnDicomProcessor::clean()
{
    m_readerObjs.reset();
}

bool felnDicomProcessor::validateMediaStorageIsImage(gdcm::ImageReader* reader)
{
    gdcm::MediaStorage mediaStorage;
    mediaStorage.SetFromFile(reader->GetFile());
    if (mediaStorage.IsUndefined())
        throw std::runtime_error("felnDicomProcessor::validateMediaStorageIsImage -> Unknown MediaStorage!");
    return gdcm::MediaStorage::IsImage(mediaStorage);
}

bool felnDicomProcessor::sortFunc(const gdcm::DataSet& a, const gdcm::DataSet& b)
{
    return sliceGoesBefore(sortKeysOf(a), sortKeysOf(b));
}

unsigned char* felnDicomProcessor::reallocMem(unsigned char* buffer, uint32_t bytesToKeep, uint32_t newSize)
{
    uint32_t size = 0;
    switch (m_stype)
    {
    case gdcm::PixelFormat::UINT8:
    case gdcm::PixelFormat::INT8:
        size = newSize;
        break;
    case gdcm::PixelFormat::UINT16:
    case gdcm::PixelFormat::INT16:
        size = newSize & ~uint32_t(1);
        break;
    default:
        return nullptr;
    }
    std::unique_ptr<unsigned char[]> grown = allocateVoxels(size);
    // The old buffer is taken over once the new one exists, and goes after the copy.
    const std::unique_ptr<unsigned char[]> old(buffer);
    if (old)
        std::memcpy(grown.get(), old.get(), std::min(bytesToKeep, size));
    return grown.release();
}

bool felnDicomProcessor::processPixelDataInto(unsigned char* destination, uint32_t capacity, uint32_t* length)
{
    unsigned char* data = nullptr;
    *length = 0;
    const bool converted = processPixelData(&data, length);
    // The buffer handed out is this function's to release.
    const std::unique_ptr<unsigned char[]> owned(data);
    if (!converted)
        return false;
    const bool fits = *length <= capacity;
    if (fits)
        std::memcpy(destination, owned.get(), *length);
    return fits;
}

void felnDicomProcessor::stopIfCancelled() const
{
    if (m_cancelled && m_cancelled())
        throw std::runtime_error("felnDicomProcessor::processDirectory -> The import of " + m_path +
                                 " was cancelled.");
}

void felnDicomProcessor::skipFile(const char* operation, const std::string& path, const std::string& problem)
{
    std::cerr << operation << " -> Skipping " << path << ": " << problem << (problem.empty() || problem.back() != '.' ? "." : "")
              << std::endl;
    m_skippedFiles.emplace_back(path, problem);
}

void felnDicomProcessor::processDicomImage()
{
    if (m_isDirectory)
    {
        std::cout << "The directory " << m_path << " is being processed..." << std::endl;
        createAcquisition();
        processDicomDirectory();
        if (felnAcquisitionAbstract* acquisition = getAcquisition(); acquisition && !m_skippedFiles.empty())
            acquisition->addLoadNotice(skippedFilesNotice(m_skippedFiles));
    }
    else
    {
        std::cout << "The file " << m_path << " is being processed..." << std::endl;
        createGDCMDicomReader(m_path);
        if (!validateMediaStorageIsImage(m_readerObjs->reader.get()))
        {
            clean();
            throw std::runtime_error("felnDicomProcessor::processDicomImage -> validateMediaStorageIsImage failed!");
        }
        createAcquisition();
        processDicomFile();
    }
    m_processed = true;
}

void felnDicomProcessor::printDicomInfo()
{
    if (!m_readerObjs)
        return;
    const gdcm::DataSet& dataSet = *m_readerObjs->dataSet;
    const gdcm::Image& image = *m_readerObjs->image;
    auto line = [&](const char* label, uint16_t group, uint16_t element) {
        if (const auto bytes = felnDicomValues::valueBytes(dataSet, gdcm::Tag(group, element)))
            std::cout << label << felnDicomValues::firstText(*bytes) << "\n";
    };
    std::cout << "************************* Dicom Info *************************\n";
    line("Acquisition Contrast: ", 0x0008, 0x9209);
    line("Serie Description: ", 0x0008, 0x103E);
    line("Modality Name: ", 0x0008, 0x0060);
    line("Patient Name: ", 0x0010, 0x0010);
    line("Patient Code: ", 0x0010, 0x0020);
    if (const auto location = felnDicomValues::valueBytes(dataSet, kSliceLocation); location && !location->empty())
        std::cout << "Location :  " << static_cast<float>(felnDicomValues::textToNumber(*location)) << "\n";
    std::cout << "Number Of Dimensions: " << image.GetNumberOfDimensions() << "\n";
    std::cout << "Pixel Representation: " << (image.GetPixelFormat().GetPixelRepresentation() != 0 ? 1 : 0) << "\n";
    std::cout << "Scalar Type: " << m_stype << ", " << image.GetPixelFormat().GetScalarTypeAsString() << "\n";
    std::cout << "PhotometricInterpretation: " << static_cast<int>(image.GetPhotometricInterpretation().GetType())
              << "\n";
    std::cout << std::string(62, '*') << std::endl;
}

// ---------------------------------------------------------------- attributes

void felnDicomProcessor::getPixelFormat(felnImageDescription& acquisition)
{
    const gdcm::PixelFormat& format = m_readerObjs->image->GetPixelFormat();
    acquisition.setPixelRepresentation(format.GetPixelRepresentation() != 0 ? 1 : 0);
    acquisition.setSamplesPerPixel(format.GetSamplesPerPixel());
    acquisition.setBitsAllocated(format.GetBitsAllocated());
    acquisition.setBitsStored(format.GetBitsStored());
    acquisition.setHighBit(format.GetHighBit());
    m_stype = static_cast<uint32_t>(format.GetScalarType());
}

void felnDicomProcessor::getRescaleSlopeIntercept(felnImageDescription& acquisition)
{
    const gdcm::DataSet& dataSet = *m_readerObjs->dataSet;
    const gdcm::Image& image = *m_readerObjs->image;
    // An element present without a value counts as absent.
    const auto slopeText = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0028, 0x1053));
    float slope = slopeText && !slopeText->empty() ? static_cast<float>(felnDicomValues::textToNumber(*slopeText))
                                                   : static_cast<float>(image.GetSlope());
    // A zero or negative slope would fold or flatten every value; fractional
    // slopes (0.5) are real scalings and are kept.
    if (!(slope > 0.0f) || !std::isfinite(slope))
        slope = 1.0f;
    acquisition.setRescaleSlope(slope);
    const auto interceptText = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0028, 0x1052));
    acquisition.setRescaleIntercept(interceptText && !interceptText->empty()
                                        ? static_cast<float>(felnDicomValues::textToNumber(*interceptText))
                                        : static_cast<float>(image.GetIntercept()));
}

void felnDicomProcessor::getImageOrigin(felnImageDescription& acquisition)
{
    const gdcm::Image& image = *m_readerObjs->image;
    double origin[3] = {0.0, 0.0, 0.0};
    if (image.GetNumberOfDimensions() == 3)
    {
        for (int i = 0; i < 3; ++i)
            origin[i] = image.GetOrigin(i);
    }
    else if (image.GetNumberOfDimensions() == 2)
    {
        if (const auto position = decimalList(*m_readerObjs->dataSet, kImagePositionPatient))
            for (std::size_t i = 0; i < 3 && i < position->size(); ++i)
                origin[i] = (*position)[i];
    }
    for (uint16_t i = 0; i < 3; ++i)
        acquisition.setOrigin(i, origin[i]);
}

void felnDicomProcessor::getPixelSpacing(felnImageDescription& acquisition)
{
    const gdcm::DataSet& dataSet = *m_readerObjs->dataSet;
    const gdcm::Image& image = *m_readerObjs->image;
    double spacing[3] = {image.GetSpacing(0), image.GetSpacing(1), image.GetSpacing(2)};
    if (image.GetNumberOfDimensions() != 3)
    {
        // Pixel Spacing is the row spacing (between rows, along y) followed by the
        // column spacing (between columns, along x). Without it GDCM's own
        // in-plane spacing stands (it looks at the other spacing elements).
        if (const auto pixelSpacing = decimalList(dataSet, gdcm::Tag(0x0028, 0x0030)); pixelSpacing)
        {
            spacing[1] = static_cast<float>((*pixelSpacing)[0]);
            if (pixelSpacing->size() >= 2)
                spacing[0] = static_cast<float>((*pixelSpacing)[1]);
        }
        spacing[2] = 1.0;
    }
    if (std::fabs(spacing[2]) < 1e-7)
    {
        const auto thickness = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0018, 0x0050));
        const auto between = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0018, 0x0088));
        if (thickness && !thickness->empty())
            spacing[2] = felnDicomValues::textToNumber(*thickness);
        else if (between && !between->empty())
            spacing[2] = felnDicomValues::textToNumber(*between);
    }
    if (const std::string refusal = felnDicomValues::inPlaneSpacingRefusal(spacing[0], spacing[1], m_readerObjs->path);
        !refusal.empty())
        throw std::runtime_error("felnDicomProcessor::getPixelSpacing -> " + refusal);
    for (uint16_t i = 0; i < 3; ++i)
        acquisition.setPixelSpacing(i, spacing[i]);
}

void felnDicomProcessor::getOrientation(felnImageDescription& acquisition)
{
    const gdcm::Image& image = *m_readerObjs->image;
    double r[3];
    double c[3];
    const double* library = image.GetDirectionCosines();
    for (int i = 0; i < 3; ++i)
    {
        r[i] = library ? library[i] : (i == 0 ? 1.0 : 0.0);
        c[i] = library ? library[3 + i] : (i == 1 ? 1.0 : 0.0);
    }
    if (const auto orientation = decimalList(*m_readerObjs->dataSet, kImageOrientationPatient);
        orientation && orientation->size() >= 6)
    {
        for (int i = 0; i < 3; ++i)
        {
            r[i] = (*orientation)[i];
            c[i] = (*orientation)[3 + i];
        }
    }
    const double normal[3] = {r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0]};
    for (uint16_t i = 0; i < 3; ++i)
    {
        acquisition.setDirCos(0, i, r[i]);
        acquisition.setDirCos(1, i, c[i]);
        acquisition.setDirCos(2, i, normal[i]);
    }
}

void felnDicomProcessor::getPixelStorageValueInterpretation(felnImageDescription& acquisition)
{
    const gdcm::DataSet& dataSet = *m_readerObjs->dataSet;
    const gdcm::Image& image = *m_readerObjs->image;
    acquisition.setPhotometricInterpretation(static_cast<uint16_t>(image.GetPhotometricInterpretation().GetType()));

    // Centres are expressed in the terms of the stored voxels (value minus the
    // negative raw minimum). A series is shifted as a whole once it is read.
    const int32_t rawMinimum = m_isDirectory ? 0 : acquisition.getRawUmin();
    const int32_t shift = rawMinimum < 0 ? rawMinimum : 0;
    // Windows are given in rescaled units (Hounsfield units for CT); voxels
    // that hold the stored values need them in stored terms.
    const bool unrescale = !voxelsHoldRescaledValues();
    const double slope = unrescale && acquisition.getRescaleSlope() > 0.0f ? acquisition.getRescaleSlope() : 1.0;
    const double intercept = unrescale ? acquisition.getRescaleIntercept() : 0.0;
    auto append = [&](const std::vector<double>& centres, const std::vector<double>& widths) {
        if (centres.size() != widths.size())
        {
            acquisition.clearVOILUTWindowCenter();
            acquisition.clearVOILUTWindowWidth();
            m_fileWindows.clear();
            std::cout << "The number of window centers is different from the number of window widths." << std::endl;
            return false;
        }
        if (defersWindows())
        {
            for (std::size_t i = 0; i < centres.size(); ++i)
                m_fileWindows.emplace_back(centres[i], widths[i]);
            return true;
        }
        std::vector<int32_t> shiftedCentres;
        std::vector<int32_t> truncatedWidths;
        for (std::size_t i = 0; i < centres.size(); ++i)
        {
            shiftedCentres.push_back(truncateToInt32((centres[i] - intercept) / slope - shift));
            truncatedWidths.push_back(truncateToInt32(widths[i] / slope));
        }
        acquisition.setVOILUTWindowCenter(shiftedCentres);
        acquisition.setVOILUTWindowWidth(truncatedWidths);
        return true;
    };

    const gdcm::Tag centreTag(0x0028, 0x1050);
    const gdcm::Tag widthTag(0x0028, 0x1051);
    const auto centres = decimalList(dataSet, centreTag);
    const auto widths = decimalList(dataSet, widthTag);
    if (centres && widths)
    {
        append(*centres, *widths);
        return;
    }

    const uint16_t frames = acquisition.getDimensions(2);
    if (frames == 0)
        return;
    const auto perFrame = felnDicomValues::sequence(dataSet, gdcm::Tag(0x5200, 0x9230));
    if (!perFrame)
        return;
    if (perFrame->GetNumberOfItems() < frames)
        throw std::runtime_error(
            "felnDicomProcessor::getPixelStorageValueInterpretation -> The Per-frame Functional Groups Sequence has " +
            std::to_string(perFrame->GetNumberOfItems()) + " items for " + std::to_string(frames) + " frames!");
    // A frame without its own values repeats those of the frame before it.
    std::vector<double> frameCentres;
    std::vector<double> frameWidths;
    for (uint16_t frame = 1; frame <= frames; ++frame)
    {
        const gdcm::DataSet& item = perFrame->GetItem(frame).GetNestedDataSet();
        const auto voi = felnDicomValues::sequence(item, gdcm::Tag(0x0028, 0x9132));
        if (voi && voi->GetNumberOfItems() >= 1)
        {
            const gdcm::DataSet& voiItem = voi->GetItem(1).GetNestedDataSet();
            if (const auto values = decimalList(voiItem, centreTag))
                frameCentres = *values;
            if (const auto values = decimalList(voiItem, widthTag))
                frameWidths = *values;
        }
        if (!append(frameCentres, frameWidths))
            return;
    }
}

void felnDicomProcessor::getPatientInfo(felnAcquisitionAbstract& acquisition)
{
    const gdcm::DataSet& dataSet = *m_readerObjs->dataSet;
    auto typedText = [](const gdcm::DataSet& set, const gdcm::Tag& tag) {
        const auto bytes = felnDicomValues::valueBytes(set, tag);
        return bytes ? felnDicomValues::firstText(*bytes) : std::string();
    };
    const gdcm::Tag contrastTag(0x0008, 0x9209);
    if (dataSet.FindDataElement(kModality))
    {
        const std::string modality = typedText(dataSet, kModality);
        std::string description = modality;
        if (dataSet.FindDataElement(contrastTag))
            description = modality + "-" + typedText(dataSet, contrastTag);
        else if (dataSet.FindDataElement(gdcm::Tag(0x2005, 0x140F)))
        {
            // Philips keeps the contrast in a private sequence.
            const auto privateSequence = felnDicomValues::sequence(dataSet, gdcm::Tag(0x2005, 0x140F));
            if (privateSequence && privateSequence->GetNumberOfItems() >= 1)
            {
                const gdcm::DataSet& item = privateSequence->GetItem(1).GetNestedDataSet();
                if (item.FindDataElement(contrastTag))
                    description = modality + "-" + typedText(item, contrastTag);
            }
        }
        acquisition.m_modality = description;
    }
    auto copyText = [&](uint16_t group, uint16_t element, void (felnAcquisitionAbstract::*setter)(const std::string&)) {
        if (dataSet.FindDataElement(gdcm::Tag(group, element)))
            (acquisition.*setter)(typedText(dataSet, gdcm::Tag(group, element)));
    };
    copyText(0x0008, 0x0080, &felnAcquisitionAbstract::setInstitutionName);
    copyText(0x0008, 0x1090, &felnAcquisitionAbstract::setManufacturesModel);
    copyText(0x0008, 0x103E, &felnAcquisitionAbstract::setSeriesDescription);
    copyText(0x0010, 0x0020, &felnAcquisitionAbstract::setPatientID);
    if (const auto birthDate = text(dataSet, gdcm::Tag(0x0010, 0x0030)); birthDate && !birthDate->empty())
    {
        const std::string& date = *birthDate;
        if (date.size() < 6)
            throw std::out_of_range("felnDicomProcessor::getPatientInfo -> Patient's Birth Date \"" + date +
                                    "\" is too short to be read as YYYYMMDD!");
        acquisition.setPatientBirthDate(date.substr(6, 2) + "/" + date.substr(4, 2) + "/" + date.substr(0, 4));
    }
    copyText(0x0008, 0x1030, &felnAcquisitionAbstract::setStudyDescription);
}

// ---------------------------------------------------------------- series

void felnDicomProcessor::processDirectory(felnAcquisition& acquisition)
{
    std::vector<std::string> workFolders;
    const std::vector<std::string> names = felnDicomListing::listFolder(m_path, &workFolders);
    for (const std::string& folder : workFolders)
        std::cout << "felnDicomProcessor::processDirectory -> Skipping the work folder " << folder
                  << ": it holds copies made by the DICOM folder dialog." << std::endl;
    std::cout << "Sorter:" << std::endl;
    std::cout << "number of files:" << names.size() << std::endl;

    std::vector<FileSummary> images;
    for (const std::string& name : names)
    {
        stopIfCancelled();
        FileSummary summary = summarizeFile(name, true);
        // A file without rows or columns holds no slice to place.
        if (summary.problem.empty() &&
            (!summary.rows || !summary.columns || *summary.rows == 0 || *summary.columns == 0))
            summary.problem = "its image has no Rows or no Columns";
        if (!summary.problem.empty())
        {
            skipFile("felnDicomProcessor::processDirectory", name, summary.problem);
            continue;
        }
        if (summary.modality && !acceptsModality(*summary.modality))
        {
            clean();
            throw std::runtime_error("felnDicomProcessor::processDirectory -> A file of modality " +
                                     *summary.modality + " was found in this directory!");
        }
        images.push_back(std::move(summary));
    }

    std::set<std::string> seriesUIDs;
    for (const FileSummary& image : images)
        if (image.seriesUID && !image.seriesUID->empty())
            seriesUIDs.insert(*image.seriesUID);
    std::cout << "There are " << seriesUIDs.size() << " different volume data" << std::endl;
    if (seriesUIDs.empty())
    {
        clean();
        throw std::runtime_error("felnDicomProcessor::processDirectory -> No DICOM image with a Series Instance UID "
                                 "was found in " +
                                 m_path + "!");
    }
    const std::string chosen = *seriesUIDs.begin();
    std::cout << "Serie: " << chosen << std::endl;

    // The series is chosen first and only its files are put in slice order.
    std::vector<FileSummary> members;
    for (FileSummary& image : images)
    {
        if (image.seriesUID && *image.seriesUID == chosen)
            members.push_back(std::move(image));
        else if (!image.seriesUID)
            skipFile("felnDicomProcessor::processDirectory", image.path, "it has no Series Instance UID");
    }
    // Files are named by their path below the folder.
    const std::filesystem::path root = std::filesystem::path(m_path).lexically_normal();
    const auto shownName = [&root](const std::string& path) {
        const std::filesystem::path relative = std::filesystem::path(path).lexically_normal().lexically_relative(root);
        return relative.empty() || *relative.begin() == ".." ? std::filesystem::path(path).filename().string()
                                                              : relative.string();
    };
    StackPlan plan;
    try
    {
        plan = planStack(std::move(members), shownName);
    }
    catch (const std::runtime_error& error)
    {
        clean();
        throw std::runtime_error(std::string("felnDicomProcessor::processDirectory -> ") + error.what());
    }
    for (const std::string& notice : plan.notices)
    {
        std::cout << "felnDicomProcessor::processDirectory -> " << notice << std::endl;
        acquisition.addLoadNotice(notice);
    }
    const std::vector<FileSummary>& slicesToRead = plan.slices;

    m_sliceOffsets.clear();
    // Where each slice read lies, for the spacing and the placement.
    std::vector<Vector3> slicePositions;
    // Which slices of the plan were read.
    std::vector<std::size_t> read;
    uint32_t sliceLength = 0;
    uint32_t slices = 0;
    uint16_t framesPerFile = 1;
    std::size_t next = 0;
    uint32_t firstColumns = 0, firstRows = 0;
    unsigned short firstBitsAllocated = 0, firstBitsStored = 0, firstRepresentation = 0;

    // The first slice that GDCM can read gives every attribute of the volume.
    for (; next < slicesToRead.size() && slices == 0; ++next)
    {
        stopIfCancelled();
        try
        {
            createGDCMDicomReader(slicesToRead[next].path);
        }
        catch (const std::runtime_error& error)
        {
            skipFile("felnDicomProcessor::processDirectory", slicesToRead[next].path, error.what());
            continue;
        }
        processDicomFile();
        const gdcm::Image& image = *m_readerObjs->image;
        framesPerFile = image.GetNumberOfDimensions() == 3 ? static_cast<uint16_t>(image.GetDimension(2)) : 1;
        firstColumns = image.GetDimension(0);
        firstRows = image.GetDimension(1);
        firstBitsAllocated = image.GetPixelFormat().GetBitsAllocated();
        firstBitsStored = image.GetPixelFormat().GetBitsStored();
        firstRepresentation = image.GetPixelFormat().GetPixelRepresentation();
        sliceLength = acquisition.getImageBufferLength();
        const uint64_t total = uint64_t(sliceLength) * (slicesToRead.size() - next);
        if (total > std::numeric_limits<uint32_t>::max() ||
            uint64_t(framesPerFile) * (slicesToRead.size() - next) > std::numeric_limits<uint16_t>::max())
        {
            clean();
            throw std::runtime_error("felnDicomProcessor::processDirectory -> The series in " + m_path +
                                     " is too large to be held as one volume!");
        }
        // One allocation for the whole series instead of growing it slice by slice.
        std::unique_ptr<unsigned char[]> series = allocateVoxels(static_cast<std::size_t>(total));
        // The first file's buffer, which the acquisition held, is replaced by the series'.
        const std::unique_ptr<unsigned char[]> first(acquisition.getImageBuffer());
        std::memcpy(series.get(), first.get(), sliceLength);
        acquisition.setImageBuffer(series.release());
        slicePositions.push_back(plan.positions[next]);
        read.push_back(next);
        slices = 1;
    }
    if (slices == 0)
    {
        clean();
        throw std::runtime_error("felnDicomProcessor::processDirectory -> No file of the series " + chosen + " in " +
                                 m_path + " could be read!");
    }

    for (; next < slicesToRead.size(); ++next)
    {
        const std::string& path = slicesToRead[next].path;
        stopIfCancelled();
        try
        {
            createGDCMDicomReader(path);
        }
        catch (const std::runtime_error& error)
        {
            skipFile("felnDicomProcessor::processDirectory", path, error.what());
            continue;
        }
        const gdcm::Image& image = *m_readerObjs->image;
        const uint16_t frames = image.GetNumberOfDimensions() == 3 ? static_cast<uint16_t>(image.GetDimension(2)) : 1;
        if (image.GetDimension(0) != firstColumns || image.GetDimension(1) != firstRows || frames != framesPerFile ||
            image.GetPixelFormat().GetBitsAllocated() != firstBitsAllocated ||
            image.GetPixelFormat().GetBitsStored() != firstBitsStored ||
            image.GetPixelFormat().GetPixelRepresentation() != firstRepresentation)
        {
            clean();
            throw std::runtime_error("felnDicomProcessor::processDirectory -> The file " + path +
                                     " does not have the image size and pixel format of the first slice!");
        }
        uint32_t length = 0;
        unsigned char* destination = acquisition.getImageBuffer() + std::size_t(slices) * sliceLength;
        if (!processPixelDataInto(destination, sliceLength, &length))
        {
            clean();
            if (length != 0 && length != sliceLength)
                throw std::runtime_error("felnDicomProcessor::processDirectory -> The file " + path +
                                         " does not have the image size and pixel format of the first slice!");
            throw std::runtime_error(
                "felnDicomProcessor::processDirectory -> Can't process Pixel Data from de the file " + path);
        }
        if (length != sliceLength)
        {
            clean();
            throw std::runtime_error("felnDicomProcessor::processDirectory -> The file " + path +
                                     " does not have the image size and pixel format of the first slice!");
        }
        acquisition.setImageBufferLength(acquisition.getImageBufferLength() + sliceLength);
        slicePositions.push_back(plan.positions[next]);
        read.push_back(next);
        ++slices;
        getPixelStorageValueInterpretation(acquisition);
    }
    // Slices read that share a position would be stacked on each other.
    std::vector<const FileSummary*> readSlices;
    std::vector<double> readAlong;
    for (const std::size_t i : read)
    {
        readSlices.push_back(&slicesToRead[i]);
        readAlong.push_back(plan.along[i]);
    }
    if (const std::string shared =
            findSharedPositions(readSlices, readAlong, plan.unit, plan.measure, plan.same, shownName);
        !shared.empty())
    {
        clean();
        throw std::runtime_error("felnDicomProcessor::processDirectory -> " + shared);
    }
    acquisition.setDimensions(2, static_cast<uint16_t>(slices * framesPerFile));
    if (!plan.placed)
    {
        // Not placed in patient space: the first slice lies at the origin.
        for (uint16_t i = 0; i < 3; ++i)
            acquisition.setOrigin(i, 0.0);
        for (uint16_t i = 0; i < 3; ++i)
            acquisition.setDirCos(2, i, plan.normal[i]);
    }
    if (framesPerFile != 1 || slicePositions.size() < 2)
        return;

    // The slice spacing from the positions of every slice along the normal.
    const Vector3 normal = {acquisition.getDirCos(2, 0), acquisition.getDirCos(2, 1), acquisition.getDirCos(2, 2)};
    if (const auto stack = stackSpacingOf(slicePositions, normal))
    {
        acquisition.setPixelSpacing(2, stack->spacing);
        // The slices are in increasing position along the normal; row 2 must
        // be the direction slice k steps in.
        if (stack->reversed)
            for (uint16_t i = 0; i < 3; ++i)
                acquisition.setDirCos(2, i, -acquisition.getDirCos(2, i));
        if (!stack->notice.empty())
        {
            std::cout << "felnDicomProcessor::processDirectory -> " << stack->notice << std::endl;
            acquisition.addLoadNotice(stack->notice);
        }
    }
    if (!plan.placed)
        return;

    // Slices that do not lie on the normal through the first one (a tilted
    // gantry, a field of view moved between slices): how far each lies within
    // its plane from where the stack's grid puts it, in voxels.
    const Vector3 row = {acquisition.getDirCos(0, 0), acquisition.getDirCos(0, 1), acquisition.getDirCos(0, 2)};
    const Vector3 column = {acquisition.getDirCos(1, 0), acquisition.getDirCos(1, 1), acquisition.getDirCos(1, 2)};
    std::vector<std::array<double, 2>> offsets;
    double spread[2] = {0.0, 0.0};
    for (const Vector3& p : slicePositions)
    {
        const Vector3 d = {p[0] - slicePositions[0][0], p[1] - slicePositions[0][1], p[2] - slicePositions[0][2]};
        const double alongRow = dot(d, row), alongColumn = dot(d, column);
        spread[0] = std::max(spread[0], std::fabs(alongRow));
        spread[1] = std::max(spread[1], std::fabs(alongColumn));
        offsets.push_back({alongRow / acquisition.getPixelSpacing(0), alongColumn / acquisition.getPixelSpacing(1)});
    }
    if (spread[0] <= kInPlaneTolerance && spread[1] <= kInPlaneTolerance)
        return;
    // Offsets within the rounding of positions are none.
    for (auto& offset : offsets)
        for (int axis = 0; axis < 2; ++axis)
            if (spread[axis] <= kInPlaneTolerance)
                offset[std::size_t(axis)] = 0.0;
    m_sliceOffsets = offsets;
    const std::size_t last = slicePositions.size() - 1;
    const Vector3 step = {(slicePositions[last][0] - slicePositions[0][0]) / double(last),
                          (slicePositions[last][1] - slicePositions[0][1]) / double(last),
                          (slicePositions[last][2] - slicePositions[0][2]) / double(last)};
    const double stepLength = std::sqrt(dot(step, step));
    const double inPlane = std::hypot(dot(step, row), dot(step, column));
    char angle[32];
    std::snprintf(angle, sizeof angle, "%.1f", std::atan2(inPlane, std::fabs(dot(step, normal))) * 180.0 / M_PI);
    std::string tilt;
    if (const auto& gantry = slicesToRead.front().gantryTilt; gantry && *gantry != 0.0)
        tilt = " (Gantry/Detector Tilt " + shortNumber(*gantry) + " degrees)";
    const std::string notice =
        "The series is tilted" + tilt + ": its slices step " + millimetres(stepLength) + ", " + angle +
        " degrees away from their normal, each one " + millimetres(inPlane) +
        " further within its plane than the one before. Every slice was moved within its plane (linear "
        "interpolation) to lie where its Image Position (Patient) puts it, in a volume of slices " +
        millimetres(acquisition.getPixelSpacing(2)) +
        " apart along their normal, widened to hold every slice whole; voxels that no slice covers hold the lowest "
        "value of the series.";
    std::cout << "felnDicomProcessor::processDirectory -> " << notice << std::endl;
    acquisition.addLoadNotice(notice);
}

void felnDicomProcessor::placeSlicesInPlane(felnAcquisition& acquisition)
{
    const std::vector<std::array<double, 2>> offsets = std::move(m_sliceOffsets);
    m_sliceOffsets.clear();
    const std::size_t n[2] = {acquisition.getDimensions(0), acquisition.getDimensions(1)};
    const std::size_t nz = acquisition.getDimensions(2);
    if (offsets.size() != nz || n[0] == 0 || n[1] == 0 || acquisition.getImageBufferLength() < 2 * n[0] * n[1] * nz)
        return;
    // The grid holds every slice whole: along each in-plane axis it runs from
    // the lowest offset (whole voxels below 0) to the highest beyond the last voxel.
    constexpr double kEdge = 1e-6;
    long low[2], size[2];
    for (int a = 0; a < 2; ++a)
    {
        double least = 0.0, most = 0.0;
        for (const auto& offset : offsets)
        {
            least = std::min(least, offset[std::size_t(a)]);
            most = std::max(most, offset[std::size_t(a)]);
        }
        low[a] = long(std::floor(least + kEdge));
        size[a] = long(std::ceil(most - kEdge)) + long(n[a]) - low[a];
        if (size[a] > std::numeric_limits<uint16_t>::max())
            throw std::runtime_error("felnDicomProcessor::processDirectory -> The slices of the series lie too far "
                                     "apart within their planes to be held in one volume!");
    }
    const std::size_t width = std::size_t(size[0]), height = std::size_t(size[1]);
    if (2 * width * height * nz > std::numeric_limits<uint32_t>::max())
        throw std::runtime_error("felnDicomProcessor::processDirectory -> The series in " + m_path +
                                 " is too large to be held as one volume once its slices are placed!");
    const uint16_t* words = reinterpret_cast<const uint16_t*>(acquisition.getImageBuffer());
    const uint16_t padding = *std::min_element(words, words + n[0] * n[1] * nz);
    std::unique_ptr<unsigned char[]> grid = allocateVoxels(2 * width * height * nz);
    auto* out = reinterpret_cast<uint16_t*>(grid.get());
    const std::size_t nx = n[0], ny = n[1];
    for (std::size_t k = 0; k < nz; ++k)
    {
        const uint16_t* source = words + k * nx * ny;
        // Voxel (i, j) of the grid is the point (i + low x - offset x, j + low y - offset y) of slice k.
        const double shiftX = double(low[0]) - offsets[k][0], shiftY = double(low[1]) - offsets[k][1];
        for (std::size_t j = 0; j < height; ++j)
            for (std::size_t i = 0; i < width; ++i)
            {
                double x = double(i) + shiftX, y = double(j) + shiftY;
                uint16_t value = padding;
                if (x >= -kEdge && y >= -kEdge && x <= double(nx - 1) + kEdge && y <= double(ny - 1) + kEdge)
                {
                    x = std::clamp(x, 0.0, double(nx - 1));
                    y = std::clamp(y, 0.0, double(ny - 1));
                    const std::size_t x0 = std::min(std::size_t(x), nx > 1 ? nx - 2 : 0);
                    const std::size_t y0 = std::min(std::size_t(y), ny > 1 ? ny - 2 : 0);
                    const std::size_t x1 = std::min(x0 + 1, nx - 1), y1 = std::min(y0 + 1, ny - 1);
                    const double tx = x - double(x0), ty = y - double(y0);
                    const double top = (1 - tx) * source[y0 * nx + x0] + tx * source[y0 * nx + x1];
                    const double bottom = (1 - tx) * source[y1 * nx + x0] + tx * source[y1 * nx + x1];
                    value = static_cast<uint16_t>(std::lround((1 - ty) * top + ty * bottom));
                }
                out[(k * height + j) * width + i] = value;
            }
    }
    // The grid's first voxel moves with its lowest offsets.
    for (uint16_t c = 0; c < 3; ++c)
        acquisition.setOrigin(c, acquisition.getOrigin(c) +
                                     double(low[0]) * acquisition.getPixelSpacing(0) * acquisition.getDirCos(0, c) +
                                     double(low[1]) * acquisition.getPixelSpacing(1) * acquisition.getDirCos(1, c));
    const std::unique_ptr<unsigned char[]> old(acquisition.getImageBuffer());
    acquisition.setImageBuffer(grid.release());
    acquisition.setImageBufferLength(static_cast<uint32_t>(2 * width * height * nz));
    acquisition.setDimensions(0, static_cast<uint16_t>(width));
    acquisition.setDimensions(1, static_cast<uint16_t>(height));
}

void felnDicomProcessor::stackFramesAlongNormal(felnAcquisition& acquisition)
{
    const ReaderObjs& objects = *m_readerObjs;
    const gdcm::Image& image = *objects.image;
    const std::size_t frames = image.GetNumberOfDimensions() == 3 ? image.GetDimension(2) : 0;
    const auto perFrame = felnDicomValues::sequence(*objects.dataSet, gdcm::Tag(0x5200, 0x9230));
    if (frames < 2 || !perFrame || perFrame->GetNumberOfItems() < frames || acquisition.getDimensions(2) != frames)
        return;
    std::vector<Vector3> positions;
    for (std::size_t f = 0; f < frames; ++f)
    {
        gdcm::SmartPointer<gdcm::SequenceOfItems> keep;
        const gdcm::DataSet* plane =
            firstItem(perFrame->GetItem(f + 1).GetNestedDataSet(), gdcm::Tag(0x0020, 0x9113), keep);
        const auto p = plane ? decimalList(*plane, kImagePositionPatient) : std::nullopt;
        if (!p || p->size() < 3)
            return; // the frames do not say where they lie
        positions.push_back({(*p)[0], (*p)[1], (*p)[2]});
    }
    Vector3 normal = {acquisition.getDirCos(2, 0), acquisition.getDirCos(2, 1), acquisition.getDirCos(2, 2)};
    const double length = std::sqrt(dot(normal, normal));
    if (!(length > 0.0))
        return;
    for (double& c : normal)
        c /= length;
    std::vector<std::size_t> order(frames);
    for (std::size_t f = 0; f < frames; ++f)
        order[f] = f;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) {
                         return dot(positions[a], normal) < dot(positions[b], normal);
                     });
    for (std::size_t r = 1; r < frames; ++r)
        if (dot(positions[order[r]], normal) - dot(positions[order[r - 1]], normal) < kSamePosition)
            throw std::runtime_error("felnDicomProcessor::processDicomFile -> Frames " +
                                     std::to_string(order[r - 1] + 1) + " and " + std::to_string(order[r] + 1) +
                                     " of " + objects.path + " share one slice position (" +
                                     millimetres(dot(positions[order[r]], normal)) +
                                     " along the slice normal) and would be stacked on each other: the file holds "
                                     "repeated acquisitions of its slices, which cannot be read as one volume.");
    // Frames in increasing position along the normal, from the lowest.
    const std::size_t frameBytes = acquisition.getImageBufferLength() / frames;
    unsigned char* buffer = acquisition.getImageBuffer();
    bool ordered = true;
    for (std::size_t f = 0; f < frames; ++f)
        ordered = ordered && order[f] == f;
    if (!ordered)
    {
        const std::vector<unsigned char> copy(buffer, buffer + frameBytes * frames);
        for (std::size_t f = 0; f < frames; ++f)
            std::memcpy(buffer + f * frameBytes, copy.data() + order[f] * frameBytes, frameBytes);
    }
    std::vector<Vector3> sorted;
    for (const std::size_t f : order)
        sorted.push_back(positions[f]);
    for (uint16_t c = 0; c < 3; ++c)
        acquisition.setOrigin(c, sorted.front()[c]);
    if (const auto stack = stackSpacingOf(sorted, normal))
    {
        acquisition.setPixelSpacing(2, stack->spacing);
        if (!stack->notice.empty())
        {
            std::cout << "felnDicomProcessor::processDicomFile -> " << stack->notice << std::endl;
            acquisition.addLoadNotice(stack->notice);
        }
    }
}
