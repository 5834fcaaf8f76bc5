#pragma once

// The CPU side of a tracking run: what the seed-filtering pass reports per
// fiber half, which seed pairs are kept, how the kept halves are grouped into
// clusters under a vertex budget, the filter flags written into the tensor
// texture and the work-group grid of the compute tracker. No OpenGL here, so
// that every rule is tested without a display.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace feln::tracking
{

/// What ended a fiber half in the seed-filtering pass.
enum class StopRule : int32_t
{
    StepLimit = 0,   ///< it reached the largest number of steps
    PlaneFilter = 1, ///< at its seed: its direction too far from the ROI plane's normal
    FA = 2,          ///< FA below the stopping FA
    NotRegion = 3,   ///< it entered a NOT region
    Angle = 4,       ///< a deflection above the stopping angle
    VolumeFace = 5,  ///< its next step would leave the volume through an outer face
};
constexpr int kStopRules = 6;

/// One record of the seed-filtering pass (transform-feedback output, 28
/// bytes): the seed position in texture units with the direction sign in w,
/// the number of vertices the half will have (seed included), its region
/// mask (0: the half entered a NOT region; bit k + 1: AND region k was met)
/// and the StopRule that ended it.
struct SeedRecord
{
    float position[4];
    int32_t length;
    int32_t mask;
    int32_t stopRule;
};
static_assert(sizeof(SeedRecord) == 28, "the record layout is the feedback layout of the seed-filtering pass");

/// A mask with every bit set: no NOT region met and every AND region met.
constexpr int32_t kAllRegionsMet = -1;

/// Most AND regions a run may carry: bit 0 of the mask is the NOT bit and the
/// start mask shifts by the region count plus one within 32 bits.
constexpr unsigned kMaxAndRegions = 30;

/// Most vertices in one cluster.
constexpr uint64_t kClusterVertexBudget = 2000000;

/// The mask a half starts with when `andRegions` AND regions must be earned.
int32_t initialRegionMask(unsigned andRegions);

/// Steps of the fiber that joins halves a and b: both start with the seed, so
/// the fiber has a.length + b.length - 1 vertices.
int64_t pairSteps(const SeedRecord& a, const SeedRecord& b);

/// Records a and b are the two halves of one seed. Kept when their fiber's
/// steps lie in [minSteps, maxSteps], neither met a NOT region and together
/// they met every AND region.
bool keepPair(const SeedRecord& a, const SeedRecord& b, unsigned minSteps, unsigned maxSteps);

/// The rule that removed each pair a run did not keep: the first of the ROI
/// plane filter, a NOT region, the length limits and the AND regions that
/// the pair fails. A fiber shorter than the minimum is counted by the rule
/// that ended its shorter half.
struct DroppedPairs
{
    uint64_t planeFilter = 0;
    uint64_t notRegion = 0;
    uint64_t shorter[kStopRules] = {}; // by StopRule
    uint64_t longer = 0;
    uint64_t andRegions = 0;

    uint64_t total() const;
};

struct PairSelection
{
    std::vector<SeedRecord> kept; // both halves of every kept pair, in seed order
    uint64_t vertexTotal = 0;     // sum of the kept halves' lengths
    uint32_t longestPair = 0;     // largest summed length of a kept pair
    uint64_t pairs = 0;           // pairs looked at
    DroppedPairs dropped;
};

/// The rule that removes a pair keepPair refuses (counted into `dropped`).
void countDroppedPair(const SeedRecord& a, const SeedRecord& b, unsigned minSteps, unsigned maxSteps,
                      DroppedPairs& dropped);

/// Walks `count` records two by two, appends the kept pairs to `out` and
/// counts the others by the rule that removed them (a trailing record
/// without partner is ignored).
void selectPairs(const SeedRecord* records, size_t count, unsigned minSteps, unsigned maxSteps, PairSelection& out);

/// The order in which the GPU traces the halves of a run. Seeds come in pairs
/// (2k forward, 2k + 1 backward) whose halves often differ much in length (a
/// seed near one end of a bundle), and the GPU traces neighbouring halves in
/// lock-step, each group as long as its longest member: the trackers
/// therefore trace the forward halves first and the backward halves after
/// them, so that neighbours are halves of neighbouring seeds in the same
/// direction. Slot of half `half` of `count` in that order: even halves at
/// half / 2, odd halves after the ceil(count / 2) even ones.
inline size_t tracingSlot(size_t half, size_t count)
{
    return half % 2 == 0 ? half / 2 : (count + 1) / 2 + half / 2;
}

/// `count` seeds of 4 floats from seed order into tracing order.
void seedsInTracingOrder(const float* seeds, size_t count, float* out);

/// `count` records of the seed-filtering pass from tracing order back into
/// seed order.
void recordsInSeedOrder(const SeedRecord* traced, size_t count, SeedRecord* out);

/// A run of consecutive kept halves that forms one cluster.
struct ClusterRange
{
    size_t firstHalf = 0;
    size_t halves = 0;
    uint64_t vertices = 0;
};

/// Groups the kept halves (pairs 2k, 2k + 1) into clusters of at most
/// `budget` vertices that never split a pair. A cluster is closed only before
/// the first half of a pair, and never while it is empty, so a pair longer
/// than the budget forms a cluster of its own. No halves: one empty range.
std::vector<ClusterRange> groupHalves(const SeedRecord* kept, size_t halves, uint64_t budget);

/// Work groups of the compute tracker for `halves` invocations in groups of
/// `groupSize`: G = ceil(halves / groupSize) laid out as a near-square grid
/// (gx, a, 1), a = floor(sqrt(G)). G = 0 gives (0, 0, 0).
struct DispatchSize
{
    unsigned x = 0, y = 0, z = 0;
};
DispatchSize dispatchSize(uint64_t halves, unsigned groupSize = 64);

/// cos(degrees * 3.14159265 / 180), as the trackers compute their cosines.
float cosineOfDegrees(float degrees);

/// One list of region voxels as the filter creator keeps it: voxel triples
/// (x, y, z) of all regions back to back and, per region, one less than the
/// number of its triples.
struct RegionList
{
    const int* voxels = nullptr;
    unsigned numVoxels = 0;
    const int* regionSizes = nullptr;
    unsigned numRegions = 0;
};

struct FilterFlagsResult
{
    unsigned notRegions = 0;      // NOT regions that placed at least one voxel
    unsigned andRegions = 0;      // AND regions that placed at least one voxel (they get bits 1, 2, ...)
    unsigned skippedVoxels = 0;   // triples outside the field
    unsigned conflicts = 0;       // AND triples that met another AND region's voxel
    std::string error;            // non-empty: the filters cannot be applied
};

/// Writes the filter flag of every voxel into `flags` (one float per voxel at
/// flags[stride * v + offset], index v = x + X (y + Y z)): 0 no region, 1 NOT,
/// 2 << k AND region k. Every flag is first set to 0. NOT voxels win over AND
/// voxels; a voxel already in an AND region keeps its first region (and
/// counts as a conflict). Triples outside the field are skipped; a region
/// that places no voxel inside the field is left out, and the AND regions
/// that remain are numbered from 0 in their order. A region-size list that
/// asks for more triples than the list holds is cut at the list's end. More
/// than kMaxAndRegions AND regions is an error (flags all 0).
FilterFlagsResult writeFilterFlags(const uint16_t dimensions[3], const RegionList& notRegions,
                                   const RegionList& andRegions, float* flags, size_t stride, size_t offset);

} // namespace feln::tracking
