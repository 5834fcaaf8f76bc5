#pragma once

#include <vector>

/// Per-voxel lists of floats (diffusion peaks) read by the glyph renderers.
class peaksDWI
{
public:
    explicit peaksDWI(unsigned voxelCount = 0) : m_peaks(voxelCount) {}

    /// A copy of the voxel's list; empty for an index out of range.
    std::vector<float> getPeakList(int voxel) const
    {
        if (voxel < 0 || static_cast<size_t>(voxel) >= m_peaks.size())
            return {};
        return m_peaks[static_cast<size_t>(voxel)];
    }
    void setPeakList(int voxel, std::vector<float> peaks)
    {
        if (voxel >= 0 && static_cast<size_t>(voxel) < m_peaks.size())
            m_peaks[static_cast<size_t>(voxel)] = std::move(peaks);
    }
    size_t size() const { return m_peaks.size(); }

private:
    std::vector<std::vector<float>> m_peaks;
};
