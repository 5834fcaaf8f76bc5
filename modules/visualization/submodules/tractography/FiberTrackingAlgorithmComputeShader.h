#pragma once

#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithm.h"
#include "renderer/GLObject.h"

/// The tracker for OpenGL 4.3 and later: after the seed-filtering pass and
/// the grouping, a compute shader traces every kept half again (one
/// invocation per half) and writes its vertices and directions straight into
/// the cluster's two buffers; the fibers never pass through CPU memory. One
/// dispatch per cluster on a near-square grid of 64-invocation groups.
class FiberTrackingAlgorithmComputeShader : public FiberTrackingAlgorithm
{
public:
    explicit FiberTrackingAlgorithmComputeShader(const DTI* dti);
    ~FiberTrackingAlgorithmComputeShader() override;

    bool initialize() override;
    std::shared_ptr<FiberClusterSet> startFiberTracking() override;

    void setMaxSteps(unsigned steps) override;
    void setStoppingCriterionFA(float fa) override;
    void setStoppingCriterionAngle(float degrees) override;
    void setWpunct(float wpunct) override;
    /// The step length getFiberStepMillimetres() (millimetres), on both programs.
    void setFiberStepFiberTracking();

protected:
    bool createFibers();

private:
    void setUniformOnTrackingProgram(const char* name, int value);
    void setUniformOnTrackingProgram(const char* name, float value);

    GLVertexArray m_vertexArrayObject;
    std::unique_ptr<felnManagementShader> m_trackingProgram;
    GLTexture m_seedTexture;
    GLTexture m_startIndexTexture;
    GLTexture m_vertexTexture;
    GLTexture m_directionTexture;
    int m_maxWorkGroupCount[2] = {0, 0};
};
