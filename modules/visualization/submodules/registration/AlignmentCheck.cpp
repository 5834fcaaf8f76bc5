/*
 * Judges whether a registration result is plausible by comparing two volumes under the start
 * matrix, the result matrix and turned copies of the result. measure() inverts each matrix so that
 * reference voxels can be looked up in the floating volume, samples a coarse grid and derives a
 * foreground overlap and a normalised mutual information. The intensity tops are worked out once
 * and shared by these comparisons, so the figures can be set against each other. doubt() then
 * works from the stored figures alone and words the first test that fails.
 */
#include "modules/visualization/submodules/registration/AlignmentCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace
{
/// At most this many reference voxels along each axis are looked at.
constexpr int SAMPLES_PER_AXIS = 48;
/// Intensity bins of each volume for the mutual information.
constexpr int BINS = 32;

using Affine = std::array<std::array<double, 4>, 3>;

/// The inverse of the affine part of a 4 x 4 matrix; false when singular.
bool invert(const double (*m)[4], Affine& out)
{
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0],
                 h = m[2][1], k = m[2][2];
    // The fourth row of m is not read; it is taken to be 0 0 0 1.
    const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    // Written as a negated "greater than" so that a NaN determinant is rejected too. On failure
    // out is left unwritten, so callers must test the return value before using it.
    if (!(std::abs(det) > 1e-12) || !std::isfinite(det))
        return false;
    const double inv[3][3] = {{(e * k - f * h) / det, (c * h - b * k) / det, (b * f - c * e) / det},
                              {(f * g - d * k) / det, (a * k - c * g) / det, (c * d - a * f) / det},
                              {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
    for (int r = 0; r < 3; ++r)
    {
        out[r][3] = 0.0;
        for (int c2 = 0; c2 < 3; ++c2)
        {
            out[r][c2] = inv[r][c2];
            // The inverse of y = A x + t is x = A^-1 y - A^-1 t. With a scale of 2 and an offset
            // of 10, the inverse has scale 0.5 and offset -5.
            out[r][3] -= inv[r][c2] * m[c2][3];
        }
    }
    return true;
}

/// The value below which all but a thousandth of the volume's foreground
/// voxels lie, at least 1: the top of its intensity bins, which a few hot
/// voxels do not stretch.
unsigned topValue(const alignment_check::Volume& volume)
{
    const std::size_t count = static_cast<std::size_t>(volume.dims[0]) * volume.dims[1] * volume.dims[2];
    std::vector<std::size_t> histogram(65536, 0);
    std::size_t foreground = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (volume.voxels[i] != 0)
        {
            ++histogram[volume.voxels[i]];
            ++foreground;
        }
    // Integer division: below 1000 foreground voxels this is 0 and the scan stops at the brightest
    // value. With 5000 it is 5, so the value of the sixth brightest voxel is returned.
    const std::size_t above = foreground / 1000;
    std::size_t seen = 0;
    for (std::size_t value = histogram.size() - 1; value > 1; --value)
    {
        seen += histogram[value];
        if (seen > above)
            return static_cast<unsigned>(value);
    }
    // Reached when the foreground is empty or nearly all ones.
    return 1;
}

// How well two volumes match under one matrix. The defaults stand when nothing was sampled: no
// overlap, and 1, the lowest normalised mutual information, which means the intensities tell
// nothing about each other.
struct Agreement
{
    double overlap = 0.0;
    double similarity = 1.0;
    /// Samples of either foreground in the common field of view.
    double samples = 0.0;
};

// Shannon entropy of a histogram whose counts add up to total. Empty bins are skipped because 0 *
// log(0) would give NaN. The natural logarithm will do, since the base cancels in the ratio the
// caller forms.
double entropy(const std::vector<double>& counts, double total)
{
    double h = 0.0;
    for (const double n : counts)
        if (n > 0.0)
            h -= n / total * std::log(n / total);
    return h;
}

// Walks a coarse grid of reference voxels, takes the nearest floating voxel for each and gathers
// overlap counts and a joint histogram. toFloating must map reference indices to floating indices,
// the inverse of the matrices handed to measure().
Agreement agreementUnder(const alignment_check::Volume& reference, const alignment_check::Volume& floating,
                         const Affine& toFloating, unsigned referenceTop, unsigned floatingTop)
{
    int step[3];
    // Rounded up, so an axis gives at most 48 samples: 256 voxels give a step of 6, and the loops
    // start at 3, half a step in.
    for (int a = 0; a < 3; ++a)
        step[a] = std::max(1, (reference.dims[a] + SAMPLES_PER_AXIS - 1) / SAMPLES_PER_AXIS);
    std::vector<double> joint(BINS * BINS, 0.0), rowTotals(BINS, 0.0), columnTotals(BINS, 0.0);
    double both = 0.0, referenceOnly = 0.0, floatingOnly = 0.0;
    auto binOf = [](unsigned value, unsigned top) {
        // With a top of 999, value 500 falls in bin 16 and 999 in bin 31; brighter voxels are
        // clamped into bin 31.
        return std::min(BINS - 1, static_cast<int>(static_cast<double>(value) * BINS / (top + 1.0)));
    };
    for (int k = step[2] / 2; k < reference.dims[2]; k += step[2])
        for (int j = step[1] / 2; j < reference.dims[1]; j += step[1])
            for (int i = step[0] / 2; i < reference.dims[0]; i += step[0])
            {
                int f[3];
                bool inside = true;
                for (int r = 0; r < 3 && inside; ++r)
                {
                    const double x = toFloating[r][0] * i + toFloating[r][1] * j + toFloating[r][2] * k +
                                     toFloating[r][3];
                    // These strict bounds keep the rounded index within 0 to dims - 1, as lround
                    // takes halves away from zero. A NaN coordinate fails them as well.
                    inside = x > -0.5 && x < floating.dims[r] - 0.5;
                    if (inside)
                        f[r] = static_cast<int>(std::lround(x));
                }
                if (!inside)
                    continue; // outside the common field of view
                const unsigned rv = reference.voxels[static_cast<std::size_t>(i) +
                                                     static_cast<std::size_t>(reference.dims[0]) *
                                                         (j + static_cast<std::size_t>(reference.dims[1]) * k)];
                const unsigned fv = floating.voxels[static_cast<std::size_t>(f[0]) +
                                                    static_cast<std::size_t>(floating.dims[0]) *
                                                        (f[1] + static_cast<std::size_t>(floating.dims[1]) * f[2])];
                // Background on background is left out; large empty margins would otherwise
                // dominate the histogram and make poor matches look alike.
                if (rv == 0 && fv == 0)
                    continue;
                if (rv != 0 && fv != 0)
                    both += 1.0;
                else if (rv != 0)
                    referenceOnly += 1.0;
                else
                    floatingOnly += 1.0;
                const int a = binOf(rv, referenceTop), b = binOf(fv, floatingTop);
                joint[static_cast<std::size_t>(a * BINS + b)] += 1.0;
                rowTotals[static_cast<std::size_t>(a)] += 1.0;
                columnTotals[static_cast<std::size_t>(b)] += 1.0;
            }
    Agreement agreement;
    const double total = both + referenceOnly + floatingOnly;
    if (!(total > 0.0))
        return agreement;
    agreement.samples = total;
    // Dice coefficient: 600 shared, 200 reference-only and 100 floating-only samples give 1200 /
    // 1500 = 0.8.
    agreement.overlap = 2.0 * both / (2.0 * both + referenceOnly + floatingOnly);
    const double hJoint = entropy(joint, total);
    // The joint entropy is zero when all samples share one bin pair; similarity then keeps its
    // default of 1 instead of dividing by zero.
    if (hJoint > 0.0)
        agreement.similarity = (entropy(rowTotals, total) + entropy(columnTotals, total)) / hJoint;
    return agreement;
}

/// A result whose foregrounds cover each other less than this is doubtful.
constexpr double SMALLEST_OVERLAP = 0.75;
/// Similarities closer than this fraction of the result's (similarity - 1)
/// count as equal.
constexpr double SIMILARITY_MARGIN = 0.02;
/// Similarities are compared only over at least this fraction of the
/// result's samples: over few samples the information is overestimated.
constexpr double COMPARABLE_SAMPLES = 0.5;
/// The turns of the result that are tried, degrees about each axis.
constexpr int TURNS[] = {45, 90, 135, 180, 225, 270, 315};

std::string figure(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

/// The matrix of the result turned by `degrees` about reference axis
/// `axis` through `centre` (reference voxel index): turns act on
/// millimetres, so S_r^-1 Rot S_r is put in front of the result.
void turned(const double (*result)[4], const double* spacing, const double* centre, int axis, int degrees,
            double (*out)[4])
{
    const double angle = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Taking the other two axes in cyclic order gives the turns about x, y and z the same
    // handedness.
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    rotation[u][u] = c;
    rotation[u][v] = -s;
    rotation[v][u] = s;
    rotation[v][v] = c;
    // In index terms: q = S^-1 R S (p - centre) + centre.
    double index[3][4];
    for (int r = 0; r < 3; ++r)
    {
        index[r][3] = centre[r];
        for (int k = 0; k < 3; ++k)
        {
            // Converts to millimetres and back. For 90 degrees about z with spacings of 1 and 2
            // mm, 4 voxels along x become 2 along y, both 4 mm.
            index[r][k] = rotation[r][k] * spacing[k] / spacing[r];
            index[r][3] -= index[r][k] * centre[k];
        }
    }
    for (int r = 0; r < 3; ++r)
    {
        for (int k = 0; k < 4; ++k)
        {
            out[r][k] = 0.0;
            for (int j = 0; j < 3; ++j)
                out[r][k] += index[r][j] * result[j][k];
        }
        // The loop over j leaves out the fourth row of result, so the turn's own offset is added
        // here.
        out[r][3] += index[r][3];
    }
    out[3][0] = out[3][1] = out[3][2] = 0.0;
    out[3][3] = 1.0;
}

/// The centre of the non-zero voxels (voxel index); the grid's centre when there are none.
void foregroundCentre(const alignment_check::Volume& volume, double* centre)
{
    // Each foreground voxel weighs the same, whatever its intensity.
    double sum[3] = {0, 0, 0};
    double count = 0;
    for (int k = 0; k < volume.dims[2]; ++k)
        for (int j = 0; j < volume.dims[1]; ++j)
            for (int i = 0; i < volume.dims[0]; ++i)
                if (volume.voxels[static_cast<std::size_t>(i) +
                                  static_cast<std::size_t>(volume.dims[0]) *
                                      (j + static_cast<std::size_t>(volume.dims[1]) * k)] != 0)
                {
                    sum[0] += i;
                    sum[1] += j;
                    sum[2] += k;
                    count += 1;
                }
    for (int a = 0; a < 3; ++a)
        centre[a] = count > 0 ? sum[a] / count : 0.5 * (volume.dims[a] - 1);
}
} // namespace

// Tests run from the plainest failure to the subtlest, and the first hit is reported. An empty
// text means either no doubt or nothing measured; the measured flag tells these apart.
std::string AlignmentCheck::doubt() const
{
    if (!measured)
        return {};
    if (overlap < SMALLEST_OVERLAP)
        return "After the registration the two volumes cover each other only in part (foreground overlap " +
               figure(overlap, 2) + ", " + figure(overlapAtStart, 2) + " at the start).";
    // Scaled to the part above 1, the floor of the measure: a similarity of 1.20 gives a margin of
    // 0.004, so a turned result must exceed 1.204.
    const double margin = SIMILARITY_MARGIN * std::max(similarity - 1.0, 0.0);
    if (similarityTurned > similarity + margin)
        return "The result turned by " + std::to_string(turnDegrees) + " degrees about the " +
               std::string(1, turnAxis) + " axis makes the two volumes more alike than the result itself "
                                          "(normalised mutual information " +
               figure(similarityTurned, 3) + " against " + figure(similarity, 3) + ").";
    if (startComparable && similarity < similarityAtStart - margin)
        return "After the registration the two volumes are less alike than at the start (normalised mutual "
               "information " +
               figure(similarity, 3) + " against " + figure(similarityAtStart, 3) + ").";
    return {};
}

// Both matrices map floating voxel indices to reference voxel indices. If a volume has no voxels
// or a matrix cannot be inverted, the check comes back with measured not set here.
AlignmentCheck alignment_check::measure(const Volume& reference, const Volume& floating, const double (*start)[4],
                                        const double (*result)[4])
{
    AlignmentCheck check;
    Affine startInverse, resultInverse;
    if (reference.voxels == nullptr || floating.voxels == nullptr || !invert(start, startInverse) ||
        !invert(result, resultInverse))
        return check;
    const unsigned referenceTop = topValue(reference), floatingTop = topValue(floating);
    const Agreement before = agreementUnder(reference, floating, startInverse, referenceTop, floatingTop);
    const Agreement after = agreementUnder(reference, floating, resultInverse, referenceTop, floatingTop);
    check.measured = true;
    check.overlapAtStart = before.overlap;
    check.similarityAtStart = before.similarity;
    // If the result has 40000 samples, the start needs at least 20000 to be compared.
    check.startComparable = before.samples >= COMPARABLE_SAMPLES * after.samples;
    check.overlap = after.overlap;
    check.similarity = after.similarity;

    double centre[3];
    foregroundCentre(reference, centre);
    // Below any real similarity, so the first comparable turn is taken; if none is comparable, 0
    // stays and doubt() raises no objection about turns.
    check.similarityTurned = 0.0;
    for (int axis = 0; axis < 3; ++axis)
        for (const int degrees : TURNS)
        {
            double other[4][4];
            Affine otherInverse;
            turned(result, reference.spacing, centre, axis, degrees, other);
            if (!invert(other, otherInverse))
                continue;
            const Agreement there = agreementUnder(reference, floating, otherInverse, referenceTop, floatingTop);
            // The strict comparison keeps the earlier turn on a tie.
            if (there.samples >= COMPARABLE_SAMPLES * after.samples && there.similarity > check.similarityTurned)
            {
                check.similarityTurned = there.similarity;
                check.turnAxis = static_cast<char>('x' + axis);
                check.turnDegrees = degrees;
            }
        }
    return check;
}
