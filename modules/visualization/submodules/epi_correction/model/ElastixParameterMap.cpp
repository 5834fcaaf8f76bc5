/*
 * Builds, adjusts and prints the settings elastix runs with, held as a sorted map from key to a
 * list of strings. A map starts from the defaults for a rigid or B-spline stage, may then have its
 * pyramid levels lowered to suit the image sizes, and is finally turned into parameter-file text.
 * Numbers are strings throughout, so the choice between bare and quoted output is made only when
 * the text is written, by looking at each value.
 */
#include "modules/visualization/submodules/epi_correction/model/ElastixParameterMap.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace feln::epi
{
namespace
{
// The shortest text of a double that reads back to it ("8", "0.5"), as the
// library writes the numbers it computes.
std::string numberText(double value)
{
    std::ostringstream out;
    // A global locale could put a decimal comma or digit grouping into the text, and isNumber
    // would then no longer see a number and the value would be quoted.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// A value elastix reads as a number: the whole text is one decimal number.
bool isNumber(const std::string& value)
{
    if (value.empty())
        return false;
    const char* first = value.data();
    const char* last = value.data() + value.size();
    if (*first == '+')
        return false;
    double parsed = 0.0;
    // from_chars ignores the locale and stops at the first character that does not belong to a
    // number: "8x" leaves the pointer short of the end and counts as text. It also accepts "inf"
    // and "nan", which the finiteness test turns away.
    const std::from_chars_result result = std::from_chars(first, last, parsed);
    return result.ec == std::errc() && result.ptr == last && std::isfinite(parsed);
}
} // namespace

ParameterMap getDefaultParameterMap(const std::string& kind, unsigned resolutions, double finalGridSpacing)
{
    ParameterMap map;
    // Components and settings every kind starts from.
    map["FixedImagePyramid"] = {"FixedSmoothingImagePyramid"};
    map["MovingImagePyramid"] = {"MovingSmoothingImagePyramid"};
    map["Interpolator"] = {"LinearInterpolator"};
    map["Optimizer"] = {"AdaptiveStochasticGradientDescent"};
    map["Resampler"] = {"DefaultResampler"};
    map["ResampleInterpolator"] = {"FinalBSplineInterpolator"};
    map["FinalBSplineInterpolationOrder"] = {"3"};
    map["NumberOfResolutions"] = {numberText(resolutions)};
    map["WriteIterationInfo"] = {"false"};
    map["ImageSampler"] = {"RandomCoordinate"};
    map["NumberOfSpatialSamples"] = {"2048"};
    map["CheckNumberOfSamples"] = {"true"};
    map["MaximumNumberOfSamplingAttempts"] = {"8"};
    map["NewSamplesEveryIteration"] = {"true"};
    map["NumberOfSamplesForExactGradient"] = {"4096"};
    map["DefaultPixelValue"] = {"0.0"};
    map["AutomaticParameterEstimation"] = {"true"};
    map["WriteResultImage"] = {"true"};
    map["ResultImageFormat"] = {"nii"};

    if (kind == "rigid")
    {
        map["Registration"] = {"MultiResolutionRegistration"};
        map["Transform"] = {"EulerTransform"};
        map["Metric"] = {"AdvancedMattesMutualInformation"};
        map["MaximumNumberOfIterations"] = {"256"};
        map["AutomaticScalesEstimation"] = {"true"};
    }
    else if (kind == "bspline")
    {
        map["Registration"] = {"MultiMetricMultiResolutionRegistration"};
        map["Transform"] = {"BSplineTransform"};
        // Two metrics need the multi-metric registration above; the keys Metric0Weight and
        // Metric1Weight refer to them by their position in this list.
        map["Metric"] = {"AdvancedMattesMutualInformation", "TransformBendingEnergyPenalty"};
        map["Metric0Weight"] = {"1.0"};
        map["Metric1Weight"] = {"1.0"};
        map["MaximumNumberOfIterations"] = {"256"};
        // Grid spacing factors halve from level to level down to 1 at the finest.
        ParameterValues schedule;
        // Each level is put in front of the earlier ones, so the coarsest comes first: 4
        // resolutions give 8 4 2 1.
        for (unsigned level = 0; level < resolutions; ++level)
            schedule.insert(schedule.begin(), numberText(std::pow(2.0, double(level))));
        map["GridSpacingSchedule"] = schedule;
        map["FinalGridSpacingInPhysicalUnits"] = {numberText(finalGridSpacing)};
    }
    else
    {
        throw std::invalid_argument("feln::epi::getDefaultParameterMap -> No default parameter map \"" + kind + "\"!");
    }
    return map;
}

std::string parameterFileText(const ParameterMap& map)
{
    std::string text;
    for (const auto& [key, values] : map)
    {
        // A line looks like (NumberOfResolutions 4) or (WriteIterationInfo "false"). An empty
        // string is no number and is written as a pair of quotes.
        text += "(" + key;
        for (const std::string& value : values)
        {
            text += ' ';
            if (isNumber(value))
                text += value;
            else
                text += "\"" + value + "\"";
        }
        text += ")\n";
    }
    return text;
}

unsigned resolutionsFittingImages(unsigned requested, const std::vector<std::array<unsigned, 3>>& sizes)
{
    unsigned levels = requested;
    const auto fits = [&sizes](unsigned count) {
        // Integer division mirrors whole voxels: for a 10-voxel axis, 4 levels shrink by 8 and
        // leave 1, which fails, while 3 levels shrink by 4 and leave 2. Axes of a single voxel are
        // passed over, since no level count could give them two.
        const unsigned shrink = 1u << (count - 1);
        for (const std::array<unsigned, 3>& size : sizes)
            for (unsigned voxels : size)
                if (voxels >= 2 && voxels / shrink < 2)
                    return false;
        return true;
    };
    // The test against 31 comes first so that the shift in fits stays within the width of an
    // unsigned. A request of 0 skips the loop and is returned as 1.
    while (levels > 1 && (levels > 31 || !fits(levels)))
        --levels;
    return levels < 1 ? 1 : levels;
}

unsigned fitResolutionsToImages(ParameterMap& map, const std::vector<std::array<unsigned, 3>>& sizes)
{
    const auto levelsEntry = map.find("NumberOfResolutions");
    if (levelsEntry == map.end() || levelsEntry->second.size() != 1)
        return 0;
    unsigned requested = 0;
    const std::string& text = levelsEntry->second.front();
    const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), requested);
    // The whole value must be a positive integer; "4.0" stops at the point and yields 0, with the
    // map untouched.
    if (read.ec != std::errc() || read.ptr != text.data() + text.size() || requested == 0)
        return 0;
    // With a schedule of its own the map no longer shrinks by powers of two, so the size rule does
    // not apply to it.
    for (const char* own : {"ImagePyramidSchedule", "FixedImagePyramidSchedule", "MovingImagePyramidSchedule"})
        if (map.count(own) != 0)
            return requested;
    const unsigned levels = resolutionsFittingImages(requested, sizes);
    if (levels == requested)
        return requested;
    // The reference text points into this list, so it must not be read after the assignment.
    levelsEntry->second = {numberText(levels)};
    // A schedule of one entry per level (or per level and axis) keeps its finest entries.
    const auto schedule = map.find("GridSpacingSchedule");
    if (schedule != map.end())
    {
        ParameterValues& values = schedule->second;
        for (std::size_t perLevel : {std::size_t(1), std::size_t(3)})
            if (values.size() == perLevel * requested)
            {
                // The coarsest entries stand in front and are erased there: going from 4 levels to
                // 3 turns 8 4 2 1 into 4 2 1, and a 12-entry schedule keeps its last 9. A schedule
                // of another length is left alone.
                values.erase(values.begin(), values.end() - std::ptrdiff_t(perLevel * levels));
                break;
            }
    }
    return levels;
}

void printParameterMap(const ParameterMap& map, std::ostream& out)
{
    out << "\n" << parameterFileText(map) << "\n";
}
} // namespace feln::epi
