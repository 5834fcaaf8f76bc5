#pragma once

#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"
#include "shell/core/FeatureState.h"
#include "shell/core/StateManager.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EventHandler2DTransformationToCursor;
class MainWindow;
class Model2DSlice;
class Model2DTransformation;
class ModelCursor;

/// Events of ModelROI (0: no event). Operations return the event to notify;
/// the caller notifies it, except where an operation says it notifies itself.
enum class ModelROISetEvent
{
    NO_EVENT = 0,
    ROI_RECORD_ADDED = 1,
    ROI_POINT_ADDED = 2,
    ROI_CREATED = 3,
    ROI_CLOSED = 4,
    ROI_UNUSED = 5, ///< raised by no operation
    ROI_RENDERING_ON = 6,
    ROI_RENDERING_OFF = 7,
    ROI_CURRENT_CHANGED = 8,
    ROI_REMOVED = 9,
    ROI_LAST_REMOVED = 10,
    ROI_PLANE_SET = 11,
    ROI_ID_NOT_FOUND = 12,
    ROI_FEATURE_CHANGED = 13,
    ROIS_LOADED = 14,
    ROI_SLICE_SET = 15,
    ROI_MODEL_CHANGED = 16,
    ROI_EDITION_ON = 17
};

/// The regions of interest drawn on the 2D views of one diffusion module.
/// A region is a closed outline on one slice of one view, a seed, NOT or AND
/// region of one fiber bundle. The model keeps the records in insertion
/// order, hands out ids, knows the current region and the bundle being
/// edited, owns a cursor model that turns mouse positions into points,
/// registers the feature "ROI" (conflicting with "MULTIPLANAR") and holds the
/// voxel lists the tracker is given: voxelisation of the outlines, the seed,
/// NOT and AND lists, and the ".roi" files.
///
/// Outline points are in normalised view space: the volume centred at the
/// origin, each axis spanning plus or minus its physical extent over the
/// largest extent. Voxel triples are 0-based (x, y, z). GUI thread only.
class ModelROI : public NotificationAwareSubject<ModelROI, ModelROISetEvent>
{
public:
    enum roi_type : int
    {
        TYPE_SEED = 0,
        TYPE_NOT = 1,
        TYPE_AND = 2
    };
    enum roi_plane : int
    {
        PLANE_NONE = 0,
        PLANE_SAGITTAL = 1,
        PLANE_CORONAL = 2,
        PLANE_AXIAL = 3
    };

    /// One region, copied by value into and out of the model.
    struct roi
    {
        std::uint32_t id = 0;
        std::string name;
        std::int32_t tractId = 0;
        std::string tractName;
        std::uint32_t slice = 0; ///< 1-based slice of the outline's view
        roi_type type = TYPE_SEED;
        roi_plane plane = PLANE_NONE;
        std::vector<glm::vec3> points; ///< a closed outline repeats its first point at the end
        std::vector<std::int32_t> voxelIndices; ///< flat (x, y, z) triples
        bool active = false;
    };

    static constexpr const char* FEATURE_NAME = "ROI";

    ModelROI();
    /// Leaves feature "ROI" of its state manager.
    ~ModelROI() override;
    ModelROI(const ModelROI&) = delete;
    ModelROI& operator=(const ModelROI&) = delete;

    // Wiring.
    void setMainWindow(MainWindow* window) { m_MainWindow = window; }
    void setModel2DSlice(Model2DSlice* slices);
    void setModel2DTransformation(Model2DTransformation* transformation);
    void setDataAcquisition(std::uint16_t dimX, std::uint16_t dimY, std::uint16_t dimZ, double spacingX,
                            double spacingY, double spacingZ, std::string patientID);
    /// Registers feature "ROI" (leaving the previous manager's).
    void setStateManager(StateManager* manager);
    ModelCursor* getModelCursor() const { return m_Cursor.get(); }
    /// Leaves the state manager, the slice and the transformation models
    /// without touching their features: for an owner that keeps the model
    /// longer than they live.
    void release();
    Model2DSlice* getModel2DSlice() const { return m_Slices; }

    // Records.
    /// A new drawn region of the bundle; notifies 6; returns 3.
    ModelROISetEvent newROI(roi_type type, std::string tractName, int tractId);
    /// A region with the given id joining the editable bundle (file readers); notifies 6; returns 3.
    ModelROISetEvent newROI(roi_type type, roi_plane plane, std::uint32_t id);
    /// Appends a copy and makes it current; notifies 6; returns 1.
    ModelROISetEvent addROI(roi record);
    ModelROISetEvent addPoint(std::uint32_t id, glm::vec3 point);
    /// Closes the outline (notifies 16, returns 4) or drops a region of fewer than 3 points.
    ModelROISetEvent endROI(std::uint32_t id);
    /// Returns 9, 10 (notifying 7 itself) or 12; unless quiet also notifies 16.
    ModelROISetEvent removeROI(std::uint32_t id, bool quiet);
    ModelROISetEvent setPlane(std::uint32_t id, roi_plane plane);
    void setNameROI(std::uint32_t id, std::string name);
    void setTractROI(std::uint32_t id, std::string tractName, int tractId);
    void setROIactivity(bool active, std::uint32_t id);
    ModelROISetEvent setCurrentActiveROIid(std::uint32_t id);
    void update2DSlice(const roi& record);
    ModelROISetEvent setCurrentActiveROIindex(int index);
    void setCurrentEditableTractID(int tractId) { m_EditableTractId = tractId; }
    int getCurrentEditableTractID() const { return m_EditableTractId; }
    ModelROISetEvent setROIEditionActivated(bool on);
    ModelROISetEvent setEnableRendering(bool on);
    ModelROISetEvent setModelChange(bool changed);
    /// Switches ROI drawing (feature "ROI"); 13, or 0 when unchanged.
    ModelROISetEvent setEnabled(bool on);
    /// The next id that no region of the model holds. The counter runs on from
    /// the ids and count a loaded file gave, so it can pass 2^32 - 1 and start
    /// again at 0; it then passes over the ids in use.
    std::uint32_t new_id();
    std::uint32_t getIdCounter() const { return m_IdCounter; }

    // Queries.
    roi getROIbyID(std::uint32_t id) const;
    roi getROIbyIndex(std::uint16_t index) const;
    std::size_t getNumberOfROIs() const { return m_ROIs.size(); }
    roi_type getType(std::uint32_t id) const;
    roi_plane getPlane(std::uint32_t id) const;
    std::uint32_t getSlice(std::uint32_t id) const;
    int getTractID(std::uint32_t id) const;
    std::vector<glm::vec3> getROIpoints(std::uint32_t id) const;
    std::uint32_t getCurrentActiveROIid() const { return m_CurrentId; }
    int getCurrentActiveROIindex() const { return m_CurrentIndex; }
    std::uint32_t getLastRemovedROIid() const { return m_LastRemovedId; }
    int getLastRemovedROIindex() const { return m_LastRemovedIndex; }
    glm::vec3 getLastPointAdded() const { return m_LastPoint; }
    bool getRoiEditionActivated() const { return m_Edition; }
    bool isEnabled() const { return m_Enabled; }
    bool isRenderingEnabled() const { return m_Rendering; }
    bool isModelChanged() const { return m_Changed; }
    std::vector<std::uint32_t> getROIidInformation() const;
    std::vector<std::string> getROInameInformation() const;
    std::vector<int> getROItractIdInfo() const;
    std::vector<bool> getROIActivityInformation() const;
    std::vector<std::uint32_t> getActiveROIs(int tractId) const;
    std::vector<std::uint32_t> deletedTract(int tractId) const;
    std::vector<std::uint32_t> getLoadedROIs() const { return m_LoadedIds; }
    std::vector<std::uint32_t> getMultipleROIidsVisualization() const { return m_ComputedIds; }
    std::vector<int> getIndexes_seed_concatenation() const { return m_SeedList; }
    std::vector<int> getIndexes_not_concatenation() const { return m_NotList; }
    std::vector<int> getIndexes_and_concatenation() const { return m_AndList; }
    std::vector<int> getNumberFilterAND() const { return m_AndSizes; }
    std::vector<int> getNumberFilterNOT() const { return m_NotSizes; }
    const std::uint32_t* getDimensions() const { return m_Dims; }
    const double* getSpacing() const { return m_Spacing; }
    const float* getScaleFactors() const { return m_ScaleFactors; }
    std::string getPatientID() const { return m_PatientID; }

    // Voxelisation.
    /// Fills the region's voxels from its outline, once per region.
    void computeIndexes(std::uint32_t id);
    void multipleROIindexesComputed(std::vector<std::uint32_t> ids) { m_ComputedIds = std::move(ids); }
    /// Rebuilds the seed, NOT and AND lists and sizes from the regions' voxels.
    void setMultipleIndexes(const std::vector<std::uint32_t>& ids);
    static std::vector<int> bresenham3DAlgorithm(int x1, int y1, int z1, int x2, int y2, int z2, bool debug);

    // Files.
    /// Writes the regions of the bundle as "ROI FILE v2"; false when the file cannot be written.
    bool save_v2(int tractId, std::string tractName, std::string path);
    /// The text save_v2 writes, for a caller that writes it together with other files.
    std::string fileTextV2(int tractId, const std::string& tractName);
    /// Reads a ".roi" file's lines into the bundle being edited: 14, or 0
    /// when nothing was read (the caller notifies it). A malformed file is
    /// refused whole, with getLastLoadError() telling why.
    ModelROISetEvent load(std::vector<std::string> lines, std::string tractName, int tractId);
    const std::string& getLastLoadError() const { return m_LoadError; }
    const std::string& getLastSaveError() const { return m_SaveError; }

    void handleROIStateChanged(std::string name, FeatureState state);

private:
    struct CursorWiring;
    int indexOf(std::uint32_t id) const;
    void warnIfNotifying(const char* operation) const;
    void appendRecord(roi record);

    std::vector<roi> m_ROIs;
    std::uint32_t m_IdCounter = 0;
    std::uint32_t m_CurrentId = 0;
    int m_CurrentIndex = -1;
    std::uint32_t m_LastRemovedId = 0;
    int m_LastRemovedIndex = -1;
    int m_EditableTractId = -1;
    bool m_Edition = false;
    bool m_Enabled = false;
    bool m_Rendering = false;
    bool m_Changed = false;
    glm::vec3 m_LastPoint{0.0f};
    std::uint32_t m_Dims[3] = {0, 0, 0};
    double m_Spacing[3] = {0.0, 0.0, 0.0};
    double m_Extent[3] = {0.0, 0.0, 0.0};
    double m_LargestExtent = 0.0;
    float m_ScaleFactors[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::string m_PatientID;
    std::vector<std::uint32_t> m_LoadedIds;
    std::vector<std::uint32_t> m_ComputedIds;
    std::vector<int> m_SeedList;
    std::vector<int> m_NotList;
    std::vector<int> m_AndList;
    std::vector<int> m_NotSizes;
    std::vector<int> m_AndSizes;
    std::unique_ptr<ModelCursor> m_Cursor;
    std::unique_ptr<EventHandler2DTransformationToCursor> m_CursorTransformation;
    Model2DSlice* m_Slices = nullptr;
    Model2DTransformation* m_Transformation = nullptr;
    MainWindow* m_MainWindow = nullptr;
    StateManager* m_StateManager = nullptr;
    StateManager::Subscription m_Subscription;
    std::string m_LoadError;
    std::string m_SaveError;
};
