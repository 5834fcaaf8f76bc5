#pragma once

#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithm.h"
#include "renderer/GLObject.h"

/// The tracker for contexts without compute shaders (OpenGL before 4.3):
/// after the seed-filtering pass and the grouping, a geometry shader traces
/// the kept halves in passes of at most 128 points through transform
/// feedback; the host stitches the passes, keeps each half to the length the
/// seed-filtering pass counted for it (never longer), restores pair order and
/// uploads the cluster's vertex and direction buffers.
class FiberTrackingAlgorithmGeometryShader : public FiberTrackingAlgorithm
{
public:
    explicit FiberTrackingAlgorithmGeometryShader(const DTI* dti);
    ~FiberTrackingAlgorithmGeometryShader() override;

    bool initialize() override;
    std::shared_ptr<FiberClusterSet> startFiberTracking() override;

    void setStoppingCriterionFA(float fa) override;
    void setStoppingCriterionAngle(float degrees) override;
    void setWpunct(float wpunct) override;
    /// The step length getFiberStepMillimetres() (millimetres), on both programs.
    void setFiberStepGeometryShader();

protected:
    bool createFibers();

private:
    void setUniformOnTrackingProgram(const char* name, float value);
    /// One pass over `count` entries whose starts are in mSeedsVBO; copies
    /// the records written into `records`.
    bool trackFibers(unsigned count, std::vector<float>& records);

    float m_fiberStep = 0.0f;
    int m_seedAttributeLocation = -1;
    int mAttribLocDirection = -1;
    std::unique_ptr<felnManagementShader> m_trackingProgram;
    GLVertexArray m_vertexArrayObject;
    unsigned mSeedsVBO = 0;
    unsigned mTractsVBO = 0;
    GLQuery m_query;
};
