#pragma once

#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "renderer/SubRendererBase.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <memory>

class Cursor2D;

/// The cursor pass of one 2D view, drawn after the slice. It knows nothing
/// of the model: the mouse handler and the sub-module push the point (as
/// drawn in this view), the shape, the enabled flag and the view's matrices.
/// Keeps the square viewport it is given, for the view's picks.
class CursorRenderer2D : public SubRendererBase
{
public:
    CursorRenderer2D();
    /// Needs the view's context current when initialize() ran.
    ~CursorRenderer2D() override;

    CursorRenderer2D(const CursorRenderer2D&) = delete;
    CursorRenderer2D& operator=(const CursorRenderer2D&) = delete;

    /// Builds the shapes (the view's context is current).
    void initialize() override;
    void render() override;
    void resize(int, int) override {}
    void viewportChanged(int x, int y, int width, int height) override;

    /// (x, y, width, height) as last given to viewportChanged.
    const int* getViewport() const { return m_Viewport; }
    bool isInitialized() const;

    void setEnabled(bool enabled);
    bool isEnabled() const;
    void setPosition(const glm::vec3& position);
    glm::vec3 getPosition() const;
    void setModelViewMatrix(const glm::mat4& m) { m_ModelView = m; }
    void setProjectionMatrix(const glm::mat4& m) { m_Projection = m; }
    glm::mat4 getModelViewMatrix() const { return m_ModelView; }
    glm::mat4 getProjectionMatrix() const { return m_Projection; }
    void setDrawCursorType(DrawCursorType type);
    DrawCursorType getDrawCursorType() const { return m_DrawType; }

private:
    std::unique_ptr<Cursor2D> m_Cursor;
    glm::mat4 m_ModelView{1.0f};
    glm::mat4 m_Projection{1.0f};
    int m_Viewport[4] = {0, 0, 0, 0};
    DrawCursorType m_DrawType = CROSS;
};
