#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/TensorFitter.h"
#include "modules/visualization/submodules/tractography/FiberTrackingFilterCreator.h"
#include "modules/visualization/submodules/tractography/FiberTrackingSeedCreator.h"
#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DTI;
class FiberClusterSet;
class FiberTrackingAlgorithm;
class ProgressDialog;
class TensorProgress;
class felnDiffAcquisition;

/// Events of ModelDTI. Operations queue them with addEvent; the caller
/// delivers the queue with notify(except).
enum class ModelDTIEvent
{
    TENSOR_FIELD_COMPUTED = 0,      ///< a new tensor field (computed or taken over)
    SCALAR_INDEX_MODE = 1,          ///< the scalar map to show was chosen
    SCALAR_INDEX_RENDERING = 2,     ///< the scalar map volume was switched on or off
    FIBER_BUNDLE_NAME = 3,          ///< a bundle was renamed
    FIBER_BUNDLE_TRACKED = 4,       ///< the edited bundle's fibers (or record) were replaced
    FIBER_BUNDLE_EDITION_INDEX = 5, ///< another bundle (or none) is edited
    FIBER_BUNDLE_ADDED = 6,
    FIBER_BUNDLE_DELETED = 7,       ///< its ID: getDeletedFiberBundleID()
    FIBER_BUNDLE_VISIBILITY = 8,
    TRACKING_PARAMETERS = 9,        ///< the current tracking parameters changed
    FIBER_BUNDLE_OUTDATED = 10      ///< the edited bundle's regions changed, not re-tracked
};

/// The DTI state of one diffusion acquisition: the tensor field and the
/// estimator that made it, the scalar map shown as a volume, the current
/// tracking parameters and the fiber bundles, each with its parameters,
/// seed and filter buffers and tracked fibers. Runs the GPU tracker on
/// request, and again whenever a parameter or the edited bundle's regions
/// change while automatic re-tracking is on.
///
/// Positions are list positions: 0 is the newest bundle. Every operation that
/// may track (the tracking commands, the parameter setters, the region
/// setter) must be called with the 3D view's OpenGL context current, and so
/// must every operation that may release fibers (deletion, tracking, record
/// replacement, destruction). GUI thread only.
class ModelDTI : public NotificationAwareSubject<ModelDTI, ModelDTIEvent>
{
public:
    enum ScalarIndex : int32_t
    {
        NONE = 0,
        FA = 1,
        COLOR_CODED_FA = 2,
        MD = 3
    };

    struct _fiber_tracking_data
    {
        int16_t ID = -1;
        bool visible = false;
        std::string name;
        uint32_t minFiberLength = 0;
        uint32_t maxFiberLength = 0;
        uint16_t stoppingAngle = 0;
        float stoppingFA = 0.0f;
        float seedFA = 0.0f;
        float wpunct = 0.0f;
        std::shared_ptr<FiberClusterSet> fibers;
        std::vector<int> roiSeedVoxels;
        std::shared_ptr<FiberTrackingSeedCreator::_seed_buffer> seeds =
            std::make_shared<FiberTrackingSeedCreator::_seed_buffer>();
        std::shared_ptr<FiberTrackingFilterCreator::_filter_buffer> andFilter =
            std::make_shared<FiberTrackingFilterCreator::_filter_buffer>();
        std::shared_ptr<FiberTrackingFilterCreator::_filter_buffer> notFilter =
            std::make_shared<FiberTrackingFilterCreator::_filter_buffer>();
        bool upToDate = true;
    };

    /// Makes the tracker for a tensor field; the default one asks the
    /// current OpenGL context for its version.
    using TrackerFactory = std::function<std::unique_ptr<FiberTrackingAlgorithm>(const DTI*)>;

    ModelDTI();
    ~ModelDTI() override;
    ModelDTI(const ModelDTI&) = delete;
    ModelDTI& operator=(const ModelDTI&) = delete;

    // Set-up and tensor field.
    void setAcquisition(felnDiffAcquisition* acquisition) { m_acquisition = acquisition; }
    felnDiffAcquisition* getAcquisition() const { return m_acquisition; }
    /// The dialog a new tensor field reports to; not owned, may be null.
    void setProgressBar(ProgressDialog* dialog);
    DTI* getDTI() const { return m_dti.get(); }
    std::shared_ptr<DTI> getSharedDTI() const { return m_dti; }
    bool isDTIComputed() const { return m_computed; }

    /// Fits the field with estimator `code` and queues event 0 when the field
    /// now holds a new fit. Code 0 and the current code do nothing. A refused
    /// or failed estimator and a run cancelled in the progress dialog leave
    /// the field (and the maps shown) as they were, queue nothing and return
    /// false; getLastComputationError() says why ("" after a cancel).
    bool computeDTI(TensorFitter::ALGORITHM code);
    const std::string& getLastComputationError() const { return m_lastComputationError; }
    bool wasLastComputationCancelled() const { return m_lastComputationCancelled; }
    /// Shares the other model's tensor field (queues 0); nothing when it has none.
    void setDTI(ModelDTI* other);

    // Scalar index.
    void setScalarIndexRenderingActivated(bool on);
    bool isScalarIndexRenderingActivated() const { return m_scalarIndexRendering; }
    void setCurrentScalarIndexMode(const ScalarIndex& mode);
    ScalarIndex getCurrentScalarIndexMode() const { return m_scalarIndexMode; }

    // Tracking parameters.
    void getCurrentTrackingParameters(uint32_t& minLength, uint32_t& maxLength, uint16_t& angle, float& stoppingFA,
                                      float& seedFA, float& wpunct) const;
    void setFiberLengthMin(uint32_t steps);
    void setFiberLengthMax(uint32_t steps);
    void setStoppingCriterionAngle(uint16_t degrees);
    void setStoppingCriterionFA(float fa);
    void setWpunct(float wpunct);
    void setROIPlaneAngle(float degrees);
    /// Any value but 0 (a NaN included) switches the filter on.
    void setActivatedROIPlaneFilter(float on);
    void setSeedCreationFA(float fa);
    void getROIPlaneFilterParameters(bool& on, int& angle) const;
    void setAutomaticFiberTrackingEnabled(bool on) { m_automaticTracking = on; }
    bool isAutomaticFiberTrackingEnabled() const { return m_automaticTracking; }
    void enableROIBasedFiberTracking(bool on) { m_roiBasedTracking = on; }
    bool isROIBasedFiberTrackingEnabled() const { return m_roiBasedTracking; }

    // Regions and tracking.
    void setROISeedAndFilters(std::vector<int> seedVoxels, std::vector<int> andVoxels, std::vector<int> andRegionSizes,
                              std::vector<int> notVoxels, std::vector<int> notRegionSizes);
    void setROISeed(std::vector<int> seedVoxels);
    void setANDFilter(std::vector<int> voxels, std::vector<int> regionSizes);
    void setNOTFilter(std::vector<int> voxels, std::vector<int> regionSizes);
    void computeTractography();
    void computeTractographyFromROIs();
    void computeGlobalTractography();
    /// Why the last tracking run gave no fibers ("" when it ran).
    const std::string& getLastTrackingError() const { return m_lastTrackingError; }
    /// What the user is told about a run that worked but kept no fiber: of
    /// its seed points, how many each rule removed (ROI plane filter, NOT and
    /// AND regions, the length limits in steps and millimetres with what ended
    /// the fibers that were too short); "" otherwise.
    const std::string& getLastTrackingNote() const { return m_lastTrackingNote; }
    /// Replaces how trackers are made (tests); an empty factory restores the default.
    void setTrackerFactory(TrackerFactory factory);
    FiberTrackingAlgorithm* getTracker() const { return m_tracker.get(); }
    /// Drops the tracker and the fibers of every bundle (their GPU objects);
    /// for the owner's end, with the 3D view's context current.
    void releaseGPUObjects();

    // Bundles.
    void addFiberBundle(bool visible, std::string name, bool makeCurrent);
    void addFiberBundleData(_fiber_tracking_data record);
    void deleteFiberBundleByIndex(int16_t position);
    void deleteFiberBundleByID(int16_t id);
    int16_t getDeletedFiberBundleID() const { return m_deletedBundleID; }
    uint16_t getFiberBundleCount() const { return static_cast<uint16_t>(m_bundles.size()); }
    int16_t getFiberBundleID(int16_t position) const;
    std::string getFiberBundleName(int16_t position) const;
    void setFiberBundleName(int16_t position, std::string name);
    bool isFiberBundleVisible(int16_t position) const;
    void setFiberBundleVisible(int16_t position, bool visible);
    bool isFiberBundleReconstructed(int16_t position) const;
    bool isFiberBundleUpdated(uint16_t position) const;
    void getFiberBundleTrackingParameters(int16_t position, uint32_t& minLength, uint32_t& maxLength, uint16_t& angle,
                                          float& stoppingFA, float& seedFA, float& wpunct) const;
    int16_t getCurrentFiberBundleEditionIndex() const { return m_editedBundle; }
    void setCurrentFiberBundleEditionIndex(int16_t position);
    void setCurrentFiberBundleData(_fiber_tracking_data record);
    _fiber_tracking_data getFiberBundleData(uint16_t position) const;
    _fiber_tracking_data getFiberBundleDataByID(uint16_t id) const;
    std::shared_ptr<FiberClusterSet> getFiberBundleSet(int16_t position) const;
    std::vector<std::shared_ptr<FiberClusterSet>> getVisibleFiberBundles() const;
    std::vector<std::pair<int16_t, bool>> getFiberBundlesVisibility() const;

private:
    bool isPosition(int position) const { return position >= 0 && position < int(m_bundles.size()); }
    /// Prints "ModelDTI::<operation> -->> A notification is in progress!" while notifying.
    void warnIfNotifying(const char* operation) const;
    /// The common end of every parameter setter: 9, and re-tracking.
    void parameterChanged();
    void runTracking(bool fromRegions);
    bool ensureTracker();

    std::shared_ptr<DTI> m_dti;
    felnDiffAcquisition* m_acquisition = nullptr;
    std::unique_ptr<FiberTrackingAlgorithm> m_tracker;
    int16_t m_editedBundle = -1;
    std::vector<_fiber_tracking_data> m_bundles;
    bool m_scalarIndexRendering = false;
    ScalarIndex m_scalarIndexMode = NONE;
    bool m_computed = false;
    uint16_t m_nextBundleID = 0;
    uint32_t m_minFiberLength = 40;
    uint32_t m_maxFiberLength = 1000;
    uint16_t m_stoppingAngle = 11;
    float m_stoppingFA = 0.15f;
    float m_seedFA = 0.6f;
    float m_wpunct = 0.5f;
    float m_roiPlaneAngle = 40.0f;
    bool m_roiPlaneFilter = true;
    int16_t m_deletedBundleID = -1;
    ProgressDialog* m_progressDialog = nullptr;
    bool m_automaticTracking = true;
    bool m_roiBasedTracking = true;

    std::unique_ptr<TensorProgress> m_progress; // the dialog seen by the tensor field
    TrackerFactory m_trackerFactory;
    const DTI* m_trackerField = nullptr; // the field (and fit) the tracker was made for
    TensorFitter::ALGORITHM m_trackerFit = TensorFitter::NONE;
    std::string m_lastComputationError;
    bool m_lastComputationCancelled = false;
    std::string m_lastTrackingError;
    std::string m_lastTrackingNote;
};
