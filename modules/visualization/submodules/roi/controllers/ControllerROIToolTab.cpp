/*
 * Carries out the tractography panel's region commands on the ROI model and turns the model's
 * events back into work on the views, the panel and the DTI model. A command changes the model
 * first and, where the model hands back an event, passes that event to notify(). Events come in
 * through update(), which refreshes the panel, switches drawing on the 2D views, or runs
 * getPoints() to compute voxels and give the tracking lists to the DTI model. The collaborators
 * are pointers set by the wiring and tested before use, so a partly wired controller does less
 * instead of failing.
 */
#include "modules/visualization/submodules/roi/controllers/ControllerROIToolTab.h"

#include "modules/visualization/submodules/dti/controllers/ToolTractography.h"
#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/roi/controllers/EventHandlersROI.h"
#include "modules/visualization/submodules/roi/drawing/Controller2DViewROI.h"
#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/MainWindow.h"
#include "utilities/SafeFile.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <utility>
#include <vector>

namespace
{
// These are the six events that update() has cases for. A new case there also needs its event in
// this list, or the subscription will not deliver it.
const ModelROISetEvent SUBSCRIBED[] = {ModelROISetEvent::ROI_FEATURE_CHANGED, ModelROISetEvent::ROI_RECORD_ADDED,
                                       ModelROISetEvent::ROIS_LOADED,         ModelROISetEvent::ROI_REMOVED,
                                       ModelROISetEvent::ROI_LAST_REMOVED,    ModelROISetEvent::ROI_MODEL_CHANGED};

// Converts a list element by element to another element type, which turns the model's unsigned ids
// into the int ids the panel works with. The conversion is implicit and does no range check.
template <class T, class U>
std::vector<T> widened(const std::vector<U>& in)
{
    return std::vector<T>(in.begin(), in.end());
}
} // namespace

ControllerROIToolTab::ControllerROIToolTab() : ControllerTool(TOOL_CLASS_NAME) {}

void ControllerROIToolTab::setModelROI(ModelROI* model)
{
    watchModel(this, m_ModelROI, model, SUBSCRIBED);
}

bool ControllerROIToolTab::getFreeDrawControllerState() const
{
    return m_ModelROI != nullptr && m_ModelROI->isEnabled();
}

// Returns -1 without a model. Otherwise newROI() has made the new region the current active one,
// which is how its id is found. Edition is switched on afterwards, and that state makes
// getPoints() pass over the region while its outline is being drawn.
int ControllerROIToolTab::createNewROI(ModelROI::roi_type type, std::string tractName, int tractId)
{
    if (m_ModelROI == nullptr)
        return -1;
    const ModelROISetEvent created = m_ModelROI->newROI(type, std::move(tractName), tractId);
    // Read before any observer is notified, so an observer that selects another region cannot
    // change the id that is activated and returned below.
    const std::uint32_t id = m_ModelROI->getCurrentActiveROIid();
    m_ModelROI->notify(created, this);
    const ModelROISetEvent edition = m_ModelROI->setROIEditionActivated(true);
    m_ModelROI->notify(edition, this);
    m_ModelROI->setROIactivity(true, id);
    return static_cast<int>(id);
}

void ControllerROIToolTab::setNameROI(int id, std::string name)
{
    if (m_ModelROI != nullptr)
        m_ModelROI->setNameROI(static_cast<std::uint32_t>(id), std::move(name));
}

void ControllerROIToolTab::removeROI(int id, bool quiet)
{
    if (m_ModelROI == nullptr)
        return;
    const ModelROISetEvent event = m_ModelROI->removeROI(static_cast<std::uint32_t>(id), quiet);
    m_ModelROI->notify(event, this);
}

void ControllerROIToolTab::setROIactivity(int id, bool active)
{
    if (m_ModelROI != nullptr)
        m_ModelROI->setROIactivity(active, static_cast<std::uint32_t>(id));
}

// The notification carries nullptr, where createNewROI() and removeROI() pass this. When the event
// is ROI_MODEL_CHANGED, update() answers it by running getPoints() on the active regions of the
// edited bundle.
void ControllerROIToolTab::setChangeROI(bool changed)
{
    if (m_ModelROI == nullptr)
        return;
    const ModelROISetEvent event = m_ModelROI->setModelChange(changed);
    m_ModelROI->notify(event, nullptr);
}

void ControllerROIToolTab::setCurrentActiveROI_id(unsigned id)
{
    if (m_ModelROI == nullptr)
        return;
    const ModelROISetEvent event = m_ModelROI->setCurrentActiveROIid(id);
    m_ModelROI->notify(event, this);
    // Redrawn after the notification, so the views include whatever the observers changed in
    // answer to the new selection.
    if (m_Surfaces != nullptr)
    {
        m_Surfaces->update2DRendering();
        m_Surfaces->update3DRendering();
    }
}

int ControllerROIToolTab::getCurrentActiveROI_id() const
{
    return m_ModelROI != nullptr ? static_cast<int>(m_ModelROI->getCurrentActiveROIid()) : -1;
}

// This and the list getters below return an empty list without a model, so a caller can loop over
// the result without a test of its own.
std::vector<int> ControllerROIToolTab::getActiveROIs(short tractId) const
{
    return m_ModelROI != nullptr ? widened<int>(m_ModelROI->getActiveROIs(tractId)) : std::vector<int>();
}

std::vector<std::string> ControllerROIToolTab::getROInameInformation() const
{
    return m_ModelROI != nullptr ? m_ModelROI->getROInameInformation() : std::vector<std::string>();
}

std::vector<int> ControllerROIToolTab::getROIidInformation() const
{
    return m_ModelROI != nullptr ? widened<int>(m_ModelROI->getROIidInformation()) : std::vector<int>();
}

std::vector<int> ControllerROIToolTab::getROItractInformation() const
{
    return m_ModelROI != nullptr ? m_ModelROI->getROItractIdInfo() : std::vector<int>();
}

std::vector<bool> ControllerROIToolTab::getROIActivityInformation() const
{
    return m_ModelROI != nullptr ? m_ModelROI->getROIActivityInformation() : std::vector<bool>();
}

// Follows the order of getROIidInformation(), so entry i of both lists belongs to the same region
// as long as the model does not change between the two calls.
std::vector<int> ControllerROIToolTab::getROITypeInformation() const
{
    std::vector<int> types;
    if (m_ModelROI == nullptr)
        return types;
    for (const std::uint32_t id : m_ModelROI->getROIidInformation())
        types.push_back(static_cast<int>(m_ModelROI->getType(id)));
    return types;
}

// The model is switched first, then the views and their flags, and the observers hear of it last,
// when drawing is already in its new state everywhere. update() repeats the two middle steps on
// ROI_FEATURE_CHANGED, so a switch made directly on the model has the same effect when that event
// arrives.
void ControllerROIToolTab::setFreeDrawROI(bool on)
{
    if (m_ModelROI == nullptr)
        return;
    const ModelROISetEvent event = m_ModelROI->setEnabled(on);
    controllerROIchangePertinence(on);
    setRenderingController(on);
    m_ModelROI->notify(event, this);
}

void ControllerROIToolTab::controllerROIchangePertinence(bool on)
{
    if (m_Surfaces == nullptr)
        return;
    const std::pair<RenderingSurface*, Controller2DViewROI*> views[] = {
        {m_Surfaces->getRenderingSurfaceAxial(), m_Axial},
        {m_Surfaces->getRenderingSurfaceCoronal(), m_Coronal},
        {m_Surfaces->getRenderingSurfaceSagittal(), m_Sagittal}};
    // A view that lacks its surface or its controller is skipped, and the others are still
    // switched.
    for (const auto& [surface, controller] : views)
    {
        if (surface == nullptr || controller == nullptr)
            continue;
        if (on)
            surface->addController(controller);
        else
            surface->removeController(controller);
    }
}

// Hands the flag to each part that takes part in drawing. The event handler needs it as well,
// because it blocks the tabs at ROI_EDITION_ON only while its own flag is set.
void ControllerROIToolTab::setRenderingController(bool on)
{
    if (m_EventHandler != nullptr)
        m_EventHandler->setActivationFreeDrawROI(on);
    for (Controller2DViewROI* controller : {m_Axial, m_Coronal, m_Sagittal})
        if (controller != nullptr)
            controller->setActivationFreeDrawROI(on);
    if (m_3D != nullptr)
        m_3D->setActivationFreeDraw3D(on);
}

// Builds the contents of both files in memory first, so a bundle whose fibers cannot be read fails
// before SafeFile::writeSet() is reached. The reason is left in m_LastError, except without a ROI
// model, where it stays empty.
bool ControllerROIToolTab::saveROI(int tractId, std::string tractName, std::string path)
{
    m_LastError.clear();
    if (m_ModelROI == nullptr)
        return false;
    std::string upper = path;
    // std::toupper needs a value in the range of unsigned char; the parameter type keeps a
    // non-ASCII byte of the path from arriving as a negative number.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The path without its extension, from which the name of the fibers file is made. "a.roi" and
    // "a.Roi" both give "a" and keep their path, because the test ignores case, while "a" gives
    // "a" and the path becomes "a.roi".
    std::string base = path;
    if (upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".ROI") == 0)
        base = path.substr(0, path.size() - 4);
    else
        path += ".roi";

    // The regions and their bundle's fibers belong together: both files are
    // replaced, or neither.
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back(path, m_ModelROI->fileTextV2(tractId, tractName));
    std::string fibersName;
    if (m_ModelDTI != nullptr)
    {
        const ModelDTI::_fiber_tracking_data bundle =
            m_ModelDTI->getFiberBundleDataByID(static_cast<std::uint16_t>(tractId));
        std::string bytes, fiberError;
        // A bundle without fibers skips the call and leaves bytes empty. A successful call with
        // empty bytes is treated the same way, and the ROI file is then saved alone. Non-empty
        // bytes therefore imply that bundle.fibers is set, which the fileNameFor() call below
        // relies on.
        if (bundle.fibers && !bundle.fibers->fibersFile(base, bytes, &fiberError))
        {
            m_LastError = "The ROI file " + path + " was not saved: its fibers cannot be written (" +
                          (fiberError.empty() ? std::string("they could not be read") : fiberError) +
                          "). The files that were there are left as they were.";
            std::cerr << "ControllerROIToolTab::saveROI -->> " << m_LastError << std::endl;
            return false;
        }
        if (!bytes.empty())
        {
            fibersName = bundle.fibers->fileNameFor(base);
            files.emplace_back(fibersName, std::move(bytes));
        }
    }
    std::string reason;
    if (!SafeFile::writeSet(files, reason))
    {
        m_LastError = "The ROI file " + path + (fibersName.empty() ? "" : " and its fibers " + fibersName) +
                      " were not saved: " + reason + ". The files that were there are left as they were.";
        std::cerr << "ControllerROIToolTab::saveROI -->> " << m_LastError << std::endl;
        return false;
    }
    return true;
}

bool ControllerROIToolTab::loadROI(std::vector<std::string> lines)
{
    m_LastError.clear();
    if (m_ModelROI == nullptr)
        return false;
    // The loaded regions get the name and id of the bundle being edited; these defaults stay when
    // there is no DTI model or its edition index is negative.
    std::string name;
    int id = -1;
    if (m_ModelDTI != nullptr)
    {
        const int16_t index = m_ModelDTI->getCurrentFiberBundleEditionIndex();
        if (index >= 0)
        {
            name = m_ModelDTI->getFiberBundleName(index);
            id = m_ModelDTI->getFiberBundleID(index);
        }
    }
    const ModelROISetEvent event = m_ModelROI->load(std::move(lines), name, id);
    m_ModelROI->notify(event, nullptr);
    // The event is the sign of success: anything but ROIS_LOADED counts as a refusal. Observers
    // have been notified in both cases, before a message box can appear.
    if (event != ModelROISetEvent::ROIS_LOADED)
    {
        m_LastError = m_ModelROI->getLastLoadError();
        if (!m_LastError.empty() && m_MainWindow != nullptr)
            m_MainWindow->showMessageBox("ROI File", m_LastError);
        return false;
    }
    return true;
}

// Works in three steps: compute the voxels of the given regions, have the ROI model combine them
// into seed, AND and NOT lists, and hand those to the DTI model. An empty roiIds still goes
// through the last two steps, so the DTI model is also told when no region is active any more.
void ControllerROIToolTab::getPoints(std::vector<int> roiIds)
{
    if (m_ModelROI == nullptr)
        return;
    std::vector<std::uint32_t> computed;
    for (const int id : roiIds)
    {
        const auto roiId = static_cast<std::uint32_t>(id);
        if (m_ModelROI->getROIpoints(roiId).empty())
            continue;
        // Voxels are computed once per region: never from an outline that
        // is still being drawn.
        if (m_ModelROI->getRoiEditionActivated() && roiId == m_ModelROI->getCurrentActiveROIid())
            continue;
        m_ModelROI->computeIndexes(roiId);
        computed.push_back(roiId);
    }
    // These two calls tell the model which regions were computed and which ids to combine, so they
    // must come before the getters that fetch the combined lists.
    m_ModelROI->multipleROIindexesComputed(computed);
    m_ModelROI->setMultipleIndexes(m_ModelROI->getMultipleROIidsVisualization());
    std::vector<int> seeds = m_ModelROI->getIndexes_seed_concatenation();
    std::vector<int> notVoxels = m_ModelROI->getIndexes_not_concatenation();
    std::vector<int> andVoxels = m_ModelROI->getIndexes_and_concatenation();
    std::vector<int> andSizes = m_ModelROI->getNumberFilterAND();
    std::vector<int> notSizes = m_ModelROI->getNumberFilterNOT();
    // Tested this late on purpose of order: without a DTI model, the ROI model's own indexes are
    // still brought up to date.
    if (m_ModelDTI == nullptr)
        return;
    // The DTI model builds the GPU seed and filter buffers.
    if (m_Surfaces != nullptr && m_Surfaces->getRenderingSurface3D() != nullptr)
        m_Surfaces->getRenderingSurface3D()->setRenderingContext();
    m_ModelDTI->setROISeedAndFilters(std::move(seeds), std::move(andVoxels), std::move(andSizes),
                                     std::move(notVoxels), std::move(notSizes));
    m_ModelDTI->notify(nullptr);
}

// When getTool() gives null or a tool of another type, the cast yields null and nothing is
// refreshed.
void ControllerROIToolTab::refreshTool()
{
    if (auto* tool = dynamic_cast<ToolTractography*>(getTool()))
        tool->updateTractography();
}

void ControllerROIToolTab::update(ModelROI* model, ModelROISetEvent event)
{
    switch (event)
    {
    case ModelROISetEvent::ROI_RECORD_ADDED:
    case ModelROISetEvent::ROI_REMOVED:
    case ModelROISetEvent::ROI_LAST_REMOVED:
    case ModelROISetEvent::ROIS_LOADED:
        refreshTool();
        break;
    case ModelROISetEvent::ROI_FEATURE_CHANGED:
    {
        // The event carries no value, so the new state is read from the model that sent it.
        const bool on = model != nullptr && model->isEnabled();
        controllerROIchangePertinence(on);
        setRenderingController(on);
        refreshTool();
        break;
    }
    case ModelROISetEvent::ROI_MODEL_CHANGED:
    {
        if (model == nullptr)
            break;
        // Stays -1 when no bundle is being edited, the same value that loadROI() uses for that
        // case.
        int tract = -1;
        if (m_ModelDTI != nullptr && m_ModelDTI->getCurrentFiberBundleEditionIndex() >= 0)
            tract = m_ModelDTI->getFiberBundleID(m_ModelDTI->getCurrentFiberBundleEditionIndex());
        // No filter is needed here for the region still being drawn, since getPoints() leaves it
        // out itself.
        std::vector<int> ids;
        for (const std::uint32_t id : model->getActiveROIs(tract))
            ids.push_back(static_cast<int>(id));
        getPoints(std::move(ids));
        break;
    }
    default:
        break;
    }
}
