#pragma once

#include <cstdint>
#include <string>
#include <vector>

class felnDiffAcquisition;

/// Read-only view of a diffusion series for the tensor field: one 16-bit
/// volume per diffusion measure (x fastest, then y, then z), with its b-value
/// (s/mm^2) and gradient direction. The buffers belong to the caller.
struct DiffusionSeries
{
    uint16_t dimensions[3] = {0, 0, 0};
    float spacing[3] = {0.0f, 0.0f, 0.0f};
    std::vector<const uint16_t*> volumes; // one per measure, b0 measures included
    std::vector<float> bValues;           // one per measure
    std::vector<float> gradients;         // x, y, z per measure
    const short* mask = nullptr;          // optional; 0 marks a voxel outside the object

    unsigned short numMeasures() const { return static_cast<unsigned short>(volumes.size()); }
    uint32_t voxelCount() const { return uint32_t(dimensions[0]) * dimensions[1] * dimensions[2]; }

    /// Empty when the view is usable, else the reason.
    std::string validate() const;

    /// The view of an acquisition's first getNumDiffusionMeasures() volumes.
    /// On failure returns false and sets `error`.
    static bool fromAcquisition(const felnDiffAcquisition& acquisition, DiffusionSeries& out, std::string& error);
};
