/*
 * Holds the tensor field, the tracking parameters and the list of fiber bundles of one diffusion
 * data set, and records an event for each change that observers must know of. A fit or a field
 * taken over from another model comes first; then a bundle is added and made the edited one, its
 * regions are turned into seeds and filters, and a tracking run stores its fibers in it. New
 * bundles go to the front of the list, so positions shift while IDs stay. Tracking, and whatever
 * releases fibers or the tracker, needs the 3D view's OpenGL context current.
 */
#include "modules/visualization/submodules/dti/models/ModelDTI.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/TensorProgress.h"
#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "modules/visualization/submodules/tractography/FiberTrackerFactory.h"
#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithm.h"
#include "shell/framework/ProgressDialog.h"
#include "shell/framework/ProgressDialogAbortException.h"

#include <GL/glew.h>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

namespace
{
/// The limits a tracking run applied, as its note names them.
struct RunLimits
{
    unsigned minSteps = 0, maxSteps = 0;
    // Length of one tracking step, used to give the step limits in millimetres as well.
    float stepMillimetres = 0.0f;
    float stoppingFA = 0.0f;
    unsigned stoppingAngle = 0;
    float planeAngle = 0.0f;
};

/// Why a run kept no fiber: of its seed points, how many each rule removed,
/// the most frequent first.
std::string noFiberNote(uint64_t pairs, const feln::tracking::DroppedPairs& dropped, const RunLimits& limits)
{
    using feln::tracking::StopRule;
    // Without seed points no rule can have removed anything, so the note names the missing seeds
    // instead of an empty list of rules.
    if (pairs == 0)
        return "No fiber met the criteria: there was no seed point.";
    // With n = 20 and a step of 0.5 mm this gives "20 steps (10.0 mm)".
    auto steps = [&limits](unsigned n) {
        std::ostringstream text;
        text << n << " steps (" << std::fixed << std::setprecision(1) << float(n) * limits.stepMillimetres << " mm)";
        return text.str();
    };
    // FA is written with two decimals, so 0.2 reads "0.20"; the plane angle keeps the stream's
    // default format, so 30 reads "30".
    std::ostringstream fa, plane;
    fa << std::fixed << std::setprecision(2) << limits.stoppingFA;
    plane << limits.planeAngle;
    const std::string shorter = "shorter than the minimum of " + steps(limits.minSteps);
    // Fibers that were too short are counted by the rule that ended them, so the note can say
    // which limit cut them off and not just that they were short.
    const auto& s = dropped.shorter;
    const std::pair<uint64_t, std::string> rules[] = {
        {dropped.planeFilter,
         "stopped at the seed by the ROI plane filter (initial deviation above " + plane.str() + " degrees)"},
        {dropped.notRegion, "entered a NOT region"},
        {s[int(StopRule::FA)], shorter + ", ended by FA below " + fa.str()},
        {s[int(StopRule::Angle)],
         shorter + ", ended by a deflection above " + std::to_string(limits.stoppingAngle) + " degrees"},
        {s[int(StopRule::VolumeFace)], shorter + ", ended at the volume's faces"},
        {s[int(StopRule::StepLimit)] + s[int(StopRule::PlaneFilter)] + s[int(StopRule::NotRegion)], shorter},
        {dropped.longer, "longer than the maximum of " + steps(limits.maxSteps)},
        {dropped.andRegions, "missed an AND region"},
    };
    std::vector<std::pair<uint64_t, std::string>> named;
    for (const auto& rule : rules)
        if (rule.first > 0)
            named.push_back(rule);
    // The stable sort keeps the order of the table for equal counts. With 100 seed points, 30
    // ended at the volume's faces and 70 ended by low FA, the FA entry comes first although both
    // are "shorter than the minimum".
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::ostringstream note;
    note << "No fiber met the criteria: of " << pairs << (pairs == 1 ? " seed point, " : " seed points, ");
    for (size_t i = 0; i < named.size(); ++i)
        note << (i > 0 ? "; " : "") << named[i].first << " " << named[i].second;
    note << ".";
    return note.str();
}

/// The tensor field's view of the application's progress dialog: start()
/// shows the dialog with a task that does nothing, so it returns at once and
/// the field works on the calling thread; a cancel reaches the field as the
/// dialog's ProgressDialogAbortException.
class ProgressDialogReport : public TensorProgress
{
public:
    explicit ProgressDialogReport(ProgressDialog* dialog) : m_dialog(dialog) {}
    void setMinPercentage(int value) override { m_dialog->setMinPercentage(value); }
    void setMaxPercentage(int value) override { m_dialog->setMaxPercentage(value); }
    void setCurrentPercentage(int value) override { m_dialog->setCurrentPercentage(value); }
    void setLabelText(const std::string& text) override { m_dialog->setLabelText(text); }
    void start() override
    {
        m_dialog->setTask([] {});
        m_dialog->start();
    }
    void onProgressUpdate(bool labelChanged) override { m_dialog->onProgressUpdate(labelChanged); }
    void finish() override { m_dialog->finish(); }

private:
    // Not owned: the dialog has to outlive this report.
    ProgressDialog* m_dialog;
};

std::unique_ptr<FiberTrackingAlgorithm> trackerForCurrentContext(const DTI* dti)
{
    // These queries exist from OpenGL 3.0 on. In an older context they are an error that leaves
    // the variables alone, so the factory is then given 0 and 0.
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    std::cout << "OpenGL Version ModelDTI:  " << major << "." << minor << std::endl;
    return createFiberTracker(dti, major, minor);
}

void outOfIndex(const char* operation)
{
    std::cerr << "ModelDTI::" << operation << " -->> fiber_bundle_index out of index!" << std::endl;
}

uint64_t countFibers(const FiberClusterSet& fibers)
{
    // Adds up the fibers of the clusters, because a set can have clusters and still contain no
    // fiber.
    uint64_t count = 0;
    for (unsigned i = 0; i < fibers.size(); ++i)
        count += fibers[i]->getNumFibers();
    return count;
}
} // namespace

ModelDTI::ModelDTI() = default;

// The tracker and the bundles' fibers hold GPU objects: the owner destroys
// the model with the 3D view's context current.
ModelDTI::~ModelDTI() = default;

// Only writes a warning; the calling operation goes on and changes the model all the same.
void ModelDTI::warnIfNotifying(const char* operation) const
{
    if (isNotifying())
        std::cerr << "ModelDTI::" << operation << " -->> A notification is in progress!" << std::endl;
}

void ModelDTI::setProgressBar(ProgressDialog* dialog)
{
    m_progressDialog = dialog;
    m_progress = dialog != nullptr ? std::make_unique<ProgressDialogReport>(dialog) : nullptr;
    // The field holds a plain pointer to the report owned here, so it must be given the new one,
    // or null, whenever the report is replaced.
    if (m_dti)
        m_dti->setProgressBar(m_progress.get());
}

// Returns true when the field holds the fit of the requested algorithm, whether it was made now or
// before. NONE, a failed fit and a cancelled one return false; the last two are told apart by the
// cancelled flag and the error text.
bool ModelDTI::computeDTI(TensorFitter::ALGORITHM code)
{
    warnIfNotifying("computeDTI");
    // The field object is created on first use and then kept, so a later fit with another
    // algorithm works on the same object. ensureTracker() relies on this when it compares the
    // algorithm as well as the address.
    if (!m_dti)
    {
        m_dti = std::make_shared<DTI>();
        m_dti->setProgressBar(m_progress.get());
    }
    if (code == TensorFitter::NONE)
        return false;
    // Asking again for the algorithm already in place costs no new fit and records no event.
    if (code == m_dti->getCurrentTensorEstimationAlgorithm())
        return true;

    // Reset only when a fit is about to run, so the two early returns above leave the outcome of
    // the last run readable.
    m_lastComputationError.clear();
    m_lastComputationCancelled = false;
    bool fitted = false;
    try
    {
        fitted = m_dti->init(m_acquisition, code);
        if (!fitted)
            m_lastComputationError = m_dti->getLastError();
    }
    catch (const ProgressDialogAbortException&)
    {
        // A cancel is not an error: the flag is set and the error text stays empty. m_computed is
        // not touched, so a model that had a field before still counts as computed.
        m_lastComputationCancelled = true;
        std::cout << "ModelDTI::computeDTI -->> Tensor estimation cancelled: the previous field is kept." << std::endl;
        return false;
    }
    if (!fitted)
    {
        // Guarantees a text for each fit that returns false, even when the field gives no reason.
        if (m_lastComputationError.empty())
            m_lastComputationError = "No tensor computed!";
        return false;
    }
    m_computed = true;
    addEvent(ModelDTIEvent::TENSOR_FIELD_COMPUTED);
    return true;
}

void ModelDTI::setDTI(ModelDTI* other)
{
    warnIfNotifying("setDTI");
    if (other == nullptr || !other->m_dti)
        return;
    // The field is shared, not copied: both models refer to the same DTI object, which lives until
    // the last of them lets go of it.
    m_dti = other->m_dti;
    m_computed = true;
    addEvent(ModelDTIEvent::TENSOR_FIELD_COMPUTED);
}

void ModelDTI::setScalarIndexRenderingActivated(bool on)
{
    if (isNotifying())
        std::cerr << "ModelDTI::setCurrentDiffusionVolumeMode -->> A notification is in progress!" << std::endl;
    // Before a field is computed the switch cannot be changed at all, and setting the present
    // value again records no event.
    if (on == m_scalarIndexRendering || !m_computed)
        return;
    m_scalarIndexRendering = on;
    addEvent(ModelDTIEvent::SCALAR_INDEX_RENDERING);
}

void ModelDTI::setCurrentScalarIndexMode(const ScalarIndex& mode)
{
    warnIfNotifying("setCurrentScalarIndexMode");
    // The mode is stored even while the map is off or no field exists. No event is needed then,
    // because the mode is read again when the map is switched on.
    m_scalarIndexMode = mode;
    if (m_scalarIndexRendering && m_computed)
        addEvent(ModelDTIEvent::SCALAR_INDEX_MODE);
}

void ModelDTI::getCurrentTrackingParameters(uint32_t& minLength, uint32_t& maxLength, uint16_t& angle,
                                            float& stoppingFA, float& seedFA, float& wpunct) const
{
    minLength = m_minFiberLength;
    maxLength = m_maxFiberLength;
    angle = m_stoppingAngle;
    stoppingFA = m_stoppingFA;
    seedFA = m_seedFA;
    wpunct = m_wpunct;
}

// Common end of the parameter setters: the change is announced, then a new run follows if
// automatic tracking is on and a bundle is being edited. Otherwise the new value waits for the
// next run and the bundle keeps the parameters of its last one.
void ModelDTI::parameterChanged()
{
    addEvent(ModelDTIEvent::TRACKING_PARAMETERS);
    if (m_automaticTracking && m_editedBundle != -1)
        computeTractography();
}

void ModelDTI::setFiberLengthMin(uint32_t steps)
{
    m_minFiberLength = steps;
    parameterChanged();
}

void ModelDTI::setFiberLengthMax(uint32_t steps)
{
    m_maxFiberLength = steps;
    parameterChanged();
}

void ModelDTI::setStoppingCriterionAngle(uint16_t degrees)
{
    m_stoppingAngle = degrees;
    parameterChanged();
}

void ModelDTI::setStoppingCriterionFA(float fa)
{
    m_stoppingFA = fa;
    parameterChanged();
}

void ModelDTI::setWpunct(float wpunct)
{
    m_wpunct = wpunct;
    parameterChanged();
}

void ModelDTI::setROIPlaneAngle(float degrees)
{
    m_roiPlaneAngle = degrees;
    parameterChanged();
}

void ModelDTI::setActivatedROIPlaneFilter(float on)
{
    // The switch arrives as a float: 0 turns the filter off and any other value, NaN included,
    // turns it on.
    m_roiPlaneFilter = !(on == 0.0f);
    parameterChanged();
}

// Does not use parameterChanged(), because the region seeds depend on this threshold and have to
// be rebuilt before a run can use them.
void ModelDTI::setSeedCreationFA(float fa)
{
    m_seedFA = fa;
    addEvent(ModelDTIEvent::TRACKING_PARAMETERS);
    if (m_editedBundle == -1)
        return;
    // The seeds are made again from the voxels stored with the bundle. setROISeed() takes its list
    // by value, so the bundle's own list can be passed although it is overwritten inside.
    if (!m_bundles[size_t(m_editedBundle)].roiSeedVoxels.empty())
        setROISeed(m_bundles[size_t(m_editedBundle)].roiSeedVoxels);
    if (m_automaticTracking)
        computeTractography();
}

void ModelDTI::getROIPlaneFilterParameters(bool& on, int& angle) const
{
    on = m_roiPlaneFilter;
    // The conversion cuts off the fraction: 22.9 degrees are reported as 22.
    angle = static_cast<int>(m_roiPlaneAngle);
}

void ModelDTI::setROISeedAndFilters(std::vector<int> seedVoxels, std::vector<int> andVoxels,
                                    std::vector<int> andRegionSizes, std::vector<int> notVoxels,
                                    std::vector<int> notRegionSizes)
{
    // Regions belong to the edited bundle, so without one they are dropped and nothing is
    // recorded.
    if (m_editedBundle == -1)
    {
        std::cerr << "ModelDTI::setROISeedAndFilters -->> Attemp to edit an invalid fiber index = " << m_editedBundle
                  << "!" << std::endl;
        return;
    }
    // The seeds and both filters are replaced before any tracking starts, so a run does not mix
    // new seeds with the old regions.
    setROISeed(std::move(seedVoxels));
    setANDFilter(std::move(andVoxels), std::move(andRegionSizes));
    setNOTFilter(std::move(notVoxels), std::move(notRegionSizes));
    if (m_automaticTracking)
    {
        computeTractography();
    }
    else
    {
        // The old fibers stay in place but no longer match the regions, so the bundle is marked
        // until the next successful run.
        m_bundles[size_t(m_editedBundle)].upToDate = false;
        addEvent(ModelDTIEvent::FIBER_BUNDLE_OUTDATED);
    }
}

void ModelDTI::setROISeed(std::vector<int> seedVoxels)
{
    if (!isPosition(m_editedBundle))
        return;
    _fiber_tracking_data& record = m_bundles[size_t(m_editedBundle)];
    // The voxel list is kept next to the seeds made from it, because setSeedCreationFA() needs it
    // to make them again with another threshold.
    record.roiSeedVoxels = seedVoxels;
    if (m_dti && m_computed)
        record.seeds = FiberTrackingSeedCreator().createSeedsFromVoxelIndices(m_dti.get(), m_seedFA,
                                                                              std::move(seedVoxels));
    else
        record.seeds = std::make_shared<FiberTrackingSeedCreator::_seed_buffer>();
    // The seeds must not stay null: runTracking() reads them without a test. An empty buffer
    // stands for "no seeds".
    if (!record.seeds)
        record.seeds = std::make_shared<FiberTrackingSeedCreator::_seed_buffer>();
}

namespace
{
// Builds a region filter and returns an empty buffer instead of null, since runTracking()
// dereferences both filters. A missing acquisition is reported only when there were voxels to
// filter, so clearing the regions stays silent.
std::shared_ptr<FiberTrackingFilterCreator::_filter_buffer> filterOf(felnDiffAcquisition* acquisition,
                                                                     std::vector<int> voxels,
                                                                     std::vector<int> regionSizes)
{
    std::shared_ptr<FiberTrackingFilterCreator::_filter_buffer> buffer;
    if (acquisition != nullptr)
        buffer = FiberTrackingFilterCreator().createFilterFromVoxelIndices(*acquisition, std::move(voxels),
                                                                           std::move(regionSizes));
    else if (!voxels.empty())
        std::cerr << "ModelDTI::setROISeedAndFilters -->> No acquisition: the region filter stays empty!" << std::endl;
    return buffer ? buffer : std::make_shared<FiberTrackingFilterCreator::_filter_buffer>();
}
} // namespace

void ModelDTI::setANDFilter(std::vector<int> voxels, std::vector<int> regionSizes)
{
    if (isPosition(m_editedBundle))
        m_bundles[size_t(m_editedBundle)].andFilter = filterOf(m_acquisition, std::move(voxels), std::move(regionSizes));
}

void ModelDTI::setNOTFilter(std::vector<int> voxels, std::vector<int> regionSizes)
{
    if (isPosition(m_editedBundle))
        m_bundles[size_t(m_editedBundle)].notFilter = filterOf(m_acquisition, std::move(voxels), std::move(regionSizes));
}

void ModelDTI::computeTractography()
{
    // The choice is made at each run, so automatic tracking after a parameter change follows the
    // current mode.
    if (m_roiBasedTracking)
        computeTractographyFromROIs();
    else
        computeGlobalTractography();
}

void ModelDTI::computeTractographyFromROIs()
{
    runTracking(true);
}

void ModelDTI::computeGlobalTractography()
{
    runTracking(false);
}

void ModelDTI::setTrackerFactory(TrackerFactory factory)
{
    m_trackerFactory = std::move(factory);
    // The present tracker came from the earlier factory; dropping it makes the next run build one
    // with the new factory.
    m_tracker.reset();
    m_trackerField = nullptr;
}

void ModelDTI::releaseGPUObjects()
{
    m_tracker.reset();
    m_trackerField = nullptr;
    // Only the fibers go; the bundles keep their names, regions and parameters, but count as not
    // reconstructed until they are tracked again. Fibers that someone else still holds live on
    // until that reference goes too.
    for (_fiber_tracking_data& record : m_bundles)
        record.fibers.reset();
}

bool ModelDTI::ensureTracker()
{
    // A tracker holds the tensor textures of the field it was made for: a
    // new fit or a field taken over needs a new one.
    const TensorFitter::ALGORITHM fit = m_dti->getCurrentTensorEstimationAlgorithm();
    // Both tests are needed: taking over another model's field changes the address, whereas a new
    // fit on the same object changes only the algorithm.
    if (m_tracker && (m_trackerField != m_dti.get() || m_trackerFit != fit))
        m_tracker.reset();
    if (m_tracker)
        return true;
    std::unique_ptr<FiberTrackingAlgorithm> tracker =
        m_trackerFactory ? m_trackerFactory(m_dti.get()) : trackerForCurrentContext(m_dti.get());
    if (!tracker)
    {
        m_lastTrackingError = "No fiber tracker for this OpenGL context!";
        std::cerr << "ModelDTI::computeTractography -->> " << m_lastTrackingError << std::endl;
        return false;
    }
    // The tracker is still local here, so a failed initialisation destroys it and leaves m_tracker
    // empty; the next run then tries again from the start.
    if (!tracker->initialize())
    {
        m_lastTrackingError = tracker->getLastError();
        std::cerr << "ModelDTI::computeTractography -->> " << m_lastTrackingError << std::endl;
        return false;
    }
    m_tracker = std::move(tracker);
    // Recorded together with the tracker, because the test at the top compares against this pair
    // on the next run.
    m_trackerField = m_dti.get();
    m_trackerFit = fit;
    return true;
}

// Tracks for the edited bundle in a fixed order: tracker, seeds, region filters, parameters, run,
// and last the bundle's record. A failure before the run leaves the bundle's fibers as they were,
// and the reason stays in m_lastTrackingError.
void ModelDTI::runTracking(bool fromRegions)
{
    if (isNotifying())
        std::cerr << "ModelDTI::computeTractography -->> A notification is in progress!" << std::endl;
    if (m_editedBundle == -1)
    {
        std::cerr << "ModelDTI::computeTractography -->> Fiber Bundle not selected for edition!" << std::endl;
        return;
    }
    // Error and note describe one run, so both are cleared before the first step that can set
    // them.
    m_lastTrackingError.clear();
    m_lastTrackingNote.clear();
    if (!m_dti || !m_computed)
    {
        m_lastTrackingError = "No tensor field: estimate the tensors first!";
        std::cerr << "ModelDTI::computeTractography -->> " << m_lastTrackingError << std::endl;
        return;
    }
    if (!ensureTracker())
        return;

    _fiber_tracking_data& record = m_bundles[size_t(m_editedBundle)];
    // Declared outside the branch because the tracker receives a plain pointer to the seeds: the
    // buffer has to live until startFiberTracking() has returned. Region seeds are kept alive by
    // the bundle.
    FiberTrackingSeedCreator::_seed_buffer wholeBrain;
    if (fromRegions)
    {
        m_tracker->setSeeds(record.seeds->seeds.get(), record.seeds->numSeeds);
    }
    else
    {
        wholeBrain = FiberTrackingSeedCreator().createSeedsFromWholeBrain(m_dti.get(), m_seedFA);
        m_tracker->setSeeds(wholeBrain.seeds.get(), wholeBrain.numSeeds);
    }
    // The filters apply to both kinds of run, so a whole-brain run also respects the bundle's AND
    // and NOT regions. The tracker takes the NOT arguments first.
    const FiberTrackingFilterCreator::_filter_buffer& notFilter = *record.notFilter;
    const FiberTrackingFilterCreator::_filter_buffer& andFilter = *record.andFilter;
    if (!m_tracker->setFilterOnTexture(notFilter.voxels.data(), notFilter.numVoxels, notFilter.regionSizes.data(),
                                       notFilter.numRegions, andFilter.voxels.data(), andFilter.numVoxels,
                                       andFilter.regionSizes.data(), andFilter.numRegions))
    {
        // Tracking without the regions would show fibers they exclude: the
        // bundle keeps its fibers and is marked as not up to date.
        m_lastTrackingError = m_tracker->getLastError();
        std::cerr << "ModelDTI::computeTractography -->> " << m_lastTrackingError << std::endl;
        record.upToDate = false;
        addEvent(ModelDTIEvent::FIBER_BUNDLE_OUTDATED);
        return;
    }
    m_tracker->setMinSteps(m_minFiberLength);
    m_tracker->setMaxSteps(m_maxFiberLength);
    m_tracker->setStoppingCriterionFA(m_stoppingFA);
    m_tracker->setStoppingCriterionAngle(static_cast<float>(m_stoppingAngle));
    m_tracker->setWpunct(m_wpunct);
    m_tracker->setROIPlaneAngle(m_roiPlaneAngle);
    m_tracker->setActivatedROIPlaneFilter(m_roiPlaneFilter);

    std::shared_ptr<FiberClusterSet> fibers = m_tracker->startFiberTracking();
    // The bundle gets an empty set rather than null, so it counts as reconstructed even when the
    // run kept nothing.
    if (!fibers)
        fibers = std::make_shared<FiberClusterSet>();
    // An error reported here does not end the run: whatever fibers came back are still stored, and
    // the text tells the user why they may be missing.
    m_lastTrackingError = m_tracker->getLastError();
    fibers->setOutputFileOrientation(FiberClusterSet::RAS);
    if (m_lastTrackingError.empty() && countFibers(*fibers) == 0)
    {
        // Nothing appears in the views: say which rule removed the fibers,
        // so that an unsuited setting is not taken for a silent failure.
        RunLimits limits;
        limits.minSteps = m_minFiberLength;
        limits.maxSteps = m_maxFiberLength;
        limits.stepMillimetres = m_tracker->getFiberStepMillimetres();
        limits.stoppingFA = m_stoppingFA;
        limits.stoppingAngle = m_stoppingAngle;
        limits.planeAngle = m_roiPlaneAngle;
        m_lastTrackingNote = noFiberNote(m_tracker->getNumTracedPairs(), m_tracker->getDroppedPairs(), limits);
        std::cout << "ModelDTI::computeTractography -->> " << m_lastTrackingNote << std::endl;
    }

    // The previous fibers are let go at this point, which may free GPU buffers. The parameters are
    // stored with the new fibers, so choosing this bundle later brings back the values that
    // produced them.
    record.fibers = std::move(fibers);
    record.minFiberLength = m_minFiberLength;
    record.maxFiberLength = m_maxFiberLength;
    record.stoppingAngle = m_stoppingAngle;
    record.stoppingFA = m_stoppingFA;
    record.seedFA = m_seedFA;
    record.wpunct = m_wpunct;
    // addFiberBundle() leaves a new bundle hidden; a run is what makes it visible.
    record.visible = true;
    record.upToDate = true;
    addEvent(ModelDTIEvent::FIBER_BUNDLE_TRACKED);
}

void ModelDTI::addFiberBundle(bool visible, std::string name, bool makeCurrent)
{
    warnIfNotifying("addFiberBundle");
    _fiber_tracking_data record;
    // IDs come from a counter that does not go back, so the ID of a deleted bundle is not given
    // out again by this method.
    record.ID = static_cast<int16_t>(m_nextBundleID++);
    record.visible = visible;
    record.name = std::move(name);
    // The bundle starts with the parameters now in force, so making it the edited one below needs
    // no copying back.
    getCurrentTrackingParameters(record.minFiberLength, record.maxFiberLength, record.stoppingAngle,
                                 record.stoppingFA, record.seedFA, record.wpunct);
    m_bundles.insert(m_bundles.begin(), std::move(record));
    // The bundle edited before stays the edited one: it moved one place down.
    if (m_editedBundle != -1)
        ++m_editedBundle;

    // Hides the whole list, the new bundle included. The flags are looked at first, so the
    // visibility event is recorded only if something was marked visible.
    bool anyVisible = false;
    for (_fiber_tracking_data& bundle : m_bundles)
    {
        anyVisible = anyVisible || bundle.visible;
        bundle.visible = false;
    }
    addEvent(ModelDTIEvent::FIBER_BUNDLE_ADDED);
    if (anyVisible)
        addEvent(ModelDTIEvent::FIBER_BUNDLE_VISIBILITY);
    if (makeCurrent)
    {
        m_editedBundle = 0;
        addEvent(ModelDTIEvent::FIBER_BUNDLE_EDITION_INDEX);
    }
}

// Inserts a finished record, for instance one with fibers, and unlike addFiberBundle() leaves the
// visibility of the other bundles alone.
void ModelDTI::addFiberBundleData(_fiber_tracking_data record)
{
    warnIfNotifying("addFiberBundleData");
    // Keeps the counter above any ID brought in: with a next ID of 3, a record with ID 7 moves it
    // to 8, so later bundles do not repeat it.
    if (record.ID >= int(m_nextBundleID))
        m_nextBundleID = static_cast<uint16_t>(record.ID + 1);
    // Missing buffers are replaced by empty ones, since the tracking run dereferences all three.
    if (!record.seeds)
        record.seeds = std::make_shared<FiberTrackingSeedCreator::_seed_buffer>();
    if (!record.andFilter)
        record.andFilter = std::make_shared<FiberTrackingFilterCreator::_filter_buffer>();
    if (!record.notFilter)
        record.notFilter = std::make_shared<FiberTrackingFilterCreator::_filter_buffer>();
    // Read before the record is moved into the list; its contents should not be relied on
    // afterwards.
    const bool visible = record.visible;
    m_bundles.insert(m_bundles.begin(), std::move(record));
    if (m_editedBundle != -1)
        ++m_editedBundle;
    addEvent(ModelDTIEvent::FIBER_BUNDLE_ADDED);
    if (visible)
        addEvent(ModelDTIEvent::FIBER_BUNDLE_VISIBILITY);
}

void ModelDTI::deleteFiberBundleByIndex(int16_t position)
{
    warnIfNotifying("deleteFiberBundleByIndex");
    if (!isPosition(position))
    {
        std::cerr << "ModelDTI::deleteFiberBundle -->> fiber_bundle_index out of index!" << std::endl;
        return;
    }
    // Saved before the erase, because afterwards the position belongs to another bundle or to none
    // and observers could not find out which one went.
    m_deletedBundleID = m_bundles[size_t(position)].ID;
    m_bundles.erase(m_bundles.begin() + position);
    // Keeps the edited position on the same bundle. If position 1 is deleted, an edited 1 becomes
    // -1 (none), a 2 becomes 1, and a 0 stays.
    if (m_editedBundle == position)
        m_editedBundle = -1;
    else if (m_editedBundle > position)
        --m_editedBundle;
    addEvent(ModelDTIEvent::FIBER_BUNDLE_DELETED);
}

void ModelDTI::deleteFiberBundleByID(int16_t id)
{
    warnIfNotifying("deleteFiberBundleByID");
    for (size_t i = 0; i < m_bundles.size(); ++i)
    {
        if (m_bundles[i].ID == id)
        {
            // Deleting changes the list being walked, so the method returns straight after it.
            deleteFiberBundleByIndex(static_cast<int16_t>(i));
            return;
        }
    }
    std::cerr << "ModelDTI::deleteFiberBundle -->> fiber_bundle_id not found!" << std::endl;
}

int16_t ModelDTI::getFiberBundleID(int16_t position) const
{
    if (!isPosition(position))
    {
        outOfIndex("getFiberBundleID");
        return -1;
    }
    return m_bundles[size_t(position)].ID;
}

std::string ModelDTI::getFiberBundleName(int16_t position) const
{
    if (!isPosition(position))
    {
        outOfIndex("getFiberBundleName");
        return std::string();
    }
    return m_bundles[size_t(position)].name;
}

void ModelDTI::setFiberBundleName(int16_t position, std::string name)
{
    warnIfNotifying("setFiberBundleName");
    if (!isPosition(position))
    {
        outOfIndex("setFiberBundleName");
        return;
    }
    m_bundles[size_t(position)].name = std::move(name);
    addEvent(ModelDTIEvent::FIBER_BUNDLE_NAME);
}

bool ModelDTI::isFiberBundleVisible(int16_t position) const
{
    if (!isPosition(position))
    {
        outOfIndex("isFiberBundleVisible");
        return false;
    }
    return m_bundles[size_t(position)].visible;
}

void ModelDTI::setFiberBundleVisible(int16_t position, bool visible)
{
    warnIfNotifying("setFiberBundleVisible");
    if (!isPosition(position))
    {
        outOfIndex("setFiberBundleVisible");
        return;
    }
    _fiber_tracking_data& record = m_bundles[size_t(position)];
    // Setting the present value again records no event and, more importantly, does not end the
    // editing below.
    if (record.visible == visible)
        return;
    record.visible = visible;
    addEvent(ModelDTIEvent::FIBER_BUNDLE_VISIBILITY);
    // Showing a bundle by hand while there are several leaves no single one to edit, so the
    // selection is cleared. Hiding a bundle, or showing the only one, keeps it.
    if (visible && m_bundles.size() > 1)
    {
        m_editedBundle = -1;
        addEvent(ModelDTIEvent::FIBER_BUNDLE_EDITION_INDEX);
    }
}

bool ModelDTI::isFiberBundleReconstructed(int16_t position) const
{
    if (!isPosition(position))
    {
        outOfIndex("isFiberBundleReconstructed");
        return false;
    }
    // An empty set also counts: the question is whether a run has stored a result, not whether it
    // found fibers.
    return m_bundles[size_t(position)].fibers != nullptr;
}

bool ModelDTI::isFiberBundleUpdated(uint16_t position) const
{
    if (!isPosition(position))
    {
        std::cerr << "ModelDTI::isFiberBundleUpdated -->> Index out of range!" << std::endl;
        // An invalid position is reported as up to date, so the caller does not mark it as needing
        // a new run.
        return true;
    }
    return m_bundles[position].upToDate;
}

void ModelDTI::getFiberBundleTrackingParameters(int16_t position, uint32_t& minLength, uint32_t& maxLength,
                                                uint16_t& angle, float& stoppingFA, float& seedFA,
                                                float& wpunct) const
{
    if (!isPosition(position))
    {
        std::cerr << "ModelDTI::getFiberTrackingData -->> fiber_bundle_index out of index!" << std::endl;
        // The outputs are filled in any case, here with the model's current parameters, so the
        // caller does not read unset variables.
        getCurrentTrackingParameters(minLength, maxLength, angle, stoppingFA, seedFA, wpunct);
        return;
    }
    const _fiber_tracking_data& record = m_bundles[size_t(position)];
    minLength = record.minFiberLength;
    maxLength = record.maxFiberLength;
    angle = record.stoppingAngle;
    stoppingFA = record.stoppingFA;
    seedFA = record.seedFA;
    wpunct = record.wpunct;
}

void ModelDTI::setCurrentFiberBundleEditionIndex(int16_t position)
{
    warnIfNotifying("setCurrentFiberBundleEditionIndex");
    // -1 is a valid argument and means that no bundle is edited. Other positions outside the list
    // also clear the selection, but with a warning.
    if (position < -1 || position >= int(m_bundles.size()))
    {
        std::cerr << "ModelDTI::setCurrentFiberBundleEditionIndex -->> Index out of range!" << std::endl;
        m_editedBundle = -1;
        addEvent(ModelDTIEvent::FIBER_BUNDLE_EDITION_INDEX);
        return;
    }
    if (position == m_editedBundle)
        return;
    // Selecting shows the chosen bundle alone, and only if it has fibers. With position -1 no
    // index matches, so the whole list is hidden.
    for (size_t i = 0; i < m_bundles.size(); ++i)
        m_bundles[i].visible = int(i) == position && m_bundles[i].fibers != nullptr;
    m_editedBundle = position;
    if (position >= 0)
    {
        const _fiber_tracking_data& record = m_bundles[size_t(position)];
        // The fields are assigned directly instead of through the setters, which would start a
        // tracking run per value when automatic tracking is on.
        m_minFiberLength = record.minFiberLength;
        m_maxFiberLength = record.maxFiberLength;
        m_stoppingAngle = record.stoppingAngle;
        m_stoppingFA = record.stoppingFA;
        m_seedFA = record.seedFA;
        m_wpunct = record.wpunct;
    }
    // Recorded even when the values happen to be equal, once positions and parameters are both
    // final, so observers read a consistent state.
    addEvent(ModelDTIEvent::TRACKING_PARAMETERS);
    addEvent(ModelDTIEvent::FIBER_BUNDLE_VISIBILITY);
    addEvent(ModelDTIEvent::FIBER_BUNDLE_EDITION_INDEX);
}

void ModelDTI::setCurrentFiberBundleData(_fiber_tracking_data record)
{
    warnIfNotifying("setCurrentFiberBundleData");
    if (!isPosition(m_editedBundle))
    {
        std::cerr << "ModelDTI::setCurrentFiberBundleData -->> index out of range!" << std::endl;
        return;
    }
    if (!record.seeds)
        record.seeds = std::make_shared<FiberTrackingSeedCreator::_seed_buffer>();
    if (!record.andFilter)
        record.andFilter = std::make_shared<FiberTrackingFilterCreator::_filter_buffer>();
    if (!record.notFilter)
        record.notFilter = std::make_shared<FiberTrackingFilterCreator::_filter_buffer>();
    // Replaces the whole record, ID and name included, so the caller has to fill those in. The
    // tracked event follows because the fibers may be different ones.
    m_bundles[size_t(m_editedBundle)] = std::move(record);
    addEvent(ModelDTIEvent::FIBER_BUNDLE_TRACKED);
}

ModelDTI::_fiber_tracking_data ModelDTI::getFiberBundleData(uint16_t position) const
{
    if (!isPosition(position))
    {
        std::cerr << "ModelDTI::getFiberBundleData -->> index out of range! fiber_bundle_index = " << position
                  << std::endl;
        return _fiber_tracking_data();
    }
    // Returns a copy of the record, but the fibers in it are held by a shared pointer, so the copy
    // refers to the same set and keeps it alive.
    return m_bundles[position];
}

ModelDTI::_fiber_tracking_data ModelDTI::getFiberBundleDataByID(uint16_t id) const
{
    // The unsigned argument is compared as int, so a value such as 65535 does not match an ID of
    // -1.
    for (const _fiber_tracking_data& record : m_bundles)
        if (record.ID == int(id))
            return record;
    std::cerr << "ModelDTI::getFiberBundleDataByID -->> ID " << id << " not found!" << std::endl;
    return _fiber_tracking_data();
}

std::shared_ptr<FiberClusterSet> ModelDTI::getFiberBundleSet(int16_t position) const
{
    if (!isPosition(position))
    {
        std::cerr << "ModelDTI::getFiberBundle -->> fiber_bundle_index out of index!" << std::endl;
        return nullptr;
    }
    // Null has two meanings here: an invalid position, or a bundle that has no fibers yet.
    return m_bundles[size_t(position)].fibers;
}

std::vector<std::shared_ptr<FiberClusterSet>> ModelDTI::getVisibleFiberBundles() const
{
    std::vector<std::shared_ptr<FiberClusterSet>> visible;
    // A bundle can be marked visible before it has been tracked, so an entry of the result may be
    // null.
    for (const _fiber_tracking_data& record : m_bundles)
        if (record.visible)
            visible.push_back(record.fibers);
    return visible;
}

std::vector<std::pair<int16_t, bool>> ModelDTI::getFiberBundlesVisibility() const
{
    std::vector<std::pair<int16_t, bool>> visibility;
    // The pairs hold positions, not IDs, and lose their meaning once a bundle is added or deleted.
    for (size_t i = 0; i < m_bundles.size(); ++i)
        visibility.emplace_back(static_cast<int16_t>(i), m_bundles[i].visible);
    return visibility;
}
