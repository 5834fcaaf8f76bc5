#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <glm/mat4x4.hpp>

#include <memory>
#include <vector>

class DTI;
class FiberClusterSet;
class felnManagementShader;

/// The tracked fiber bundles of the 3D view as coloured polylines: every
/// fiber half is one line strip, the fibers of a cluster go out in one
/// multi-draw call, each vertex coloured by the absolute local direction.
/// With painting on, the points outside the step window are highlighted.
/// Draws the tracker's buffers as they are, depth-tested against what the
/// depth buffer holds. Create, draw and destroy it with the 3D view's
/// context current.
class FiberRenderer
{
public:
    /// The arguments of one multi-draw call.
    struct multi_draw_array_info
    {
        std::vector<GLint> first;
        std::vector<GLsizei> count;
        unsigned numFibers = 0;
    };
    /// One bundle: its clusters' buffers and draw records.
    struct _fiber_rendering_data
    {
        unsigned short numClusters = 0;
        std::vector<GLuint> vertexBuffers;
        std::vector<GLuint> directionBuffers;
        std::vector<multi_draw_array_info> draws;
    };

    FiberRenderer(const DTI* dti, const float* scaleFactors);
    virtual ~FiberRenderer();
    FiberRenderer(const FiberRenderer&) = delete;
    FiberRenderer& operator=(const FiberRenderer&) = delete;

    /// Does nothing when already initialized or without a tensor field.
    virtual void initialize();
    virtual void resize(int width, int height);

    /// Replaces the bundles (null entries are kept as empty bundles).
    void setFiberClusters(std::vector<std::shared_ptr<FiberClusterSet>> bundles);
    /// Releases every bundle's records and the buffers made here; step range (0, 0).
    void reset();
    void setFiberStepRange(int low, int high);
    void setFiberPaintingActivated(bool on);
    void setModelViewMatrix(const glm::mat4& matrix);
    void setProjectionMatrix(const glm::mat4& matrix);
    void render();

    /// first[0] = 0, first[k] = first[k - 1] + count[k - 1].
    static multi_draw_array_info multiDrawRecord(const unsigned* counts, unsigned fibers);
    /// scale(2 sx, 2 sy, 2 sz) · translate(-0.5, -0.5, -0.5).
    static glm::mat4 reorientMatrix(const float* scaleFactors);

    bool isInitialized() const { return m_initialized; }
    const std::vector<_fiber_rendering_data>& getBundles() const { return m_bundles; }
    const glm::mat4& getReorientMatrix() const { return m_reorient; }
    int getStepRangeLow() const { return m_stepRange[0]; }
    int getStepRangeHigh() const { return m_stepRange[1]; }

private:
    void renderFibers();
    void set3DViewMatrix();
    void setUniform(const char* name, const glm::mat4& matrix);

    std::vector<_fiber_rendering_data> m_bundles;
    GLVertexArray m_vertexArray;
    glm::mat4 m_reorient{1.0f};
    glm::mat4 m_scale{1.0f};
    glm::mat4 m_identity{1.0f};
    glm::mat4 m_translation{1.0f};
    short m_positionLocation = -1;
    short m_directionLocation = -1;
    std::unique_ptr<felnManagementShader> m_program;
    float m_scaleFactors[3] = {1.0f, 1.0f, 1.0f};
    bool m_initialized = false;
    const DTI* m_dti;
    glm::mat4 m_projection{1.0f};
    glm::mat4 m_modelView{1.0f};
    int m_stepRange[2] = {0, 0};
    /// Buffers made here for clusters that had none (deleted by reset()).
    std::vector<GLBuffer> m_ownBuffers;
    /// The bundles drawn, kept alive while their buffers are bound.
    std::vector<std::shared_ptr<FiberClusterSet>> m_sources;
};
