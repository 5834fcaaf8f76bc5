/*
 * Decides on the CPU which traced halves survive and how they are laid out for the GPU. Seeds are
 * put into tracing order, and the records that come back are returned to seed order so that
 * partners are neighbours again. selectPairs then keeps or counts each pair, and groupHalves cuts
 * the kept halves into clusters. Filter flags and dispatch sizes are computed independently of
 * that chain. The functions share no state; results go to return values or the caller's buffers.
 */
#include "modules/visualization/submodules/tractography/FiberTrackingRules.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace feln::tracking
{

int32_t initialRegionMask(unsigned andRegions)
{
    if (andRegions == 0)
        return kAllRegionsMet;
    // Clears the bits of the regions still to be met and sets the rest: 2 regions give 0xFFFFFFF9,
    // with bits 1 and 2 open. Shifting a 32-bit value by 32 or more is undefined, hence the guard.
    const uint32_t shifted = (andRegions + 1 >= 32) ? 0u : (0xFFFFFFFFu << (andRegions + 1));
    return static_cast<int32_t>(shifted | 1u);
}

int64_t pairSteps(const SeedRecord& a, const SeedRecord& b)
{
    // Lengths 10 and 5 share the seed, so they make 14 vertices and 13 steps. The sum is taken in
    // 64 bits, and empty halves give 0 instead of a negative count.
    return std::max<int64_t>(int64_t(a.length) + int64_t(b.length) - 2, 0);
}

bool keepPair(const SeedRecord& a, const SeedRecord& b, unsigned minSteps, unsigned maxSteps)
{
    const int64_t steps = pairSteps(a, b);
    if (steps < int64_t(minSteps) || steps > int64_t(maxSteps))
        return false;
    // Tested before the masks are joined, because a complete partner mask would hide a zero.
    if (a.mask == 0 || b.mask == 0)
        return false;
    // Either half may meet a region: with two regions, 0xFFFFFFFB and 0xFFFFFFFD join to all ones.
    return (uint32_t(a.mask) | uint32_t(b.mask)) == 0xFFFFFFFFu;
}

uint64_t DroppedPairs::total() const
{
    uint64_t sum = planeFilter + notRegion + longer + andRegions;
    for (uint64_t n : shorter)
        sum += n;
    return sum;
}

void countDroppedPair(const SeedRecord& a, const SeedRecord& b, unsigned minSteps, unsigned maxSteps,
                      DroppedPairs& dropped)
{
    const auto plane = int32_t(StopRule::PlaneFilter);
    const int64_t steps = pairSteps(a, b);
    // The order of the tests decides which rule gets the blame when several apply. The last branch
    // assumes that keepPair has refused the pair, so only the AND regions remain.
    if (a.stopRule == plane || b.stopRule == plane)
        ++dropped.planeFilter;
    else if (a.mask == 0 || b.mask == 0)
        ++dropped.notRegion;
    else if (steps < int64_t(minSteps))
    {
        // Halves of equal length are charged to a's rule. A value outside the enum is counted as
        // StepLimit, so it cannot index past the array.
        const int32_t rule = (a.length <= b.length ? a : b).stopRule;
        ++dropped.shorter[rule >= 0 && rule < kStopRules ? rule : int32_t(StopRule::StepLimit)];
    }
    else if (steps > int64_t(maxSteps))
        ++dropped.longer;
    else
        ++dropped.andRegions;
}

void selectPairs(const SeedRecord* records, size_t count, unsigned minSteps, unsigned maxSteps, PairSelection& out)
{
    // Writing the bound as i + 1 < count also handles count 0, where count - 1 would wrap.
    for (size_t i = 0; i + 1 < count; i += 2)
    {
        const SeedRecord& a = records[i];
        const SeedRecord& b = records[i + 1];
        ++out.pairs;
        if (!keepPair(a, b, minSteps, maxSteps))
        {
            countDroppedPair(a, b, minSteps, maxSteps, out.dropped);
            continue;
        }
        out.kept.push_back(a);
        out.kept.push_back(b);
        // Counts the seed twice, once per half, because both halves store it as a vertex.
        const uint64_t pairLength = uint64_t(a.length) + uint64_t(b.length);
        out.vertexTotal += pairLength;
        out.longestPair = std::max<uint32_t>(out.longestPair, uint32_t(pairLength));
    }
}

void seedsInTracingOrder(const float* seeds, size_t count, float* out)
{
    // With 5 seeds, halves 0 to 4 go to slots 0, 3, 1, 4 and 2. `out` must not overlap `seeds`, or
    // seeds not yet read would be overwritten.
    for (size_t h = 0; h < count; ++h)
        std::copy(seeds + 4 * h, seeds + 4 * h + 4, out + 4 * tracingSlot(h, count));
}

void recordsInSeedOrder(const SeedRecord* traced, size_t count, SeedRecord* out)
{
    // Undoes seedsInTracingOrder by reading from the slot each half was sent to, so `count` must
    // be the same in both calls.
    for (size_t h = 0; h < count; ++h)
        out[h] = traced[tracingSlot(h, count)];
}

std::vector<ClusterRange> groupHalves(const SeedRecord* kept, size_t halves, uint64_t budget)
{
    std::vector<ClusterRange> clusters;
    ClusterRange current;
    for (size_t i = 0; i < halves; ++i)
    {
        const uint64_t length = uint64_t(std::max<int32_t>(kept[i].length, 0));
        if (i % 2 == 0 && current.halves > 0)
        {
            // Looks ahead to the partner, so the whole pair is weighed at once. With a budget of
            // 100, pairs of 60, 50 and 40 vertices give clusters of 60 and 90.
            const uint64_t partner = i + 1 < halves ? uint64_t(std::max<int32_t>(kept[i + 1].length, 0)) : 0;
            if (current.vertices + length + partner > budget)
            {
                clusters.push_back(current);
                current = ClusterRange();
                current.firstHalf = i;
            }
        }
        ++current.halves;
        current.vertices += length;
    }
    clusters.push_back(current);
    return clusters;
}

DispatchSize dispatchSize(uint64_t halves, unsigned groupSize)
{
    DispatchSize d;
    if (halves == 0 || groupSize == 0)
        return d;
    const uint64_t groups = (halves + groupSize - 1) / groupSize;
    uint64_t a = uint64_t(std::sqrt(double(groups)));
    // sqrt of a large integer in double can land one off either way.
    while (a * a > groups)
        --a;
    while ((a + 1) * (a + 1) <= groups)
        ++a;
    const uint64_t rest = groups - a * a;
    // Widens the square by enough columns for the rest: 700 halves in groups of 64 need 11 groups,
    // so a = 3, the rest is 2 and the grid is 4 by 3. It may hold more groups than needed, never
    // fewer.
    d.x = unsigned(rest == 0 ? a : a + (rest + a - 1) / a);
    d.y = unsigned(a);
    d.z = 1;
    return d;
}

float cosineOfDegrees(float degrees) { return std::cos(degrees * 3.14159265f / 180.0f); }

namespace
{
bool voxelIndex(const uint16_t dimensions[3], const int* triple, size_t& index)
{
    for (int axis = 0; axis < 3; ++axis)
        if (triple[axis] < 0 || triple[axis] >= int(dimensions[axis]))
            return false;
    // x runs fastest: in a 10 x 20 x 30 field, (1, 2, 3) has index 1 + 10 * (2 + 20 * 3) = 621.
    index = size_t(triple[0]) + size_t(dimensions[0]) * (size_t(triple[1]) + size_t(dimensions[1]) * size_t(triple[2]));
    return true;
}

/// The triples [first, first + count) of each region, cut at the list's end.
std::vector<std::pair<size_t, size_t>> regionSpans(const RegionList& list)
{
    std::vector<std::pair<size_t, size_t>> spans;
    size_t next = 0;
    for (unsigned k = 0; k < list.numRegions; ++k)
    {
        // A stored size of 4 means 5 triples. The addition is done in 64 bits, and a missing list
        // or negative size gives an empty span.
        const int64_t asked = list.regionSizes == nullptr ? 0 : int64_t(list.regionSizes[k]) + 1;
        const size_t available = list.numVoxels > next ? list.numVoxels - next : 0;
        const size_t count = asked <= 0 ? 0 : std::min<size_t>(size_t(asked), available);
        spans.emplace_back(next, count);
        next += count;
    }
    return spans;
}
} // namespace

FilterFlagsResult writeFilterFlags(const uint16_t dimensions[3], const RegionList& notRegions,
                                   const RegionList& andRegions, float* flags, size_t stride, size_t offset)
{
    FilterFlagsResult result;
    const size_t voxels = size_t(dimensions[0]) * dimensions[1] * dimensions[2];
    for (size_t v = 0; v < voxels; ++v)
        flags[stride * v + offset] = 0.0f;

    size_t index = 0;
    if (notRegions.voxels != nullptr)
    {
        // Walks all triples without regard to the region sizes; those matter only for the count
        // below.
        for (unsigned t = 0; t < notRegions.numVoxels; ++t)
        {
            if (voxelIndex(dimensions, notRegions.voxels + 3 * size_t(t), index))
                flags[stride * index + offset] = 1.0f;
            else
                ++result.skippedVoxels;
        }
        // All NOT regions share one flag; the count only says how many placed a voxel.
        for (const auto& span : regionSpans(notRegions))
            for (size_t t = span.first; t < span.first + span.second; ++t)
                if (voxelIndex(dimensions, notRegions.voxels + 3 * t, index))
                {
                    ++result.notRegions;
                    break;
                }
    }

    if (andRegions.voxels == nullptr || andRegions.numRegions == 0)
        return result;
    const auto spans = regionSpans(andRegions);
    // Numbers the regions before writing any AND flag. If the middle one of three lies outside,
    // the others get bits 0 and 1 and the flags 2 and 4.
    std::vector<int> bitOf(spans.size(), -1);
    unsigned used = 0;
    for (size_t k = 0; k < spans.size(); ++k)
        for (size_t t = spans[k].first; t < spans[k].first + spans[k].second; ++t)
            if (voxelIndex(dimensions, andRegions.voxels + 3 * t, index))
            {
                bitOf[k] = int(used++);
                break;
            }
    if (used > kMaxAndRegions)
    {
        // The NOT flags are already written by now, so they are cleared as well.
        for (size_t v = 0; v < voxels; ++v)
            flags[stride * v + offset] = 0.0f;
        result = FilterFlagsResult();
        result.error = "At most " + std::to_string(kMaxAndRegions) + " AND regions can filter one bundle (" +
                       std::to_string(used) + " given).";
        return result;
    }
    result.andRegions = used;
    for (size_t k = 0; k < spans.size(); ++k)
    {
        if (bitOf[k] < 0)
        {
            // No triple of this region lay inside the field, so the whole span counts as skipped.
            result.skippedVoxels += unsigned(spans[k].second);
            continue;
        }
        // A power of two up to 2^30 is exact in a float, so the comparisons below are reliable.
        const float bit = float(2u << unsigned(bitOf[k]));
        for (size_t t = spans[k].first; t < spans[k].first + spans[k].second; ++t)
        {
            if (!voxelIndex(dimensions, andRegions.voxels + 3 * t, index))
            {
                ++result.skippedVoxels;
                continue;
            }
            float& flag = flags[stride * index + offset];
            // NOT flags were written first and are left alone here, which is how they win. A
            // triple repeated within one region finds its own bit and is no conflict.
            if (flag == 0.0f)
                flag = bit;
            else if (flag != 1.0f && flag != bit)
            {
                ++result.conflicts;
                std::cout << "AND restrictions must be mutually exclusive." << std::endl;
            }
        }
    }
    return result;
}

} // namespace feln::tracking
