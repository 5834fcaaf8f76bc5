/*
 * Keeps the state of a curvilinear reformatting: the scalp mesh, the stack of layers displaced
 * from it, the selected layer and the temporal points. The const prepare methods compute into
 * results of their own and the model takes these over in a separate step, so a computation that
 * throws leaves the model as it was. A mesh has to be present before a crop is computed, and
 * selecting a layer then rebuilds the OBJ text from the stored stack. Many of the changing methods
 * return an event telling the caller what to refresh.
 */
#include "modules/visualization/submodules/CR/model/ModelCR.h"

#include "acquisitions/model/felnAcquisition.h"

#include <algorithm>
#include <cmath>
#include <iostream>

ModelCR::ModelCR() = default;
ModelCR::~ModelCR() = default;

void ModelCR::setPhyScale(const float* halfVoxel)
{
    std::copy(halfVoxel, halfVoxel + 3, m_phyScale);
}

void ModelCR::setDIM(const unsigned short* dimensions)
{
    std::copy(dimensions, dimensions + 3, m_dim);
}

// Reads four values, one more than the other scale setters, so the caller's array must hold at
// least four.
void ModelCR::setScaleFactor(const float* factors)
{
    std::copy(factors, factors + 4, m_scaleFactor);
}

// A null mesh is accepted and clears the created flag; the event is MESH either way.
ModelCREvent ModelCR::setMesh(std::shared_ptr<felnHalfMesh> mesh)
{
    m_mesh = std::move(mesh);
    m_meshCreated = m_mesh != nullptr;
    return ModelCREvent::MESH;
}

std::shared_ptr<felnHalfMesh> ModelCR::prepareSemiCRMesh(int threshold, CoreCR::Progress progress) const
{
    CoreCR core;
    core.setProgress(std::move(progress));
    return core.scalp_mesh(m_acq, m_slice, threshold);
}

ModelCREvent ModelCR::createSemiCRMesh(int threshold, CoreCR::Progress progress)
{
    // The new mesh is finished in a local first; if the computation throws, the previous mesh and
    // its flag survive.
    std::shared_ptr<felnHalfMesh> mesh = prepareSemiCRMesh(threshold, std::move(progress));
    m_mesh = std::move(mesh);
    m_meshCreated = true;
    return ModelCREvent::MESH;
}

// Drops only this model's share of the mesh, which lives on while another owner holds it. The
// layers stay until deleteCrop.
ModelCREvent ModelCR::deleteMesh()
{
    if (!m_mesh)
        return ModelCREvent::NOTHING;
    m_mesh.reset();
    m_meshCreated = false;
    return ModelCREvent::MESH;
}

ModelCREvent ModelCR::setSlice(int slice)
{
    m_slice = slice;
    return ModelCREvent::SLICE;
}

void ModelCR::getAxialSlidelInterval(int& minimum, int& maximum) const
{
    minimum = 0;
    maximum = m_dim[2];
}

// Common frame of both crop paths. The compute callback gets a fresh core, a clone of the mesh and
// empty slots, and returns the number of layers; its last argument is a reference, so it can
// replace the depth step that starts out as the model's own.
template <typename Compute>
ModelCR::CropResult ModelCR::computeLayers(CoreCR::Progress progress, Compute compute) const
{
    // The check must precede clone(), which needs a mesh to read from.
    if (!m_mesh)
        throw CRError("There is no scalp surface to compute the layers from.");
    CropResult result;
    // The clone keeps the ids of the original, which lets commitCrop carry the changed state back
    // record by record.
    result.mesh = m_mesh->clone();
    result.layers = std::make_unique<CRLayerSlots>();
    result.loops = std::make_unique<CRLayerSlots>();
    result.depthStep = m_depthStep;
    CoreCR core;
    core.setProgress(std::move(progress));
    result.count = compute(core, *result.mesh, *result.layers, *result.loops, result.depthStep);
    // Thickness and depths are read from the core after compute has run, because they belong to
    // that run.
    result.thickness = core.getThickness();
    result.layerDepths = core.getLayerDepths();
    return result;
}

ModelCR::CropResult ModelCR::prepareSemiAutomaticCrop(int thickness, CoreCR::Progress progress) const
{
    return computeLayers(std::move(progress), [&](CoreCR& core, felnHalfMesh& mesh, CRLayerSlots& layers,
                                                  CRLayerSlots& loops, float& step) {
        return core.cropSemiAutomaticCovered(m_acq, mesh, m_skipMeasuring, thickness, layers, loops, step);
    });
}

ModelCR::CropResult ModelCR::prepareTemporalCrop(int thickness, CoreCR::Progress progress) const
{
    std::cout << "m_rightTemporalPoint " << m_rightTemporalPoint[0] << " " << m_rightTemporalPoint[1] << " "
              << m_rightTemporalPoint[2] << std::endl;
    std::cout << "m_leftTemporalPoint " << m_leftTemporalPoint[0] << " " << m_leftTemporalPoint[1] << " "
              << m_leftTemporalPoint[2] << std::endl;
    return computeLayers(std::move(progress), [&](CoreCR& core, felnHalfMesh& mesh, CRLayerSlots& layers,
                                                  CRLayerSlots& loops, float& step) {
        return core.cropSemiAutomaticUncovered(m_acq, mesh, m_skipMeasuring, thickness, layers, loops, step,
                                               m_rightTemporalPoint, m_leftTemporalPoint);
    });
}

// Takes the result by value and swaps its vectors in, so no layer is copied and the old stack is
// released together with the result on return.
ModelCREvent ModelCR::commitCrop(CropResult result, bool covered)
{
    // A computation always starts from empty slots, so an earlier stack that
    // was not deleted is replaced, not extended.
    for (int k = 0; k < kSlots; ++k)
    {
        // Takes the place of a missing slot array, so that the swap empties the model's slot
        // instead of leaving an old layer in it.
        std::vector<float> none;
        m_meshDisplaced[k].swap(result.layers ? (*result.layers)[k] : none);
        // After a swap with none, the old layer sits in it; without this clear the next swap would
        // move that layer into the boundary slot.
        none.clear();
        m_meshBoundary[k].swap(result.loops ? (*result.loops)[k] : none);
    }
    // Updates the existing mesh object instead of replacing it, so other holders of the shared
    // pointer see the new geometry and active flags. This relies on the computation having changed
    // no topology in the clone.
    if (m_mesh && result.mesh)
        m_mesh->copyStateFrom(*result.mesh);
    m_maxSliceDepth = result.count;
    m_depthStep = result.depthStep;
    m_thickness = result.thickness;
    m_layerDepths = std::move(result.layerDepths);
    // An empty vector is the signal for getLayerDepth and setCropDistance to fall back on evenly
    // spaced layers.
    if (static_cast<int>(m_layerDepths.size()) != m_maxSliceDepth)
        m_layerDepths.clear(); // not one depth per layer: not measured
    m_cropComputed = true;
    // Only the covered path rebuilds the two OBJ texts here; after a temporal crop they stay as
    // they were until a loader method runs.
    if (covered)
    {
        setScalpLoaderMesh();
        setCRLoaderMesh(m_slideDepth);
    }
    return ModelCREvent::CROP;
}

ModelCREvent ModelCR::computeSemiAutomaticCrop(int thickness, CoreCR::Progress progress)
{
    // The preparation completes before commitCrop is entered, so an exception from it reaches the
    // caller with the model unchanged.
    return commitCrop(prepareSemiAutomaticCrop(thickness, std::move(progress)), true);
}

ModelCREvent ModelCR::computeTemporalCrop(int thickness, CoreCR::Progress progress)
{
    return commitCrop(prepareTemporalCrop(thickness, std::move(progress)), false);
}

ModelCREvent ModelCR::deleteCrop()
{
    if (m_maxSliceDepth <= 0)
        return ModelCREvent::NOTHING;
    // Bounded by the slot count as well, since the layer count comes from the computation and is
    // not limited when it is stored.
    for (int k = 0; k < m_maxSliceDepth && k < kSlots; ++k)
    {
        m_meshDisplaced[k].clear();
        m_meshBoundary[k].clear();
    }
    // The next computation starts from this member, so the step of the deleted stack must not
    // carry over.
    m_depthStep = 1.0f;
    m_maxSliceDepth = 0;
    m_layerDepths.clear();
    m_cropComputed = false;
    return ModelCREvent::CROP;
}

ModelCREvent ModelCR::setSlideDepth(int layer)
{
    // Limits the layer to the slots, not to the computed layers: -3 becomes 0, while a layer past
    // the stack stays selected.
    m_slideDepth = std::clamp(layer, 0, kSlots - 1);
    setCRLoaderMesh(m_slideDepth);
    return ModelCREvent::SLIDE_DEPTH;
}

float ModelCR::getCropDistance() const
{
    return getLayerDepth(m_slideDepth);
}

float ModelCR::getLayerDepth(int layer) const
{
    if (layer <= 0)
        return 0.0f;
    // The layers' own depths below the surface: layer 1 does not lie at the
    // thickness, it lies one step deeper than 5 mm (7 mm on the temporal
    // path) outside the surface that phase I left in the dark band under
    // the scalp.
    if (layer < static_cast<int>(m_layerDepths.size()))
        return m_layerDepths[static_cast<std::size_t>(layer)];
    // Without a measured depth, layer 1 lies at the thickness and each further one a step deeper:
    // thickness 12 and step 1 put layer 4 at 15.
    return static_cast<float>(layer - 1) * m_depthStep + static_cast<float>(m_thickness);
}

// Turns a distance back into a layer, the counterpart of getLayerDepth, and selects it. Measured
// depths are searched; otherwise the even spacing is inverted.
ModelCREvent ModelCR::setCropDistance(float x)
{
    if (!m_layerDepths.empty() && m_maxSliceDepth > 1)
    {
        // The layer whose depth lies nearest, the first of equals; layer 0
        // (nothing peeled) only for a distance above the surface.
        int k = 0;
        if (x >= 0.0f)
        {
            k = 1;
            // The strict comparison keeps the earlier layer on a tie: with layers 1 and 2 at
            // depths 6 and 7, a distance of 6.5 selects layer 1.
            for (int layer = 2; layer < m_maxSliceDepth; ++layer)
                if (std::fabs(getLayerDepth(layer) - x) < std::fabs(getLayerDepth(k) - x))
                    k = layer;
        }
        m_slideDepth = k;
        setCRLoaderMesh(k);
        return ModelCREvent::SLIDE_DEPTH;
    }
    const float t = static_cast<float>(m_thickness);
    const float s = m_depthStep;
    int k = 0;
    // The order of the tests matters when the thickness is under four steps: the band just below
    // the thickness then overlaps the one just above zero, and layer 0 wins.
    if (x < 0.0f)
        k = 0;
    else if (x < t && x > t - 2.0f * s)
        k = 0;
    else if (x > 0.0f && x < 2.0f * s)
        k = 1;
    else
    {
        // Inverts the formula of getLayerDepth: thickness 12, step 1 and distance 15 give 3 + 1 =
        // 4.
        k = static_cast<int>(std::round((x - t) / s + 1.0f));
        // The upper limit comes first: with no layers it yields -1, which the lower limit then
        // raises to 0.
        if (k >= m_maxSliceDepth)
            k = m_maxSliceDepth - 1;
        if (k < 0)
            k = 0;
    }
    m_slideDepth = k;
    setCRLoaderMesh(k);
    return ModelCREvent::SLIDE_DEPTH;
}

void ModelCR::setScalpLoaderMesh()
{
    m_scalpObj = CoreCR::saveDisplaceMeshToObjString("scalp", m_meshDisplaced, 0, true);
}

void ModelCR::setCRLoaderMesh(int layer)
{
    m_crObj = CoreCR::saveDisplaceMeshToObjString("cr", m_meshDisplaced, layer, false);
}

// Only stores the point; it takes effect at the next temporal crop, which reads both points when
// it runs.
ModelCREvent ModelCR::setRightTemporalPoint(const float* point)
{
    std::copy(point, point + 3, m_rightTemporalPoint);
    return ModelCREvent::TEMPORAL_POINT;
}

ModelCREvent ModelCR::setLeftTemporalPoint(const float* point)
{
    std::copy(point, point + 3, m_leftTemporalPoint);
    return ModelCREvent::TEMPORAL_POINT;
}

void ModelCR::getRightTemporalPoint(float* point) const
{
    std::copy(m_rightTemporalPoint, m_rightTemporalPoint + 3, point);
}

void ModelCR::getLeftTemporalPoint(float* point) const
{
    std::copy(m_leftTemporalPoint, m_leftTemporalPoint + 3, point);
}

// The indices are kept apart from the float point: setting one does not update the other, and no
// event is returned.
void ModelCR::setRightTemporalPointAsIndices(const unsigned short* indices)
{
    std::copy(indices, indices + 3, m_rightTemporalPointIndices);
}

void ModelCR::setLeftTemporalPointAsIndices(const unsigned short* indices)
{
    std::copy(indices, indices + 3, m_leftTemporalPointIndices);
}

void ModelCR::getRightTemporalPointAsIndices(unsigned short* indices) const
{
    std::copy(m_rightTemporalPointIndices, m_rightTemporalPointIndices + 3, indices);
}

void ModelCR::getLeftTemporalPointAsIndices(unsigned short* indices) const
{
    std::copy(m_leftTemporalPointIndices, m_leftTemporalPointIndices + 3, indices);
}

// Gives the third voxel coordinate of each temporal point, unrounded. The outputs are meaningful
// only when the answer is true.
bool ModelCR::getTemporalPointsAxialVoxels(float& right, float& left) const
{
    // The cast yields null both for an acquisition of another type and for a null pointer, so one
    // test covers both.
    const auto* structural = dynamic_cast<const felnAcquisition*>(m_acq);
    if (structural == nullptr)
        return false;
    try
    {
        const CRVolumeGeometry g =
            CRVolumeGeometry::make(structural->getDimensions(0), structural->getDimensions(1),
                                   structural->getDimensions(2), structural->getPixelSpacing(0),
                                   structural->getPixelSpacing(1), structural->getPixelSpacing(2));
        float voxel[3];
        g.toContinuousVoxel(m_rightTemporalPoint, voxel);
        // The voxel buffer is reused for the left point, so this coordinate must be taken before
        // the next conversion.
        right = voxel[2];
        g.toContinuousVoxel(m_leftTemporalPoint, voxel);
        left = voxel[2];
        return true;
    }
    catch (const CRError&)
    {
        // A volume geometry that is refused with CRError becomes a plain false, so callers need no
        // handler for it.
        return false;
    }
}

// Takes over mesh, layers and selection from another model; a null source or the model itself
// changes nothing. The OBJ texts, the temporal points and the acquisition are not taken over.
void ModelCR::copy(ModelCR* source)
{
    if (source == nullptr || source == this)
        return;
    m_slice = source->m_slice;
    // Both models now share one mesh object, so a crop committed in either also changes the
    // geometry the other sees.
    m_mesh = source->m_mesh;
    m_meshCreated = source->m_meshCreated;
    m_meshDisplaced = source->m_meshDisplaced;
    m_meshBoundary = source->m_meshBoundary;
    m_maxSliceDepth = source->m_maxSliceDepth;
    m_depthStep = source->m_depthStep;
    m_thickness = source->m_thickness;
    m_layerDepths = source->m_layerDepths;
    m_cropComputed = source->m_cropComputed;
    m_slideDepth = source->m_slideDepth;
}
