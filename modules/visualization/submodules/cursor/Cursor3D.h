#pragma once

#include "modules/visualization/submodules/cursor/ModelCursor.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <memory>

class Cylinder;
class LineP2P;
class Sphere;
class felnManagementShader;

/// The cursor's solid shapes in the 3D view, in red: a cross of six
/// cylinders along the three axes, a small sphere, or three lines through
/// the point across the whole volume box. Drawn with the depth test and
/// compared with the ray caster's front and back depth textures, so the
/// parts inside the volume turn green and fade and the parts behind it turn
/// faint blue. GUI thread only, with the 3D view's context current from
/// initCursor3D on.
class Cursor3D
{
public:
    /// Creates the primitives (no OpenGL call); disabled, no depth textures.
    Cursor3D();
    ~Cursor3D();

    Cursor3D(const Cursor3D&) = delete;
    Cursor3D& operator=(const Cursor3D&) = delete;

    /// The program of the cylinders and the sphere (not owned); the lines
    /// draw with their own default program.
    void setShaderProgram(felnManagementShader* program) { m_Program = program; }
    /// Builds the three shapes once.
    void initCursor3D();
    void initCrossCursor();
    void initRadiusCursor();
    void initLineCursor();
    bool isInitialized() const { return m_Initialized; }

    void setEnableCursor(bool enabled) { m_Enabled = enabled; }
    bool isEnabled() const { return m_Enabled; }
    void setDrawCursorType(DrawCursorType type) { m_DrawType = type; }
    DrawCursorType getDrawCursorType() const { return m_DrawType; }
    /// 0 = none; a texture is compared with only when its name is not 0.
    void setDepthTexture(unsigned int id) { m_DepthTexture = id; }
    void setDepthBackTexture(unsigned int id) { m_DepthBackTexture = id; }
    unsigned int getDepthTexture() const { return m_DepthTexture; }
    unsigned int getDepthBackTexture() const { return m_DepthBackTexture; }
    void setModelViewMatrix(const glm::mat4& m) { m_ModelView = m; }
    void setProjectionMatrix(const glm::mat4& m) { m_Projection = m; }

    /// Nothing while disabled, invisible or not built; otherwise the shape at
    /// `position` with culling off and depth test and blending on, both off
    /// afterwards.
    void drawCursor3D(glm::vec3 position);

private:
    std::unique_ptr<Cylinder> m_Cylinders;
    std::unique_ptr<Sphere> m_Sphere;
    std::unique_ptr<LineP2P> m_Lines;
    glm::mat4 m_Projection{1.0f};
    glm::mat4 m_ModelView{1.0f};
    bool m_Enabled = false;
    unsigned int m_DepthTexture = 0;
    unsigned int m_DepthBackTexture = 0;
    DrawCursorType m_DrawType = CROSS;
    felnManagementShader* m_Program = nullptr;
    bool m_Initialized = false;
};
