#pragma once

#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "modules/visualization/submodules/tractography/FiberTrackingRules.h"
#include "renderer/GLObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DTI;
class felnManagementShader;

/// The GPU fiber tracker of one tensor field: the field as two 3D float
/// textures (Dxx, Dyy, Dzz, filter flag) and (Dxy, Dxz, Dyz, 0), the
/// seed-filtering pass that traces every seed once to learn each half's
/// length and region mask, the choice of the seed pairs to keep and their
/// grouping into clusters under a vertex budget. A subclass traces the kept
/// halves again and fills the clusters' buffers.
///
/// Use, after one initialize():
///   setSeeds, setFilterOnTexture, the parameter setters, startFiberTracking.
/// Every operation after construction needs the OpenGL context of the views
/// current (GUI thread). A run the GPU cannot take (volume or buffers beyond
/// its limits, more AND regions than the mask holds, out of GPU memory) is
/// refused: it returns an empty set and says why in getLastError().
///
/// Positions are texture units of the tensor volume; the field is not owned
/// and must outlive the tracker.
class FiberTrackingAlgorithm
{
public:
    explicit FiberTrackingAlgorithm(const DTI* dti);
    virtual ~FiberTrackingAlgorithm();
    FiberTrackingAlgorithm(const FiberTrackingAlgorithm&) = delete;
    FiberTrackingAlgorithm& operator=(const FiberTrackingAlgorithm&) = delete;

    /// Builds the programs, buffers and tensor textures; false (with the
    /// reason in getLastError()) when they cannot be had.
    virtual bool initialize() = 0;
    /// Tracks the seeds set last; returns the new bundle (no clusters when
    /// there were no seeds or the run was refused).
    virtual std::shared_ptr<FiberClusterSet> startFiberTracking() = 0;

    /// Copies n seeds of 4 floats (pairs: 2k forward, 2k + 1 backward).
    virtual void setSeeds(const float* seeds, unsigned n);
    virtual void setMaxSteps(unsigned steps);
    /// Applied on the CPU when pairs are chosen.
    virtual void setMinSteps(unsigned steps);
    virtual void setStoppingCriterionFA(float fa);
    virtual void setStoppingCriterionAngle(float degrees);
    virtual void setWpunct(float /*wpunct*/) {}
    virtual void setROIPlaneAngle(float degrees);
    virtual void setActivatedROIPlaneFilter(bool on);

    /// Marks the voxels of the NOT regions (flag 1) and of each AND region k
    /// (flag 2 << k) in the first texture; triples as the filter creator keeps
    /// them. Voxels outside the field are skipped and regions without voxels
    /// left out. False (and no filter) when the regions cannot be applied.
    virtual bool setFilterOnTexture(const int* notIndices, unsigned notCount, const int* notSizes, unsigned notRegions,
                            const int* andIndices, unsigned andCount, const int* andSizes, unsigned andRegions);

    void setFiberTrackingWpunct(float wpunct);
    /// Sets "fiberStep" (millimetres) on the seed-filtering program.
    void setFiberStep(float step);
    void setDimensions();
    void resetRestrictionSize();

    /// Most vertices per cluster: 2,000,000, lowered to what one GPU buffer
    /// texture holds. A smaller value splits bundles into more clusters.
    void setClusterVertexBudget(uint64_t vertices) { m_requestedBudget = vertices; }
    uint64_t getClusterVertexBudget() const { return m_requestedBudget; }

    unsigned getFiberTrackingMaxSteps() const { return m_maxSteps; }
    unsigned getFiberTrackingMinSteps() const { return m_minSteps; }
    float getFiberTrackingStoppingCriterionFA() const { return m_stoppingFA; }
    float getFiberTrackingStoppingCriterionAngleCos() const { return m_stoppingAngleCos; }
    void setFiberTrackingStoppingCriterionAngleCos(float cosine) { m_stoppingAngleCos = cosine; }
    float getFiberTrackingWpunct() const { return m_wpunct; }
    float getROIPlaneAngleCos() const { return m_roiPlaneAngleCos; }
    bool isROIPlaneFilterActivated() const { return m_roiPlaneFilter; }
    const float* getVoxelDim() const { return m_voxelSize; }
    /// Length of every tracking step in millimetres, the same along every
    /// direction: a quarter of the smallest voxel spacing.
    float getFiberStepMillimetres() const { return m_fiberStepMillimetres; }
    const float* getPhysicalDimension() const { return m_physicalDimension; }
    unsigned getNumSeeds() const { return m_numSeeds; }
    /// Kept halves of the last run and their vertex total.
    size_t getNumKeptHalves() const { return m_selection.kept.size(); }
    /// Seed pairs the last run looked at, and what removed those it did not keep.
    uint64_t getNumTracedPairs() const { return m_selection.pairs; }
    const feln::tracking::DroppedPairs& getDroppedPairs() const { return m_selection.dropped; }
    uint64_t getNumFiberSegmentPoints() const { return m_selection.vertexTotal; }
    /// Why the last initialize() or run failed; empty when it did not.
    const std::string& getLastError() const { return m_lastError; }

protected:
    bool initialize_seed();
    /// The seed-filtering pass over all seeds (in batches the GPU can hold),
    /// the pair choice and the grouping. False when the GPU refused the work.
    bool filterSeeds();
    /// False (refused with both sizes) when the buffers of the fibers the
    /// filtered seeds give exceed the memory available.
    bool fibersFitInMemory();
    void countNumVerticesPerFiber(unsigned first, unsigned count);
    bool filterSeedsAndSave(unsigned count);
    void createFiberGroupsVector();
    void reset();
    /// The effective budget: the requested one within the GPU's limits.
    uint64_t clusterVertexBudget() const;
    bool refuse(const std::string& reason);
    void setUniformOnSeedProgram(const char* name, int value);
    void setUniformOnSeedProgram(const char* name, float value);
    void bindTensorTextures(int firstUnit, int secondUnit);
    std::shared_ptr<FiberClusterSet> emptyResult() const;
    /// One tracking run of a tracker: nothing without seeds, refused when the
    /// tracker's program is not there (`ready` false), else the seed-filtering
    /// pass and then `createFibers` with `vertexArray` bound; an empty result
    /// when either fails.
    std::shared_ptr<FiberClusterSet> runTracking(bool ready, unsigned vertexArray,
                                                 const std::function<bool()>& createFibers);

    const DTI* m_dti;
    GLTexture m_textureIDTensorCoefficientPart01;
    GLTexture m_textureIDTensorCoefficientPart02;
    GLBuffer m_feedbackBuffer;
    GLBuffer m_seedBuffer;
    unsigned m_numSeeds = 0;
    std::shared_ptr<FiberClusterSet> m_result;
    float m_physicalDimension[3] = {0.0f, 0.0f, 0.0f};
    std::unique_ptr<felnManagementShader> mSeedFilteringProgram;
    std::vector<float> m_seeds;
    std::vector<float> m_tracingOrder;                          // one batch of seeds as the GPU traces them
    std::vector<feln::tracking::SeedRecord> m_recordsInSeedOrder; // one batch of records read back
    feln::tracking::PairSelection m_selection;
    uint64_t m_requestedBudget = feln::tracking::kClusterVertexBudget;
    float m_voxelSize[3] = {0.0f, 0.0f, 0.0f};
    float m_fiberStepMillimetres = 0.0f;
    int m_seedAttributeLocation = -1;
    unsigned m_maxSteps = 1000;
    unsigned m_minSteps = 100;
    float m_wpunct = 0.5f;
    float m_stoppingFA = 0.15f;
    float m_stoppingAngle = 11.0f;
    float m_stoppingAngleCos = 0.98162717f;
    float m_roiPlaneAngleCos = 0.0f;
    bool m_roiPlaneFilter = false;
    bool m_texturesReady = false;
    bool m_filterRefused = false;
    int m_maxTextureBufferSize = 0;
    std::string m_lastError;
    std::vector<float> m_part01; // RGBA per voxel of the first texture
};
