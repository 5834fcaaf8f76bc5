#pragma once

#include "modules/visualization/submodules/cursor/ModelCursor.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <memory>

class Circle;
class LineP2P;
class Rectangle_Square;

/// The cursor's shapes in one 2D view, drawn flat in the view's drawing
/// coordinates in red: a cross of four bars (arms 0.04 to 0.14 from the
/// point), a disc of radius 0.04 drawn as 36 dots round the point, or a
/// horizontal and a vertical line through the point across the whole view.
/// GUI thread only, with the view's context current from initCursor on.
class Cursor2D
{
public:
    /// Creates the primitives (no OpenGL call); disabled.
    Cursor2D();
    ~Cursor2D();

    Cursor2D(const Cursor2D&) = delete;
    Cursor2D& operator=(const Cursor2D&) = delete;

    /// Builds the three shapes once.
    void initCursor();
    void initCrossCursor();
    void initRadiusCursor();
    void initLineCursor();
    bool isInitialized() const { return m_Initialized; }

    void setEnableCursor(bool enabled) { m_Enabled = enabled; }
    bool isEnabled() const { return m_Enabled; }
    void setDrawCursorType(DrawCursorType type) { m_DrawType = type; }
    DrawCursorType getDrawCursorType() const { return m_DrawType; }
    /// The point as drawn in this view.
    void setPos(const glm::vec3& position) { m_Position = position; }
    glm::vec3 getPos() const { return m_Position; }
    void setModelViewMatrix(const glm::mat4& m) { m_ModelView = m; }
    void setProjectionMatrix(const glm::mat4& m) { m_Projection = m; }

    /// Nothing while disabled, invisible or not built; otherwise the shape
    /// with culling off, depth test and blending on, and afterwards blending
    /// and the depth test off.
    void drawCursor();

private:
    std::unique_ptr<Rectangle_Square> m_Bars;
    std::unique_ptr<Circle> m_Disc;
    std::unique_ptr<LineP2P> m_Lines;
    glm::mat4 m_Projection{1.0f};
    glm::mat4 m_ModelView{1.0f};
    bool m_Enabled = false;
    glm::vec3 m_Position{0.0f};
    DrawCursorType m_DrawType = CROSS;
    bool m_Initialized = false;
};
