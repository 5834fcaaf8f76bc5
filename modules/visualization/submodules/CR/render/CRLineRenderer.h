#pragma once

#include "renderer/GLObject.h"
#include "renderer/SubRendererBase.h"

#include <GL/glew.h>
#include <glm/vec4.hpp>

#include <memory>

class felnManagementShader;

/// The painting stroke over the 3D view: a green line strip through the
/// stroke's window pixels, converted against the viewport current when the
/// points are handed in. Also records the 3D view's square viewport, which
/// the painting handler reads. A stroke holds at most MAX_POINTS points; the
/// points beyond are not drawn. GL work with the 3D view's context current.
class CRLineRenderer : public SubRendererBase
{
public:
    static constexpr unsigned short MAX_POINTS = 9000;

    /// One stroke point: window pixels, y from the bottom; z is not read.
    struct PointData
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
    };

    CRLineRenderer() = default;
    ~CRLineRenderer() override;

    CRLineRenderer(const CRLineRenderer&) = delete;
    CRLineRenderer& operator=(const CRLineRenderer&) = delete;

    /// On initialises the pass the first time (the context current).
    void activateRendering(bool on);
    bool isActive() const { return m_Active; }
    void initialize() override;
    void render() override;
    void resize(int, int) override {}
    void viewportChanged(int x, int y, int width, int height) override;
    glm::ivec4 getViewport() const { return m_Viewport; }

    /// Replaces the line; (null, 0) empties it. At most MAX_POINTS are kept.
    void setPoints(const PointData* points, unsigned short count);
    unsigned short getPointCount() const { return m_Count; }
    bool isInitialized() const { return m_Initialized; }

private:
    bool m_Active = false;
    bool m_Initialized = false;
    GLVertexArray m_VertexArray;
    GLBuffer m_VertexBuffer;
    std::unique_ptr<felnManagementShader> m_Program;
    unsigned short m_Count = 0;
    glm::ivec4 m_Viewport{0, 0, 0, 0};
};
