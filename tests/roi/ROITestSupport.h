#pragma once

// Shared pieces of the ROI tests: a model over a small volume, the outline
// point that lands in a chosen voxel, and an event recorder.

#include "modules/visualization/submodules/roi/core/ROIFile.h"
#include "modules/visualization/submodules/roi/model/ModelROI.h"
#include "shell/core/ModelObserver.h"

#include <glm/vec3.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace roitest
{

/// Records every ROI event it subscribed to, in delivery order.
class Recorder : public ModelObserver<ModelROI, ModelROISetEvent>
{
public:
    explicit Recorder(ModelROI& model) : m_Model(model)
    {
        for (int e = 1; e <= 17; ++e)
            model.subscribe(this, static_cast<ModelROISetEvent>(e));
    }
    ~Recorder() override
    {
        for (int e = 1; e <= 17; ++e)
            m_Model.unsubscribe(this, static_cast<ModelROISetEvent>(e));
    }
    void update(ModelROI*, ModelROISetEvent event) override { seen.push_back(static_cast<int>(event)); }
    std::vector<int> seen;

private:
    ModelROI& m_Model;
};

/// The outline point (normalised view space) whose voxel is (i, j, k) for a
/// region of the plane, in a model with the given dimensions and spacings,
/// as the ROI cursor places it: in-plane at the voxel's centre, on the plane
/// axis at the slice position of the view (axial z = 2 s pz - sz for slice
/// s = k + 1, sagittal x = 2 s px - sx for s = i + 1, coronal y = sy - 2 s py
/// for s = dimY - j), p being the half voxel size and s the half extent.
inline glm::vec3 pointAt(const ModelROI& model, int i, int j, int k, ModelROI::roi_plane plane)
{
    const std::uint32_t* dims = model.getDimensions();
    const double* spacing = model.getSpacing();
    double largest = 0.0;
    for (int a = 0; a < 3; ++a)
        largest = std::max(largest, dims[a] * spacing[a]);
    const float* scale = model.getScaleFactors();
    const int v[3] = {i, j, k};
    float p[3];
    for (int a = 0; a < 3; ++a)
        p[a] = static_cast<float>((v[a] + 0.5) * spacing[a] / largest * 2.0 - scale[a]);
    const auto half = [&](int a) { return static_cast<float>(spacing[a] / largest); };
    if (plane == ModelROI::PLANE_AXIAL)
        p[2] = 2.0f * static_cast<float>(k + 1) * half(2) - scale[2];
    else if (plane == ModelROI::PLANE_SAGITTAL)
        p[0] = 2.0f * static_cast<float>(i + 1) * half(0) - scale[0];
    else if (plane == ModelROI::PLANE_CORONAL)
        p[1] = scale[1] - 2.0f * static_cast<float>(static_cast<int>(dims[1]) - j) * half(1);
    return glm::vec3(p[0], p[1], p[2]);
}

using Voxel = std::array<int, 3>;

inline std::vector<Voxel> triples(const std::vector<int>& flat)
{
    std::vector<Voxel> out;
    for (std::size_t i = 0; i + 2 < flat.size(); i += 3)
        out.push_back({flat[i], flat[i + 1], flat[i + 2]});
    return out;
}

inline std::set<Voxel> voxelSet(const std::vector<int>& flat)
{
    const std::vector<Voxel> list = triples(flat);
    return std::set<Voxel>(list.begin(), list.end());
}

/// The header of a ".roi" file of the 20 x 10 x 5 test grid, up to its
/// number of regions, with the given first line (HEADER_V1 or HEADER_V2).
inline std::string roiFileHeader(const char* first, std::uint32_t idCount, int rois)
{
    std::ostringstream out;
    out << first << "\nPATIENT_ID P-17\nVOLUME_DIMENSION 20 10 5\nPIXEL_SPACING 1.000000 2.000000 2.000000\n"
        << "ID_Count " << idCount << "\n";
    if (std::string(first) == roi_file::HEADER_V2)
        out << "TRACT_NAME bundle\nTRACT_ID 3\n";
    out << "NUMBER_OF_ROIS " << rois << "\n";
    return out.str();
}

} // namespace roitest
