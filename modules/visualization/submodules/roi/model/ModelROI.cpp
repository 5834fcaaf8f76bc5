/*
 * Holds the list of regions, changes it by id and reports changes as events. Several operations
 * only return an event and leave sending it to the caller, while appending, closing and removing a
 * region also call notify themselves. A drawn region goes through newROI, setPlane, addPoint and
 * endROI, which closes the outline or drops the region. Making a region with a plane current also
 * moves the 2D slice model to that region's slice. List positions hold only until the next
 * removal, so ids are the lasting handle.
 */
#include "modules/visualization/submodules/roi/model/ModelROI.h"

#include "modules/visualization/submodules/cursor/EventHandler2DTransformationToCursor.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "shell/core/StateManager.h"

#include <algorithm>
#include <iostream>

namespace
{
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

// Reports re-entry without preventing it: the calling operation carries on, so a listener that
// alters the model from inside a notification gets a message, not a refusal.
void ModelROI::warnIfNotifying(const char* operation) const
{
    if (isNotifying())
        std::cerr << "ModelROI::" << operation << " -->> A notification is in progress!" << std::endl;
}

// Returns the first record with the id, or -1. The position must be used before the list changes,
// since an erase moves the later records down.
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
    // The subscription goes first, so its callback, which captures this, is withdrawn while the
    // manager pointer is still held.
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
    // The cursor gets the current matrices of the three views directly, before the handler is
    // attached to the transformation.
    m_Cursor->setModelViewMatrixAxial(transformation->getAxialData().getModelViewMatrix());
    m_Cursor->setProjectionMatrixAxial(transformation->getAxialData().getProjectionMatrix());
    m_Cursor->setModelViewMatrixCoronal(transformation->getCoronalData().getModelViewMatrix());
    m_Cursor->setProjectionMatrixCoronal(transformation->getCoronalData().getProjectionMatrix());
    m_Cursor->setModelViewMatrixSagittal(transformation->getSagittalData().getModelViewMatrix());
    m_Cursor->setProjectionMatrixSagittal(transformation->getSagittalData().getProjectionMatrix());
    m_CursorTransformation->setModel2DTransformation(transformation);
}

// Derives the extents and the two sets of factors handed to the cursor. For 256 x 256 x 100 voxels
// with spacing 1, 1, 2 the extents are 256, 256, 200 and the largest is 256. The scale factors
// become 1, 1, 0.78125 and the per-voxel scales 0.00390625, 0.00390625, 0.0078125.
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
    // With no positive extent the factors become 0 instead of dividing by zero.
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
    // The old manager must lose both the subscription and the feature before the pointer is
    // replaced, as nothing here could reach it afterwards.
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
    // When addStateWithRestrictions returns false, the manager's present state is adopted. This
    // happens without a notification, so listeners must read the state themselves.
    if (!added)
        m_Enabled = manager->isActivated(FEATURE_NAME);
}

void ModelROI::handleROIStateChanged(std::string, FeatureState state)
{
    warnIfNotifying("handleROIStateChanged");
    const bool enabled = state == FeatureState::ACTIVATED;
    // Repeated states are dropped here. This also absorbs a callback caused by setEnabled, which
    // has already stored the new value.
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
    // Stored before the manager is called, so that a callback for this same change finds no
    // difference and does not notify. The event is returned for the caller to send instead.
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
    // Returns the free id and leaves the counter one past it. With the counter at 4 and ids 4 and
    // 5 taken, the result is 6 and the counter becomes 7. The search is needed because newROI can
    // also store an id picked by its caller without moving the counter.
    return m_IdCounter++;
}

void ModelROI::appendRecord(roi record)
{
    // Copied out first, because the record is moved from on the next line.
    const std::uint32_t id = record.id;
    m_ROIs.push_back(std::move(record));
    // The region is in the list and current before listeners hear of it, so they can look it up
    // from the notification.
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

// The caller picks the id and must pass an unused one: nothing here compares it with the list, and
// lookups stop at the first match. The region joins the bundle in m_EditableTractId.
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
    // Moves the counter past an id brought in from outside: with the counter at 5, a record with
    // id 12 sets it to 13. A lower id leaves it alone, and new_id skips that id if it is still in
    // the list.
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
        // An unknown id is reported only when there are regions; on an empty list the point is
        // dropped silently, though the returned event is the same.
        if (!m_ROIs.empty())
            std::cerr << "Can't Find ROI index for Point Addition" << std::endl;
        return ModelROISetEvent::ROI_ID_NOT_FOUND;
    }
    m_ROIs[static_cast<std::size_t>(index)].points.push_back(point);
    m_LastPoint = point;
    return ModelROISetEvent::ROI_POINT_ADDED;
}

// Ends a stroke. With three or more points the first is repeated at the end, so a five-point
// stroke is stored as six points. With fewer, the region is removed and the caller gets the
// removal event instead of ROI_CLOSED.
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
    // This reference must not be used after removeROI, which erases the element it refers to.
    roi& record = m_ROIs[static_cast<std::size_t>(index)];
    if (record.points.size() < 3)
    {
        // A stroke too short for an outline: the region is dropped and the
        // drawing ends with it.
        m_Edition = false;
        return removeROI(id, false);
    }
    // push_back accepts a reference to an element of the same vector, even when it has to
    // reallocate.
    record.points.push_back(record.points.front());
    // The outline is complete before its listeners voxelise it.
    m_Edition = false;
    notify(ModelROISetEvent::ROI_MODEL_CHANGED, nullptr);
    return ModelROISetEvent::ROI_CLOSED;
}

// Erases the region, then makes the last remaining position current. Removing the middle one of
// three records 1 as the last removed index and sets the current index to 1. The quiet flag holds
// back only ROI_MODEL_CHANGED; ROI_RENDERING_OFF is sent whenever the list becomes empty.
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
    // Recorded before any notification, as listeners can no longer find the erased region in the
    // list.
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
    // Besides the plane, the record takes the slice now shown in that plane, which is where
    // update2DSlice later returns when the region is made current. Without a slice model the
    // stored slice stays as it was.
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

// Changes the record without an event, as setTractROI and setROIactivity do, so listeners learn of
// it only if the caller tells them.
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
    // Stored before the lookup, so the id becomes current even when no region has it and
    // ROI_ID_NOT_FOUND is returned.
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
    // A region without a plane has no view to move, so the slice model is left untouched.
    if (record.plane != PLANE_NONE)
        update2DSlice(record);
    return ModelROISetEvent::ROI_CURRENT_CHANGED;
}

void ModelROI::update2DSlice(const roi& record)
{
    if (m_Slices == nullptr)
        return;
    // Records keep 32-bit slices while the setters here get 16 bits. Clamping turns 70000 into
    // 65535, where a bare cast would wrap it to 4464.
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
    // The slice setter only returns its event, so it must be sent from here for the slice model's
    // observers to follow.
    m_Slices->notify(event, nullptr);
}

// Sets the current list position, which is kept apart from the current id. The index is stored
// unchecked, so the caller must pass a valid position.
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
        // An unknown id cannot be told from a real seed region by the result, so check that the id
        // exists where it matters.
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
        // The result for an unknown id does not fit in 16 bits: narrowed to std::uint16_t it would
        // turn into 34464, so test it before converting.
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

// This and the next three queries walk the list in the same order, so entry i of each describes
// the same region as long as the list is not changed between the calls.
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

// Both conditions must hold: the region is active and belongs to the bundle. Ids come out in list
// order, and no match gives an empty vector.
std::vector<std::uint32_t> ModelROI::getActiveROIs(int tractId) const
{
    std::vector<std::uint32_t> out;
    for (const roi& r : m_ROIs)
        if (r.active && r.tractId == tractId)
            out.push_back(r.id);
    return out;
}

// Removes nothing: it lists the ids of the bundle's regions, active or not. Being a copy, the list
// stays valid while the caller passes each id to removeROI.
std::vector<std::uint32_t> ModelROI::deletedTract(int tractId) const
{
    std::vector<std::uint32_t> out;
    for (const roi& r : m_ROIs)
        if (r.tractId == tractId)
            out.push_back(r.id);
    return out;
}
