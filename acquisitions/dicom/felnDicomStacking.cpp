/*
 * Decides which files of a DICOM series form one stack, in what order they lie and how far apart
 * they are. sortKeysOf takes the placing attributes from a header, and planStack uses them to
 * group slices by their normals, keep the main group, choose one attribute to order it by and fill
 * a StackPlan. findSharedPositions and stackSpacingOf then suit such an ordered stack: the first
 * explains slices that coincide, the second derives the spacing and describes uneven gaps. The
 * functions share no state, and what the user should know comes back as text or, when no stack can
 * be formed, as an exception.
 */
#include "acquisitions/dicom/felnDicomStacking.h"

#include "acquisitions/dicom/felnDicomTags.h"
#include "acquisitions/dicom/felnDicomValues.h"

#include <gdcmDataSet.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

namespace felnDicomStacking
{
using felnDicomValues::decimal;
using felnDicomValues::decimalList;
using namespace felnDicomTags;

// Cross product of the row and column cosines, scaled to unit length: row (1,0,0) and column
// (0,1,0) give (0,0,1). Cosines that are zero or parallel to each other give a zero vector, which
// is returned undivided; in planStack it matches no family, so such a file starts one of its own.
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

// A key is set only when its attribute is complete: a position with fewer than three numbers or an
// orientation with fewer than six stays empty, so later code can tell "not given" from zero.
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
    // The range is checked before the cast because converting a double that does not fit an
    // int32_t is undefined behaviour. A fraction is cut off by the cast.
    if (const auto number = decimal(dataSet, kInstanceNumber);
        number && *number >= std::numeric_limits<int32_t>::min() && *number <= std::numeric_limits<int32_t>::max())
        keys.instanceNumber = static_cast<int32_t>(*number);
    return keys;
}

// Compares along a's normal alone, or along z when a has no orientation; b's orientation is not
// looked at. Files at z 10 and 12.5 with normal (0,0,1) give -2.5, so a goes first. Files that tie
// on every rule give false both ways, as a sort comparison needs.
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

std::string shortNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    // The decimal point stops the stripping, so zeros of the whole part survive: "100.000" becomes
    // "100." and then "100", while "2.500" becomes "2.5".
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative value such as -0.0001 prints as "-0.000" and is stripped to "-0", hence the
    // last correction.
    return s == "-0" ? "0" : s;
}

std::string millimetres(double value)
{
    return shortNumber(value) + " mm";
}

std::string listed(const std::vector<std::string>& names)
{
    std::string text;
    // The test for the first name comes before the test for the last, so a single name gets no
    // "and". An empty list gives an empty text.
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// Expects `along` in ascending order with one entry per slice, because only neighbours are
// compared.
std::string findSharedPositions(const std::vector<const FileSummary*>& slices, const std::vector<double>& along,
                                const char* unit, const char* measure, double same,
                                const std::function<std::string(const std::string&)>& name)
{
    std::vector<std::vector<std::size_t>> shared;
    for (std::size_t k = 0; k < slices.size();)
    {
        std::size_t end = k + 1;
        // Each slice is measured against the one before it, not against the start of the run. With
        // `same` at 0.01, places 0, 0.008 and 0.016 form one group although its ends are 0.016
        // apart.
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
        // Counts every file in the groups, the first of each included: two groups of two files
        // report 4.
        std::size_t repeated = 0;
        for (const auto& group : shared)
            repeated += group.size();
        std::string where;
        for (std::size_t g = 0; g < shared.size() && g < 3; ++g)
        {
            std::vector<std::string> names;
            // Keeps the message readable: a group of ten files shows eight names and "2 more", and
            // at most three groups are spelled out.
            for (std::size_t n = 0; n < shared[g].size() && n < 8; ++n)
                names.push_back(name(slices[shared[g][n]]->path));
            if (shared[g].size() > 8)
                names.push_back(std::to_string(shared[g].size() - 8) + " more");
            where += (g == 0 ? "" : "; ") + listed(names) + " at " + shortNumber(along[shared[g].front()]) + unit;
        }
        if (shared.size() > 3)
            where += "; and " + std::to_string(shared.size() - 3) + " more positions";
        where += " (" + std::string(measure) + ")";
        // Gathered from all the groups, also those the message shortens. Files without Echo
        // Numbers add nothing, and two different values are enough to explain the overlap by
        // echoes.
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

// Works in a fixed order: group by normal, drop the slices that are not parallel, choose the
// ordering attribute, drop the files that lack it, sort, then fill in the positions. `members` is
// taken by value because it is sorted and its entries are moved into the plan. An empty list gives
// an empty plan.
StackPlan planStack(std::vector<FileSummary> members, const std::function<std::string(const std::string&)>& name)
{
    StackPlan plan;
    // In the order of their paths, not of the file system's listing.
    std::stable_sort(members.begin(), members.end(),
                     [](const FileSummary& a, const FileSummary& b) { return a.path < b.path; });
    // Families of parallel slices, in the order their first file is met.
    std::vector<std::vector<std::size_t>> families;
    // Runs in step with `families`: entry f is the normal of the first file of family f, which
    // later files are compared with.
    std::vector<Vector3> familyNormals;
    std::vector<std::size_t> unoriented;
    // Cosine of the permitted angle, about 0.9999985 for 0.1 degrees. The absolute value of the
    // dot product is compared with it, so normals pointing in opposite directions count as
    // parallel.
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
    // The strict comparison lets the family met first win a tie.
    for (std::size_t f = 1; f < families.size(); ++f)
        if (families[f].size() > families[chosen].size())
            chosen = f;
    std::size_t others = 0;
    for (std::size_t f = 0; f < families.size(); ++f)
        others += f == chosen ? 0 : families[f].size();
    // Without a stack that holds most of the slices there is no volume to read.
    if (others > 0 && families[chosen].size() <= others)
    {
        // Slices outside the chosen family imply at least two families, so both lookups are valid.
        // Families of 6 and 5 slices pass the test above with the 5 left out; 5 and 5 end here.
        const FileSummary& first = members[families[0].front()];
        const FileSummary& turned = members[families[1].front()];
        // Rounding can push the dot product of two unit vectors slightly above 1, where acos has
        // no result.
        const double cosine = std::min(1.0, std::fabs(dot(familyNormals[0], familyNormals[1])));
        char angle[32];
        std::snprintf(angle, sizeof angle, "%.1f", std::acos(cosine) * 180.0 / M_PI);
        throw std::runtime_error("The slices of the series are not parallel: " + name(turned.path) + " is tilted " +
                                 angle + " degrees from " + name(first.path) +
                                 ". Only a stack of parallel slices can be read as one volume.");
    }
    // Files without an orientation cannot be tested for tilt. They join the chosen stack but had
    // no vote in which family is the largest.
    std::vector<std::size_t> kept = unoriented;
    if (!families.empty())
    {
        // When no file has an orientation, the plan keeps its default normal along z.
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
    // The files without orientation were put first. Sorting the indices brings back path order,
    // which the stable sort further down keeps for slices at equal places.
    std::sort(kept.begin(), kept.end());
    // The moved-from entries must not be read after this; the names of the files left out were
    // taken above.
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
        // Leaves before an ordering attribute is looked for, so a single file is accepted even
        // when it has none.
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
    // Tried from best to worst, and the first that more than half of the slices hold is taken. Of
    // 10 slices, 6 with a position suffice (12 > 10), while 5 do not (10 > 10 fails) and Slice
    // Location is tried next.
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
    // The name is taken before erase destroys the entry, and erase returns the next one to look
    // at. Afterwards every slice holds the chosen attribute.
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
    // Reads the optionals unchecked, which relies on the loop above having removed the files
    // without this attribute.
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
    // Instance numbers are whole, so a limit of 0.5 makes only equal numbers share a place.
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
        // The first slice speaks for the whole stack. Spacing Between Slices is preferred because
        // it runs from centre to centre, while the thickness leaves out any gap between slices.
        // Zero or negative values are ignored.
        const FileSummary& first = plan.slices.front();
        if (first.spacingBetweenSlices && *first.spacingBetweenSlices > 0.0)
            step = *first.spacingBetweenSlices, stepFrom = "their Spacing Between Slices";
        else if (first.sliceThickness && *first.sliceThickness > 0.0)
            step = *first.sliceThickness, stepFrom = "their Slice Thickness";
    }
    // Ordered by number, slices are placed by their rank and not by the number itself: numbers 1,
    // 2 and 4 with a step of 3 mm lie at 0, 3 and 6.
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
        // Lower median of the gaps, used only for the text of the notice, since the positions are
        // already set. Gaps of 3, 3, 3 and 6 give index 1, so one wide gap does not change it.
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

// Expects the positions in stack order and a normal of unit length, otherwise the gaps are not in
// millimetres. Fewer than two positions have no spacing and give no result.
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
    // Only the two ends decide the direction. The gaps below are then taken in that direction, so
    // an evenly descending stack also yields positive gaps.
    result.reversed = along.back() < along.front();
    std::vector<double> gaps;
    for (std::size_t k = 0; k + 1 < along.size(); ++k)
        gaps.push_back(result.reversed ? along[k] - along[k + 1] : along[k + 1] - along[k]);
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    // Lower median, so the spacing is a gap that really occurs: positions 0, 3, 6 and 12 have gaps
    // 3, 3 and 6, and index 1 gives 3.
    result.spacing = sorted[(sorted.size() - 1) / 2];
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // spacings.
    if (!(result.spacing > kPositionTolerance))
        return std::nullopt;
    // The fixed part rules up to a spacing of 1.5 mm: 1 mm allows 0.015, 5 mm allows 0.05.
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
        // A gap joins the first group whose founding value lies within the tolerance; that value
        // stays as it was when more gaps join.
        auto same = std::find_if(distinct.begin(), distinct.end(),
                                 [&](const Gap& g) { return std::fabs(g.value - gaps[k]) <= tolerance; });
        if (same == distinct.end())
            distinct.push_back({gaps[k], 1, k});
        else
            ++same->count;
    }
    // One group means an even stack, which is returned with an empty notice.
    if (distinct.size() < 2)
        return result;
    std::string found;
    for (const Gap& g : distinct)
    {
        if (!found.empty())
            found += ", ";
        // Gap k lies between slices k + 1 and k + 2 when counted from one. Positions 0, 3, 6 and
        // 12 read "3 mm (2 gaps, the first between slices 1 and 2), 6 mm (between slices 3 and
        // 4)".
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

} // namespace felnDicomStacking
