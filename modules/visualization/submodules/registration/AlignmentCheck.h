#pragma once

#include <string>

/// How well two volumes agree under a rigid register, by measures that do not
/// depend on the pair of contrasts: how much the two foregrounds (the
/// noise-filtered voxels above 0) cover each other inside the volumes' common
/// field of view, and the normalised mutual information of the two volumes'
/// intensities over those foregrounds. They are taken at the starting
/// alignment, at the result, and at the result turned in steps of 45 degrees
/// about each axis through the reference foreground's centre, on a sparse
/// grid of reference voxels (nearest floating voxel).
struct AlignmentCheck
{
    /// False when the volumes could not be looked at (nothing to doubt then).
    bool measured = false;
    /// Dice coefficient of the two foregrounds in the common field of view, 0 to 1.
    double overlapAtStart = 0.0;
    double overlap = 0.0;
    /// (H(R) + H(F)) / H(R, F) over the foregrounds' union, 1 (unrelated) to 2.
    double similarityAtStart = 1.0;
    double similarity = 1.0;
    /// Whether the start was measured over enough samples to be compared.
    bool startComparable = false;
    /// The turn of the result that makes the volumes most alike: its axis
    /// ('x', 'y' or 'z' of the reference volume), its angle in degrees and
    /// the similarity there.
    char turnAxis = 'z';
    int turnDegrees = 0;
    double similarityTurned = 1.0;

    /// Empty when the result looks like a found transform; otherwise one
    /// sentence for the user with the figures that make it doubtful.
    std::string doubt() const;
};

namespace alignment_check
{
/// One volume: voxels x fastest, then y, then z; 0 is the background.
struct Volume
{
    const unsigned short* voxels = nullptr;
    int dims[3] = {0, 0, 0};
    double spacing[3] = {1.0, 1.0, 1.0};
};

/// Measures the agreement of `reference` and `floating` under the register
/// `start` and under `result`, each a 4 x 4 matrix (row by row) from a
/// floating voxel index to a continuous reference voxel index.
AlignmentCheck measure(const Volume& reference, const Volume& floating, const double (*start)[4],
                       const double (*result)[4]);
} // namespace alignment_check
