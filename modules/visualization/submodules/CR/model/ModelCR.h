#pragma once

#include "modules/visualization/submodules/CR/core/CoreCR.h"
#include "modules/visualization/submodules/CR/mesh/felnHalfMesh.h"
#include "shell/core/ModelSubject.h"

#include <cstdint>
#include <memory>
#include <string>

class felnAcquisitionAbstract;

enum class ModelCREvent : std::int32_t
{
    NOTHING = 0,
    SLICE = 1,        ///< the dividing axial slice changed
    SLIDE_DEPTH = 2,  ///< the selected layer changed
    MESH = 3,         ///< the scalp mesh was created, replaced or deleted
    CROP = 4,         ///< layers computed or deleted
    TEMPORAL_POINT = 5,
    CRYSTAL_THICKNESS = 6,
    CRYSTAL_OPACITY = 7
};

/// The curvilinear-reformatting state of one visualization module: the scalp
/// mesh (shared with the models `copy` gives it to), the dividing slice, and
/// the stack of up to 631 layers with their border loops, in two fixed slot
/// arrays whose addresses never change (renderers keep them). Setters return
/// the event to notify; the caller notifies.
///
/// The computations build their result aside (on a copy of the mesh, into
/// slots of their own) and take it over only when they succeed: a
/// computation that throws (CRError, or the progress callback's exception
/// after a cancel) leaves the model as it was. The computations may run on a
/// worker thread while nothing else touches the model; everything else is
/// GUI-thread only.
class ModelCR : public ModelSubject<ModelCR, ModelCREvent>
{
public:
    static constexpr int kSlots = kCRLayerSlotCount;

    ModelCR();
    ~ModelCR() override;
    ModelCR(const ModelCR&) = delete;
    ModelCR& operator=(const ModelCR&) = delete;

    // Geometry handed in once by the creating sub-module; the model reads only
    // the number of axial slices of it.
    void setMaxPhySlice(float largestExtent) { m_maxPhySlice = largestExtent; }
    void setACQ(felnAcquisitionAbstract* acquisition) { m_acq = acquisition; }
    void setVolumeData(unsigned short* voxels) { m_volumeData = voxels; }
    void setPhyScale(const float* halfVoxel);
    void setDIM(const unsigned short* dimensions);
    void setScaleFactor(const float* factors);
    float getMaxPhySlice() const { return m_maxPhySlice; }

    // Scalp mesh.
    felnHalfMesh* Mesh() const { return m_mesh.get(); }
    std::shared_ptr<felnHalfMesh> sharedMesh() const { return m_mesh; }
    /// Makes the mesh the scalp mesh (none clears it); returns 3.
    ModelCREvent setMesh(std::shared_ptr<felnHalfMesh> mesh);
    /// Builds the scalp surface above the dividing slice; returns 3. Throws
    /// CRError (the model unchanged) when no surface can be found.
    ModelCREvent createSemiCRMesh(int threshold, CoreCR::Progress progress = {});
    /// The scalp surface createSemiCRMesh would take, built without touching
    /// the model (safe on a worker thread while the model is only read).
    std::shared_ptr<felnHalfMesh> prepareSemiCRMesh(int threshold, CoreCR::Progress progress = {}) const;
    /// 0 without a mesh, else 3.
    ModelCREvent deleteMesh();
    bool isMeshCreated() const { return m_meshCreated; }

    // Dividing slice.
    int getSlice() const { return m_slice; }
    ModelCREvent setSlice(int slice);
    /// 0 and the number of axial slices.
    void getAxialSlidelInterval(int& minimum, int& maximum) const;

    // Layers.
    /// The covered layer stack of the scalp mesh; returns 4. The thickness
    /// counts when the skip-measuring flag is off. Throws CRError without a
    /// mesh or when the layers cannot be computed (the model unchanged).
    ModelCREvent computeSemiAutomaticCrop(int thickness, CoreCR::Progress progress = {});
    /// The temporal layer stack between the two temporal points; returns 4.
    ModelCREvent computeTemporalCrop(int thickness, CoreCR::Progress progress = {});
    /// A layer stack computed aside, for commitCrop.
    struct CropResult
    {
        std::unique_ptr<felnHalfMesh> mesh;
        std::unique_ptr<CRLayerSlots> layers;
        std::unique_ptr<CRLayerSlots> loops;
        int count = 0;
        float depthStep = 1.0f;
        int thickness = 0;
        /// Depth in mm of each layer below the surface it was computed from
        /// (CoreCR::getLayerDepths), layer 0 first; empty when not measured.
        std::vector<float> layerDepths;
    };
    /// The stacks the two computations would take, computed on a copy of the
    /// mesh without touching the model (safe on a worker thread while the
    /// model is only read). Throw CRError without a mesh or when the layers
    /// cannot be computed.
    CropResult prepareSemiAutomaticCrop(int thickness, CoreCR::Progress progress = {}) const;
    CropResult prepareTemporalCrop(int thickness, CoreCR::Progress progress = {}) const;
    /// Takes a computed stack over (slots, mesh positions and flags, depth
    /// step, thickness); the OBJ texts follow for a covered stack. Returns 4.
    ModelCREvent commitCrop(CropResult result, bool covered);
    /// 0 without layers, else empties the slots and returns 4.
    ModelCREvent deleteCrop();
    bool isCropComputed() const { return m_cropComputed; }
    int getMaxSliceDepth() const { return m_maxSliceDepth; }
    float getDepthStep() const { return m_depthStep; }
    int getThickness() const { return m_thickness; }
    CRLayerSlots& getMeshDisplacedSlots() { return m_meshDisplaced; }
    std::vector<float>* getMeshDisplaced() { return m_meshDisplaced.data(); }
    std::vector<float>* getMeshBoundary() { return m_meshBoundary.data(); }

    // Selected layer.
    int getSlideDepth() const { return m_slideDepth; }
    /// Clamped into 0 ... 630; returns 2.
    ModelCREvent setSlideDepth(int layer);
    /// The depth shown for the selected layer, in mm: 0 for layer 0 (nothing
    /// peeled); else the layer's measured depth below the surface the stack
    /// was computed from (scalp or painted surface), or, for a stack given
    /// without measured depths, (layer - 1) x step + thickness.
    float getCropDistance() const;
    /// Depth of a layer as getCropDistance gives it for that layer.
    float getLayerDepth(int layer) const;
    /// Selects the layer whose depth (getLayerDepth) lies nearest to a
    /// distance in mm (layer 0 below 0 mm), or, for a stack without measured
    /// depths, by the rules of the layer spacing; returns 2.
    ModelCREvent setCropDistance(float distance);

    // OBJ texts of layer 0 ("scalp", normals inverted) and of the selected layer ("cr").
    void setScalpLoaderMesh();
    void setCRLoaderMesh(int layer);
    const std::string& getScalpObjText() const { return m_scalpObj; }
    const std::string& getCRObjText() const { return m_crObj; }

    // Temporal points: view coordinates and voxel indices (x, y, z).
    ModelCREvent setRightTemporalPoint(const float* point);
    ModelCREvent setLeftTemporalPoint(const float* point);
    void getRightTemporalPoint(float* point) const;
    void getLeftTemporalPoint(float* point) const;
    void setRightTemporalPointAsIndices(const unsigned short* indices);
    void setLeftTemporalPointAsIndices(const unsigned short* indices);
    void getRightTemporalPointAsIndices(unsigned short* indices) const;
    void getLeftTemporalPointAsIndices(unsigned short* indices) const;
    /// The heights of the right and the left temporal point as continuous
    /// axial voxel coordinates, the dividing slice's units. False without a
    /// structural volume.
    bool getTemporalPointsAxialVoxels(float& right, float& left) const;

    void setSkipMeasuring(bool skip) { m_skipMeasuring = skip; }
    bool getSkipMeasuring() const { return m_skipMeasuring; }
    int getCrystalEffectThickness() const { return m_crystalEffectThickness[1]; }
    int getCrystalEffectOpacity() const { return m_crystalEffectOpacity[1]; }

    /// Shows what `source` shows: slice, mesh (shared), slots, depths and
    /// flags; keeps this model's acquisition, geometry, skip flag, temporal
    /// points and crystal settings. Notifies nothing.
    void copy(ModelCR* source);

private:
    template <typename Compute>
    CropResult computeLayers(CoreCR::Progress progress, Compute compute) const;

    int m_maxSliceDepth = 0;
    float m_phyScale[3] = {0, 0, 0};
    float m_scaleFactor[4] = {0, 0, 0, 0};
    float m_maxPhySlice = 0.0f;
    unsigned short m_dim[3] = {0, 0, 0};
    unsigned short* m_volumeData = nullptr;
    CRLayerSlots m_meshDisplaced;
    CRLayerSlots m_meshBoundary;
    std::shared_ptr<felnHalfMesh> m_mesh;
    felnAcquisitionAbstract* m_acq = nullptr;
    int m_slice = 0;
    int m_slideDepth = 1;
    bool m_meshCreated = false;
    bool m_cropComputed = false;
    bool m_skipMeasuring = true;
    float m_depthStep = 1.0f;
    int m_thickness = 0;
    std::vector<float> m_layerDepths;
    float m_leftTemporalPoint[3] = {0, 0, 0};
    float m_rightTemporalPoint[3] = {0, 0, 0};
    unsigned short m_leftTemporalPointIndices[3] = {0, 0, 0};
    unsigned short m_rightTemporalPointIndices[3] = {0, 0, 0};
    int m_crystalEffectThickness[5] = {2, 2, 1, 6, 1};
    int m_crystalEffectOpacity[5] = {25, 25, 0, 100, 5};
    std::string m_scalpObj;
    std::string m_crObj;
};
