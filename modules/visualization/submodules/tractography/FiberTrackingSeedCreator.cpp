/*
 * Builds the start points for fiber tracking from a tensor field, for every voxel or for a given
 * list. Both methods check the field, refuse more seeds than an unsigned can number, allocate, and
 * fill the array through append with the offsets from makeOffsets. The running count links these
 * steps: append writes at it and moves it on, and its last value becomes numSeeds. After an early
 * return the buffer has no array and numSeeds is 0.
 */
#include "modules/visualization/submodules/tractography/FiberTrackingSeedCreator.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "utilities/GrayscaleImage3DFloat.h"

#include <cstdint>
#include <iostream>
#include <limits>
#include <new>

namespace
{
/// Offsets in voxel units: z outermost, then x, then y, each running from
/// +third to -third of a voxel; the ROI table adds the sixths along z.
struct OffsetTable
{
    // Sized for the larger table, 5 z steps times 9 x/y positions; the smaller one fills 27 rows.
    // Loops must stop at count, because the unused rows are zero and would look like the voxel
    // centre.
    float offsets[45][3];
    int count;
};

OffsetTable makeOffsets(bool roi)
{
    const float t = 1.0f / 3.0f;
    const float zSteps[5] = {t, t / 2.0f, 0.0f, -t / 2.0f, -t};
    const float wholeBrainZ[3] = {t, 0.0f, -t};
    const float steps[3] = {t, 0.0f, -t};
    OffsetTable table{};
    table.count = 0;
    const int zCount = roi ? 5 : 3;
    for (int iz = 0; iz < zCount; ++iz)
        for (float x : steps)
            for (float y : steps)
            {
                float* o = table.offsets[table.count++];
                o[0] = x;
                o[1] = y;
                o[2] = roi ? zSteps[iz] : wholeBrainZ[iz];
            }
    return table;
}

// Writes one seed at slot count; the caller must have allocated that slot. The offset is in voxels
// and is scaled by the voxel size: on an axis of 10 voxels, voxel 4 has its centre at 0.45, and an
// offset of 1/3 gives 0.45 + 0.0333 = 0.4833.
void append(float* seeds, uint64_t& count, const float centre[3], const float offset[3], const float voxel[3], float w)
{
    float* s = seeds + 4 * count;
    for (int a = 0; a < 3; ++a)
        s[a] = centre[a] + offset[a] * voxel[a];
    s[3] = w;
    ++count;
}
} // namespace

FiberTrackingSeedCreator::_seed_buffer FiberTrackingSeedCreator::createSeedsFromWholeBrain(const DTI* dti, float seedFA)
{
    _seed_buffer buffer;
    if (dti == nullptr || dti->getTensorCoefficients() == nullptr)
    {
        std::cerr << "FiberTrackingSeedCreator::createSeedsFromWholeBrain -->> No tensor field!" << std::endl;
        return buffer;
    }
    const unsigned X = dti->getDimensions(0), Y = dti->getDimensions(1), Z = dti->getDimensions(2);
    const auto fa = dti->getFractionalAnisotropy();
    uint64_t above = 0;
    // Counting first lets the array be sized exactly; the 64-bit product keeps a large field from
    // wrapping.
    for (uint64_t v = 0, n = uint64_t(X) * Y * Z; v < n; ++v)
        above += *fa->at(unsigned(v)) > seedFA;
    // 27 positions times 2 directions, so at most 79536431 voxels pass the limit below.
    const uint64_t numSeeds = 54 * above;
    std::cout << "num_seeds " << numSeeds << std::endl;
    if (numSeeds > std::numeric_limits<unsigned>::max())
    {
        std::cerr << "FiberTrackingSeedCreator::createSeedsFromWholeBrain -->> " << numSeeds
                  << " seeds are more than one run can take: raise the seed FA!" << std::endl;
        return buffer;
    }
    try
    {
        buffer.seeds.reset(new float[4 * numSeeds]);
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "FiberTrackingSeedCreator::createSeedsFromWholeBrain -->> Not enough memory for " << numSeeds
                  << " seeds!" << std::endl;
        return buffer;
    }

    static const OffsetTable table = makeOffsets(false);
    const float voxel[3] = {1.0f / float(X), 1.0f / float(Y), 1.0f / float(Z)};
    uint64_t count = 0;
    for (unsigned z = 0; z < Z; ++z)
        for (unsigned y = 0; y < Y; ++y)
            for (unsigned x = 0; x < X; ++x)
            {
                // Must stay the same test as in the counting loop, or the fill could run past the
                // array. The negation skips a NaN FA, which was not counted either.
                if (!(*fa->at(x + X * (y + Y * z)) > seedFA))
                    continue;
                const float centre[3] = {(float(x) + 0.5f) / float(X), (float(y) + 0.5f) / float(Y),
                                         (float(z) + 0.5f) / float(Z)};
                for (int o = 0; o < table.count; ++o)
                {
                    append(buffer.seeds.get(), count, centre, table.offsets[o], voxel, 1.0f);
                    append(buffer.seeds.get(), count, centre, table.offsets[o], voxel, -1.0f);
                }
            }
    buffer.numSeeds = unsigned(count);
    std::cout << "mNumSeed " << buffer.numSeeds << std::endl;
    return buffer;
}

std::shared_ptr<FiberTrackingSeedCreator::_seed_buffer>
FiberTrackingSeedCreator::createSeedsFromVoxelIndices(const DTI* dti, float seedFA, std::vector<int> voxels)
{
    auto buffer = std::make_shared<_seed_buffer>();
    const uint64_t triples = voxels.size() / 3;
    // An upper bound of 45 positions times 2 per triple, markers and rejected voxels included: one
    // marker and two voxels reserve 270 seeds and fill at most 180. One or two values left over at
    // the end of the list are ignored.
    const uint64_t room = 90 * triples;
    std::cout << "num_seeds " << room << std::endl;
    if (dti == nullptr || dti->getTensorCoefficients() == nullptr)
    {
        std::cerr << "FiberTrackingSeedCreator::createSeedsFromVoxelIndices -->> No tensor field!" << std::endl;
        return buffer;
    }
    if (room > std::numeric_limits<unsigned>::max())
    {
        std::cerr << "FiberTrackingSeedCreator::createSeedsFromVoxelIndices -->> " << room
                  << " seeds are more than one run can take!" << std::endl;
        return buffer;
    }
    try
    {
        buffer->seeds.reset(new float[4 * room]);
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "FiberTrackingSeedCreator::createSeedsFromVoxelIndices -->> Not enough memory for " << room
                  << " seeds!" << std::endl;
        return buffer;
    }

    static const OffsetTable table = makeOffsets(true);
    const int dims[3] = {dti->getDimensions(0), dti->getDimensions(1), dti->getDimensions(2)};
    const float voxel[3] = {1.0f / float(dims[0]), 1.0f / float(dims[1]), 1.0f / float(dims[2])};
    const auto fa = dti->getFractionalAnisotropy();
    // A positive value means that no marker has been read yet, since markers store a negative one.
    float plane = 1.0f;
    uint64_t count = 0;
    for (uint64_t t = 0; t < triples; ++t)
    {
        const int* v = voxels.data() + 3 * t;
        // All three values must be negative, but only the first becomes the plane. A triple such
        // as (-1, 4, 4) goes on to the bounds check and is skipped there.
        if (v[0] < -0.5 && v[1] < -0.5 && v[2] < -0.5)
        {
            plane = float(v[0]);
            continue;
        }
        if (plane > 0.0f)
            std::cerr << "FiberTrackingSeedCreator::createSeedsFromVoxelIndices -->> ROI plane id not found!"
                      << std::endl;
        if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[0] >= dims[0] || v[1] >= dims[1] || v[2] >= dims[2])
        {
            std::cerr << "FiberTrackingSeedCreator::createSeedsFromVoxelIndices -->> Voxel (" << v[0] << ", " << v[1]
                      << ", " << v[2] << ") lies outside the field and gives no seed!" << std::endl;
            continue;
        }
        if (!(*fa->at(unsigned(v[0] + dims[0] * (v[1] + dims[1] * v[2]))) > seedFA))
            continue;
        const float centre[3] = {(float(v[0]) + 0.5f) / float(dims[0]), (float(v[1]) + 0.5f) / float(dims[1]),
                                 (float(v[2]) + 0.5f) / float(dims[2])};
        for (int o = 0; o < table.count; ++o)
        {
            // After a marker plane is negative, so -2 gives w = +2 first and then -2.
            append(buffer->seeds.get(), count, centre, table.offsets[o], voxel, -plane);
            append(buffer->seeds.get(), count, centre, table.offsets[o], voxel, plane);
        }
    }
    buffer->numSeeds = unsigned(count);
    std::cout << "mNumSeed " << room << std::endl;
    std::cout << "created_seeds " << count << std::endl;
    std::cout << "seed_positions_ind " << count << std::endl;
    return buffer;
}
