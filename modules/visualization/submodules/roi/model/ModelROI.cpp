#include "modules/visualization/submodules/roi/model/ModelROI.h"
#include "utilities/SafeFile.h"

#include "modules/visualization/submodules/cursor/EventHandler2DTransformationToCursor.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/roi/core/ROIFile.h"
#include "modules/visualization/submodules/roi/core/ROIGeometry.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "shell/core/StateManager.h"
#include "shell/framework/MainWindow.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cmath>
#include <iostream>
#include <locale>

namespace
{
/// ROI files are read and written in the "C" conventions, and the program
/// stays in them afterwards.
void useCLocale()
{
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
}

ModelROI::roi emptyRecord()
{
    return ModelROI::roi();
}
} // namespace

ModelROI::ModelROI()
    : m_Cursor(std::make_unique<ModelCursor>())
    , m_CursorTransformation(std::make_unique<EventHandler2DTransformationToCursor>())
{
    m_Cursor->setFlagSync2DSlice(false);
    m_CursorTransformation->setModelCursor(m_Cursor.get());
}

ModelROI::~ModelROI() = default;

void ModelROI::warnIfNotifying(const char* operation) const
{
    if (isNotifying())
        std::cerr << "ModelROI::" << operation << " -->> A notification is in progress!" << std::endl;
}

int ModelROI::indexOf(std::uint32_t id) const
{
    for (std::size_t i = 0; i < m_ROIs.size(); ++i)
        if (m_ROIs[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// ---------------------------------------------------------------- wiring

void ModelROI::release()
{
    m_Subscription.reset();
    m_StateManager = nullptr;
    m_CursorTransformation->setModel2DTransformation(nullptr);
    m_Transformation = nullptr;
    m_Cursor->release();
    m_Slices = nullptr;
}

void ModelROI::setModel2DSlice(Model2DSlice* slices)
{
    m_Slices = slices;
    m_Cursor->setModel2DSlice(slices);
}

void ModelROI::setModel2DTransformation(Model2DTransformation* transformation)
{
    m_Transformation = transformation;
    if (transformation == nullptr)
        return;
    m_Cursor->setModelViewMatrixAxial(transformation->getAxialData().getModelViewMatrix());
    m_Cursor->setProjectionMatrixAxial(transformation->getAxialData().getProjectionMatrix());
    m_Cursor->setModelViewMatrixCoronal(transformation->getCoronalData().getModelViewMatrix());
    m_Cursor->setProjectionMatrixCoronal(transformation->getCoronalData().getProjectionMatrix());
    m_Cursor->setModelViewMatrixSagittal(transformation->getSagittalData().getModelViewMatrix());
    m_Cursor->setProjectionMatrixSagittal(transformation->getSagittalData().getProjectionMatrix());
    m_CursorTransformation->setModel2DTransformation(transformation);
}

void ModelROI::setDataAcquisition(std::uint16_t dimX, std::uint16_t dimY, std::uint16_t dimZ, double spacingX,
                                  double spacingY, double spacingZ, std::string patientID)
{
    m_PatientID = std::move(patientID);
    m_Dims[0] = dimX;
    m_Dims[1] = dimY;
    m_Dims[2] = dimZ;
    m_Spacing[0] = spacingX;
    m_Spacing[1] = spacingY;
    m_Spacing[2] = spacingZ;
    for (int i = 0; i < 3; ++i)
        m_Extent[i] = m_Dims[i] * m_Spacing[i];
    m_LargestExtent = std::max({m_Extent[0], m_Extent[1], m_Extent[2]});
    for (int i = 0; i < 3; ++i)
        m_ScaleFactors[i] = m_LargestExtent > 0.0 ? static_cast<float>(m_Extent[i] / m_LargestExtent) : 0.0f;
    m_ScaleFactors[3] = 1.0f;
    float phyScale[3];
    for (int i = 0; i < 3; ++i)
        phyScale[i] = m_LargestExtent > 0.0 ? static_cast<float>(m_Spacing[i] / m_LargestExtent) : 0.0f;
    m_Cursor->setPhyScale(phyScale);
    m_Cursor->setScaleFactors(m_ScaleFactors);
}

void ModelROI::setStateManager(StateManager* manager)
{
    if (m_StateManager != nullptr)
    {
        m_Subscription.reset();
        m_StateManager->removeFeature(FEATURE_NAME);
    }
    m_StateManager = manager;
    if (manager == nullptr)
        return;
    const bool added = manager->addStateWithRestrictions(FEATURE_NAME, {"MULTIPLANAR"});
    m_Subscription = StateManager::Subscription(*manager, FEATURE_NAME, [this](std::string name, FeatureState state) {
        handleROIStateChanged(std::move(name), state);
    });
    if (!added)
        m_Enabled = manager->isActivated(FEATURE_NAME);
}

void ModelROI::handleROIStateChanged(std::string, FeatureState state)
{
    warnIfNotifying("handleROIStateChanged");
    const bool enabled = state == FeatureState::ACTIVATED;
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    notify(ModelROISetEvent::ROI_FEATURE_CHANGED, nullptr);
}

ModelROISetEvent ModelROI::setEnabled(bool on)
{
    warnIfNotifying("setEnabled");
    if (on == m_Enabled)
        return ModelROISetEvent::NO_EVENT;
    m_Enabled = on;
    if (m_StateManager != nullptr)
    {
        if (on)
            m_StateManager->activateFeature(FEATURE_NAME, m_Subscription.id());
        else
            m_StateManager->deactivateFeature(FEATURE_NAME, m_Subscription.id(), true);
    }
    return ModelROISetEvent::ROI_FEATURE_CHANGED;
}

// ---------------------------------------------------------------- records

std::uint32_t ModelROI::new_id()
{
    // Fewer regions than ids: the search ends.
    while (indexOf(m_IdCounter) >= 0)
        ++m_IdCounter;
    return m_IdCounter++;
}

void ModelROI::appendRecord(roi record)
{
    const std::uint32_t id = record.id;
    m_ROIs.push_back(std::move(record));
    setCurrentActiveROIid(id);
    notify(ModelROISetEvent::ROI_RENDERING_ON, nullptr);
}

ModelROISetEvent ModelROI::newROI(roi_type type, std::string tractName, int tractId)
{
    warnIfNotifying("newROI");
    roi record;
    record.id = new_id();
    record.type = type;
    record.tractName = std::move(tractName);
    record.tractId = tractId;
    appendRecord(std::move(record));
    return ModelROISetEvent::ROI_CREATED;
}

ModelROISetEvent ModelROI::newROI(roi_type type, roi_plane plane, std::uint32_t id)
{
    warnIfNotifying("newROI");
    roi record;
    record.id = id;
    record.type = type;
    record.plane = plane;
    record.tractId = m_EditableTractId;
    appendRecord(std::move(record));
    return ModelROISetEvent::ROI_CREATED;
}

ModelROISetEvent ModelROI::addROI(roi record)
{
    warnIfNotifying("newROI");
    if (record.id >= m_IdCounter)
        m_IdCounter = record.id + 1;
    appendRecord(std::move(record));
    return ModelROISetEvent::ROI_RECORD_ADDED;
}

ModelROISetEvent ModelROI::addPoint(std::uint32_t id, glm::vec3 point)
{
    warnIfNotifying("addPoint");
    const int index = indexOf(id);
    if (index < 0)
    {
        if (!m_ROIs.empty())
            std::cerr << "Can't Find ROI index for Point Addition" << std::endl;
        return ModelROISetEvent::ROI_ID_NOT_FOUND;
    }
    m_ROIs[static_cast<std::size_t>(index)].points.push_back(point);
    m_LastPoint = point;
    return ModelROISetEvent::ROI_POINT_ADDED;
}

ModelROISetEvent ModelROI::endROI(std::uint32_t id)
{
    warnIfNotifying("endROI");
    if (m_ROIs.empty())
    {
        m_Edition = false;
        return ModelROISetEvent::ROI_CLOSED;
    }
    const int index = indexOf(id);
    std::cout << "Size of ROI Being closed: " << (index >= 0 ? m_ROIs[static_cast<std::size_t>(index)].points.size() : 0)
              << std::endl;
    if (index < 0)
    {
        std::cerr << "Can't Find ROI index for Closure" << std::endl;
        return ModelROISetEvent::ROI_ID_NOT_FOUND;
    }
    roi& record = m_ROIs[static_cast<std::size_t>(index)];
    if (record.points.size() < 3)
    {
        // A stroke too short for an outline: the region is dropped and the
        // drawing ends with it.
        m_Edition = false;
        return removeROI(id, false);
    }
    record.points.push_back(record.points.front());
    // The outline is complete before its listeners voxelise it.
    m_Edition = false;
    notify(ModelROISetEvent::ROI_MODEL_CHANGED, nullptr);
    return ModelROISetEvent::ROI_CLOSED;
}

ModelROISetEvent ModelROI::removeROI(std::uint32_t id, bool quiet)
{
    warnIfNotifying("removeROI");
    if (m_ROIs.empty())
    {
        std::cerr << "Attempt to remove ROI on empty list" << std::endl;
        return ModelROISetEvent::ROI_ID_NOT_FOUND;
    }
    const int index = indexOf(id);
    if (index < 0)
    {
        std::cerr << "Can't Find ROI index for Removal" << std::endl;
        return ModelROISetEvent::ROI_ID_NOT_FOUND;
    }
    m_ROIs.erase(m_ROIs.begin() + index);
    m_LastRemovedIndex = index;
    m_LastRemovedId = id;
    ModelROISetEvent result;
    if (m_ROIs.empty())
    {
        std::cout << "Removed Last Element, stop rendering Stroke ROI" << std::endl;
        m_CurrentIndex = -1;
        notify(ModelROISetEvent::ROI_RENDERING_OFF, nullptr);
        result = ModelROISetEvent::ROI_LAST_REMOVED;
    }
    else
    {
        setCurrentActiveROIindex(static_cast<int>(m_ROIs.size()) - 1);
        result = ModelROISetEvent::ROI_REMOVED;
    }
    if (!quiet)
        notify(ModelROISetEvent::ROI_MODEL_CHANGED, nullptr);
    return result;
}

ModelROISetEvent ModelROI::setPlane(std::uint32_t id, roi_plane plane)
{
    warnIfNotifying("setPlane");
    if (m_ROIs.empty())
        return ModelROISetEvent::ROI_PLANE_SET;
    const int index = indexOf(id);
    if (index < 0)
    {
        std::cerr << "Couldn't find ROI with id " << id << " for Plane set" << std::endl;
        return ModelROISetEvent::ROI_ID_NOT_FOUND;
    }
    roi& record = m_ROIs[static_cast<std::size_t>(index)];
    record.plane = plane;
    if (m_Slices != nullptr)
    {
        if (plane == PLANE_AXIAL)
            record.slice = m_Slices->getAxialSlice(Model2DSlice::VIEW_ORDER);
        else if (plane == PLANE_SAGITTAL)
            record.slice = m_Slices->getSagittalSlice(Model2DSlice::VIEW_ORDER);
        else if (plane == PLANE_CORONAL)
            record.slice = m_Slices->getCoronalSlice(Model2DSlice::VIEW_ORDER);
    }
    return ModelROISetEvent::ROI_PLANE_SET;
}

void ModelROI::setNameROI(std::uint32_t id, std::string name)
{
    const int index = indexOf(id);
    if (index < 0)
    {
        if (!m_ROIs.empty())
            std::cerr << "Can't Find ROI index for Removal" << std::endl;
        return;
    }
    m_ROIs[static_cast<std::size_t>(index)].name = std::move(name);
}

void ModelROI::setTractROI(std::uint32_t id, std::string tractName, int tractId)
{
    const int index = indexOf(id);
    if (index < 0)
    {
        if (!m_ROIs.empty())
            std::cerr << "Can't Find ROI index for Tract Settings" << std::endl;
        return;
    }
    m_ROIs[static_cast<std::size_t>(index)].tractName = std::move(tractName);
    m_ROIs[static_cast<std::size_t>(index)].tractId = tractId;
}

void ModelROI::setROIactivity(bool active, std::uint32_t id)
{
    const int index = indexOf(id);
    if (index < 0)
    {
        if (!m_ROIs.empty())
            std::cerr << "Couldn't find ROI with id " << id << " for Activity set" << std::endl;
        return;
    }
    m_ROIs[static_cast<std::size_t>(index)].active = active;
}

ModelROISetEvent ModelROI::setCurrentActiveROIid(std::uint32_t id)
{
    warnIfNotifying("setCurrentActiveROIid");
    m_CurrentId = id;
    if (m_ROIs.empty())
        return ModelROISetEvent::ROI_CURRENT_CHANGED;
    const int index = indexOf(id);
    if (index < 0)
    {
        std::cerr << "Couldn't find ROI with id " << id << " for Setting Slice in ROI Model" << std::endl;
        return ModelROISetEvent::ROI_ID_NOT_FOUND;
    }
    const roi& record = m_ROIs[static_cast<std::size_t>(index)];
    if (record.plane != PLANE_NONE)
        update2DSlice(record);
    return ModelROISetEvent::ROI_CURRENT_CHANGED;
}

void ModelROI::update2DSlice(const roi& record)
{
    if (m_Slices == nullptr)
        return;
    const auto slice = static_cast<std::uint16_t>(std::min<std::uint32_t>(record.slice, 65535u));
    Model2DSliceEvent event = Model2DSliceEvent::NONE;
    if (record.plane == PLANE_AXIAL)
        event = m_Slices->setAxialSlice(slice);
    else if (record.plane == PLANE_SAGITTAL)
        event = m_Slices->setSagittalSlice(slice);
    else if (record.plane == PLANE_CORONAL)
        event = m_Slices->setCoronalSlice(slice);
    else
        return;
    m_Slices->notify(event, nullptr);
}

ModelROISetEvent ModelROI::setCurrentActiveROIindex(int index)
{
    warnIfNotifying("setCurrentActiveROIindex");
    m_CurrentIndex = index;
    std::cout << "ModelROI::setCurrentActiveROIindex is: " << index << std::endl;
    return ModelROISetEvent::ROI_CURRENT_CHANGED;
}

ModelROISetEvent ModelROI::setROIEditionActivated(bool on)
{
    m_Edition = on;
    return ModelROISetEvent::ROI_EDITION_ON;
}

ModelROISetEvent ModelROI::setEnableRendering(bool on)
{
    warnIfNotifying("setEnableRendering");
    m_Rendering = on;
    return on ? ModelROISetEvent::ROI_RENDERING_ON : ModelROISetEvent::ROI_RENDERING_OFF;
}

ModelROISetEvent ModelROI::setModelChange(bool changed)
{
    warnIfNotifying("setModelChange");
    m_Changed = changed;
    return ModelROISetEvent::ROI_MODEL_CHANGED;
}

// ---------------------------------------------------------------- queries

ModelROI::roi ModelROI::getROIbyID(std::uint32_t id) const
{
    const int index = indexOf(id);
    if (index < 0)
    {
        std::cerr << "ModelROI::getROIbyID -->> Can't Find ROI!" << std::endl;
        return emptyRecord();
    }
    return m_ROIs[static_cast<std::size_t>(index)];
}

ModelROI::roi ModelROI::getROIbyIndex(std::uint16_t index) const
{
    if (index >= m_ROIs.size())
    {
        std::cerr << "ModelROI::getROIbyIndex -->> Can't Find ROI!" << std::endl;
        return emptyRecord();
    }
    return m_ROIs[index];
}

ModelROI::roi_type ModelROI::getType(std::uint32_t id) const
{
    const int index = indexOf(id);
    if (index < 0)
    {
        if (!m_ROIs.empty())
            std::cerr << "Couldn't find ROI with id " << id << " for Plane set" << std::endl;
        return TYPE_SEED;
    }
    return m_ROIs[static_cast<std::size_t>(index)].type;
}

ModelROI::roi_plane ModelROI::getPlane(std::uint32_t id) const
{
    const int index = indexOf(id);
    if (index < 0)
    {
        if (!m_ROIs.empty())
            std::cerr << "Couldn't find ROI with id " << id << " for Plane retrieval" << std::endl;
        return PLANE_NONE;
    }
    return m_ROIs[static_cast<std::size_t>(index)].plane;
}

std::uint32_t ModelROI::getSlice(std::uint32_t id) const
{
    const int index = indexOf(id);
    if (index < 0)
    {
        if (!m_ROIs.empty())
            std::cerr << "Couldn't find ROI with id " << id << " for recuperate ROI Slice" << std::endl;
        return 100000;
    }
    return m_ROIs[static_cast<std::size_t>(index)].slice;
}

int ModelROI::getTractID(std::uint32_t id) const
{
    const int index = indexOf(id);
    if (index < 0)
    {
        if (!m_ROIs.empty())
            std::cerr << "ModelROI::getTractID ->> Can't Find ROI index" << std::endl;
        return -1;
    }
    const int tract = m_ROIs[static_cast<std::size_t>(index)].tractId;
    std::cout << "ModelROI::getTractID " << tract << std::endl;
    return tract;
}

std::vector<glm::vec3> ModelROI::getROIpoints(std::uint32_t id) const
{
    const int index = indexOf(id);
    if (index < 0)
    {
        if (!m_ROIs.empty())
            std::cerr << "Couldn't find ROI with id " << id << " for Points retrieval" << std::endl;
        return {};
    }
    return m_ROIs[static_cast<std::size_t>(index)].points;
}

std::vector<std::uint32_t> ModelROI::getROIidInformation() const
{
    std::vector<std::uint32_t> out;
    for (const roi& r : m_ROIs)
        out.push_back(r.id);
    return out;
}

std::vector<std::string> ModelROI::getROInameInformation() const
{
    std::vector<std::string> out;
    for (const roi& r : m_ROIs)
        out.push_back(r.name);
    return out;
}

std::vector<int> ModelROI::getROItractIdInfo() const
{
    std::vector<int> out;
    for (const roi& r : m_ROIs)
        out.push_back(r.tractId);
    return out;
}

std::vector<bool> ModelROI::getROIActivityInformation() const
{
    std::vector<bool> out;
    for (const roi& r : m_ROIs)
        out.push_back(r.active);
    return out;
}

std::vector<std::uint32_t> ModelROI::getActiveROIs(int tractId) const
{
    std::vector<std::uint32_t> out;
    for (const roi& r : m_ROIs)
        if (r.active && r.tractId == tractId)
            out.push_back(r.id);
    return out;
}

std::vector<std::uint32_t> ModelROI::deletedTract(int tractId) const
{
    std::vector<std::uint32_t> out;
    for (const roi& r : m_ROIs)
        if (r.tractId == tractId)
            out.push_back(r.id);
    return out;
}

// ---------------------------------------------------------------- voxels

std::vector<int> ModelROI::bresenham3DAlgorithm(int x1, int y1, int z1, int x2, int y2, int z2, bool debug)
{
    return roi_geometry::bresenham3D(x1, y1, z1, x2, y2, z2, debug);
}

void ModelROI::computeIndexes(std::uint32_t id)
{
    if (m_ROIs.empty())
        return;
    const int index = indexOf(id);
    if (index < 0)
    {
        std::cerr << "Couldn't find ROI with id " << id << " for Indexes computation" << std::endl;
        return;
    }
    roi& record = m_ROIs[static_cast<std::size_t>(index)];
    if (!record.voxelIndices.empty())
        return;

    std::vector<int> outline;
    for (const glm::vec3& p : record.points)
    {
        const float a = (p.x + m_ScaleFactors[0]) * 0.5f;
        const float b = (p.y + m_ScaleFactors[1]) * 0.5f;
        const float c = (p.z + m_ScaleFactors[2]) * 0.5f;
        if (a < 0.0f || b < 0.0f || c < 0.0f || a > m_ScaleFactors[0] || b > m_ScaleFactors[1] ||
            c > m_ScaleFactors[2] || !std::isfinite(a + b + c))
        {
            std::cerr << "Cursor outside Volume Space, voxels not computed" << std::endl;
            continue;
        }
        const float mm[3] = {a * static_cast<float>(m_LargestExtent), b * static_cast<float>(m_LargestExtent),
                             c * static_cast<float>(m_LargestExtent)};
        // The outline of a slice lies on the voxel face the view shows; a
        // point a rounding error below that face still counts as on it.
        const int planeAxis = record.plane == PLANE_AXIAL      ? 2
                              : record.plane == PLANE_SAGITTAL ? 0
                              : record.plane == PLANE_CORONAL  ? 1
                                                               : -1;
        int voxel[3];
        for (int i = 0; i < 3; ++i)
        {
            const double q = m_Spacing[i] > 0.0 ? mm[i] / m_Spacing[i] : 0.0;
            voxel[i] = static_cast<int>(i == planeAxis ? std::floor(q + 1e-3) : std::trunc(q));
        }
        if (record.plane == PLANE_AXIAL)
            voxel[2] -= 1;
        else if (record.plane == PLANE_SAGITTAL)
            voxel[0] -= 1;
        // A point on the outer face of the volume belongs to the edge voxel.
        for (int i = 0; i < 3; ++i)
            voxel[i] = std::clamp(voxel[i], 0, std::max(0, static_cast<int>(m_Dims[i]) - 1));
        outline.insert(outline.end(), voxel, voxel + 3);
    }
    if (outline.size() < 6)
        return;

    std::vector<int> boundary;
    for (std::size_t i = 0; i + 5 < outline.size(); i += 3)
    {
        const int* p = &outline[i];
        const int* q = &outline[i + 3];
        if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2])
            boundary.insert(boundary.end(), p, p + 3);
        else
        {
            const std::vector<int> segment = roi_geometry::bresenham3D(p[0], p[1], p[2], q[0], q[1], q[2]);
            boundary.insert(boundary.end(), segment.begin(), segment.end());
        }
    }
    int centre[3];
    roi_geometry::centroid3D(boundary, centre);
    std::vector<int> inner;
    const int code = roi_geometry::interiorVoxels(boundary, centre[0], centre[1], centre[2], m_Dims, inner, true);

    std::vector<int> result;
    if (code == roi_geometry::NOT_PLANAR)
    {
        for (std::size_t i = 0; i + 2 < inner.size(); i += 3)
        {
            bool seen = false;
            for (std::size_t k = 0; k + 2 < result.size() && !seen; k += 3)
                seen = result[k] == inner[i] && result[k + 1] == inner[i + 1] && result[k + 2] == inner[i + 2];
            if (!seen)
                result.insert(result.end(), inner.begin() + static_cast<long>(i), inner.begin() + static_cast<long>(i) + 3);
        }
    }
    else
    {
        result.reserve(inner.size() / 2 * 3);
        for (std::size_t i = 0; i + 1 < inner.size(); i += 2)
        {
            if (code == roi_geometry::ALL_X_EQUAL)
                result.insert(result.end(), {boundary[0], inner[i], inner[i + 1]});
            else if (code == roi_geometry::ALL_Y_EQUAL)
                result.insert(result.end(), {inner[i], boundary[1], inner[i + 1]});
            else
                result.insert(result.end(), {inner[i], inner[i + 1], boundary[2]});
        }
    }
    record.voxelIndices = std::move(result);
}

void ModelROI::setMultipleIndexes(const std::vector<std::uint32_t>& ids)
{
    m_SeedList.clear();
    m_NotList.clear();
    m_AndList.clear();
    m_NotSizes.clear();
    m_AndSizes.clear();
    for (const std::uint32_t id : ids)
    {
        if (m_ROIs.empty())
        {
            std::cerr << "Attempt to access Indexes from ROI on empty List- Class Model ROI" << std::endl;
            continue;
        }
        const int index = indexOf(id);
        if (index < 0)
        {
            std::cerr << "Couldn't find ROI with id " << id << " for Indexes retrieval" << std::endl;
            continue;
        }
        const roi& record = m_ROIs[static_cast<std::size_t>(index)];
        // A region without voxels (none of its points inside the volume)
        // takes no part: an AND region of no voxels could never be met.
        if (record.voxelIndices.empty())
            continue;
        const int size = static_cast<int>((record.voxelIndices.size() - 1) / 3);
        if (record.type == TYPE_NOT)
        {
            m_NotList.insert(m_NotList.end(), record.voxelIndices.begin(), record.voxelIndices.end());
            m_NotSizes.push_back(size);
        }
        else if (record.type == TYPE_AND)
        {
            m_AndList.insert(m_AndList.end(), record.voxelIndices.begin(), record.voxelIndices.end());
            m_AndSizes.push_back(size);
        }
        else if (record.type == TYPE_SEED)
        {
            int marker = 0;
            if (record.plane == PLANE_AXIAL)
                marker = -1;
            else if (record.plane == PLANE_CORONAL)
                marker = -2;
            else if (record.plane == PLANE_SAGITTAL)
                marker = -3;
            if (marker != 0)
                m_SeedList.insert(m_SeedList.end(), {marker, marker, marker});
            m_SeedList.insert(m_SeedList.end(), record.voxelIndices.begin(), record.voxelIndices.end());
        }
    }
}

// ---------------------------------------------------------------- files

bool ModelROI::save_v2(int tractId, std::string tractName, std::string path)
{
    m_SaveError.clear();
    const std::string text = fileTextV2(tractId, tractName);
    std::string reason;
    if (!SafeFile::write(path, text, reason))
    {
        m_SaveError = "The ROI file " + path + " cannot be written: " + reason + ".";
        std::cerr << "ModelROI::save_v2 -->> " << m_SaveError << std::endl;
        return false;
    }
    return true;
}

std::string ModelROI::fileTextV2(int tractId, const std::string& tractName)
{
    useCLocale();
    std::vector<roi_file::Record> records;
    for (const roi& r : m_ROIs)
    {
        if (r.tractId != tractId)
            continue;
        roi_file::Record record;
        record.name = r.name;
        record.id = r.id;
        record.type = r.type;
        record.plane = r.plane;
        for (const glm::vec3& p : r.points)
            record.points.insert(record.points.end(), {p.x, p.y, p.z});
        records.push_back(std::move(record));
    }
    return roi_file::writeV2(m_PatientID, m_Dims, m_Spacing, m_IdCounter, tractName, tractId, records);
}

ModelROISetEvent ModelROI::load(std::vector<std::string> lines, std::string tractName, int tractId)
{
    warnIfNotifying("load");
    useCLocale();
    m_LoadedIds.clear();
    m_LoadError.clear();
    roi_file::Content content;
    std::string error;
    if (!roi_file::parse(lines, content, error))
    {
        if (!lines.empty() && lines[0] != roi_file::HEADER_V1 && lines[0] != roi_file::HEADER_V2 &&
            lines[0] != roi_file::HEADER_SESSION)
            std::cerr << "Reading wrong File as ROI FILE" << std::endl;
        m_LoadError = "The ROI file cannot be read (" + error + "); no ROI was loaded.";
        std::cerr << "ModelROI::load -->> " << m_LoadError << std::endl;
        return ModelROISetEvent::NO_EVENT;
    }

    const bool v2 = content.layout == roi_file::Layout::V2;
    const bool session = content.layout == roi_file::Layout::SESSION;
    std::cout << (v2        ? "Loading ROI File v2 - Only one tract "
                  : session ? "Constructing Model Based on Session ROI"
                            : "Constructing Model Based on FILE")
              << std::endl;
    std::cout << "P ID: " << content.patientId << std::endl;
    std::cout << content.dims[0] << " " << content.dims[1] << " " << content.dims[2] << std::endl;
    if (content.dims[0] != m_Dims[0] || content.dims[1] != m_Dims[1] || content.dims[2] != m_Dims[2])
    {
        if (m_MainWindow != nullptr &&
            !m_MainWindow->showQuestionMessageBox("Wrong Volume Dimension",
                                                  "The ROI volume dimension reference you are loading does not match "
                                                  "the open volume. Do you wanto to continue?"))
        {
            m_LoadError = "Loading cancelled: the ROI file's volume dimensions differ from the open volume's.";
            return ModelROISetEvent::NO_EVENT;
        }
    }
    std::cout << content.spacing[0] << " " << content.spacing[1] << " " << content.spacing[2] << std::endl;
    float half[3];
    float norm[3];
    roi_file::normalisedGeometry(content.dims, content.spacing, half, norm);

    // The file's ids are kept only in a model that has handed out none and
    // holds no region (a counter that ran past 2^32 - 1 is 0 again).
    const bool keepIds = m_IdCounter == 0 && m_ROIs.empty();
    if (keepIds)
    {
        std::uint32_t next = content.idCount;
        for (const roi_file::Record& record : content.records)
            next = std::max(next, record.id + 1);
        m_IdCounter = next;
    }
    std::cout << "ID Count " << content.idCount << std::endl;
    std::cout << "Number of ROIs: " << content.records.size() << std::endl;
    std::vector<std::string> sessionTracts;

    for (const roi_file::Record& record : content.records)
    {
        const std::uint32_t id = keepIds ? record.id : new_id();
        const auto type = static_cast<roi_type>(record.type);
        const auto plane = static_cast<roi_plane>(record.plane);
        std::cout << "Name ROI: " << record.name << std::endl;
        std::cout << "ID ROI: " << id << std::endl;
        std::cout << "Type ROI: " << record.type << std::endl;
        std::cout << "Plane ROI:" << record.plane << std::endl;
        newROI(type, plane, id);
        setNameROI(id, record.name);
        if (session)
        {
            setTractROI(id, record.tractName, record.tractId);
            if (std::find(sessionTracts.begin(), sessionTracts.end(), record.tractName) == sessionTracts.end())
                sessionTracts.push_back(record.tractName);
        }
        else if (v2)
        {
            setTractROI(id, content.tractName, tractId);
            setROIactivity(true, id);
        }
        notify(ModelROISetEvent::ROI_CREATED, nullptr);
        m_LoadedIds.push_back(id);

        const std::size_t count = record.points.size() / 3;
        std::cout << "Number of Points: " << count << std::endl;
        if (v2 && (plane < PLANE_SAGITTAL || plane > PLANE_AXIAL))
            continue;
        std::uint32_t slice = 0;
        for (std::size_t k = 0; k < count; ++k)
        {
            glm::vec3 p(record.points[3 * k], record.points[3 * k + 1], record.points[3 * k + 2]);
            if (k == 0 && plane != PLANE_NONE)
            {
                double t = 0.0;
                if (plane == PLANE_AXIAL)
                    t = (static_cast<double>(half[2]) + p.z) / (2.0 * norm[2]);
                else if (plane == PLANE_SAGITTAL)
                    t = (static_cast<double>(half[0]) + p.x) / (2.0 * norm[0]);
                else
                    t = (static_cast<double>(half[1]) - p.y) / (2.0 * norm[1]);
                const float tf = static_cast<float>(t);
                const float whole = std::trunc(tf);
                slice = static_cast<std::uint32_t>(std::max(0.0f, whole));
                if (v2 && tf - whole >= 0.5f)
                    ++slice;
            }
            if (v2)
            {
                const float s = static_cast<float>(slice);
                if (plane == PLANE_AXIAL)
                    p.z = 2.0f * s * norm[2] - half[2];
                else if (plane == PLANE_SAGITTAL)
                    p.x = 2.0f * s * norm[0] - half[0];
                else
                    p.y = half[1] - 2.0f * s * norm[1];
            }
            addPoint(id, p);
            notify(ModelROISetEvent::ROI_POINT_ADDED, nullptr);
            if (k == 0 && plane != PLANE_NONE)
            {
                const int index = indexOf(id);
                if (index < 0)
                {
                    std::cerr << "Couldn't find ROI with id " << id << " for change Slice value on ROI Load"
                              << std::endl;
                    continue;
                }
                m_ROIs[static_cast<std::size_t>(index)].slice = slice;
                if (v2)
                    update2DSlice(m_ROIs[static_cast<std::size_t>(index)]);
                std::cout << (plane == PLANE_AXIAL      ? "Slice Axial change to: "
                              : plane == PLANE_SAGITTAL ? "Slice Sagittal change to: "
                                                        : "Slice Coronal change to: ")
                          << slice << std::endl;
                notify(ModelROISetEvent::ROI_SLICE_SET, nullptr);
            }
        }
    }
    if (session)
    {
        std::cout << "Final List Tract Names on Load Session" << std::endl;
        for (const std::string& name : sessionTracts)
            std::cout << " Tract : " << name << std::endl;
    }
    for (const std::uint32_t id : m_LoadedIds)
        setTractROI(id, tractName, tractId);
    setModelChange(true);
    notify(ModelROISetEvent::ROI_MODEL_CHANGED, nullptr);
    return ModelROISetEvent::ROIS_LOADED;
}
