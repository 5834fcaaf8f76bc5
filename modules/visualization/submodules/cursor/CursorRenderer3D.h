#pragma once

#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "renderer/SubRendererBase.h"
#include "renderer/primitives/PrimitiveSupport.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <memory>

class BaseRaycastingVolumeRenderer3D;
class Cursor3D;
class felnManagementShader;

/// The cursor pass of the 3D view, drawn after the volume pass so that the
/// ray caster's depth textures of the same frame exist. Its program and
/// geometry are built the first time the cursor is enabled with the view's
/// context up, and kept. Enabling the cursor switches the ray caster's
/// back-face pass on (the back depth), disabling it switches it off.
class CursorRenderer3D : public SubRendererBase
{
public:
    CursorRenderer3D();
    /// Needs the 3D view's context current once the cursor was built.
    ~CursorRenderer3D() override;

    CursorRenderer3D(const CursorRenderer3D&) = delete;
    CursorRenderer3D& operator=(const CursorRenderer3D&) = delete;

    /// The program the cursor draws with; 0 before it is built.
    GLuint programId() const { return m_Program.id(); }

    /// Not owned; may be null.
    void setRaycastingVolumeRenderer3D(BaseRaycastingVolumeRenderer3D* rayCaster) { m_RayCaster = rayCaster; }
    /// The caller makes the 3D view's context current. Before the view's
    /// context is up the flag is only stored, and applied by initialize().
    void setEnableCursor(bool enabled);
    bool isEnabled() const { return m_Enabled; }
    /// Called by the view with its context current: builds the cursor when
    /// it is enabled and not built yet.
    void initialize() override;
    bool isInitialized() const { return m_Initialized; }
    void render() override;
    void resize(int width, int height) override;
    void viewportChanged(int x, int y, int width, int height) override;
    const int* getViewport() const { return m_Viewport; }

    void setModelViewMatrix(const glm::mat4& m);
    void setProjectionMatrix(const glm::mat4& m);
    glm::mat4 getModelViewMatrix() const { return m_ModelView; }
    glm::mat4 getProjectionMatrix() const { return m_Projection; }
    void setCursorPosition3D(const glm::vec3& position) { m_Position = position; }
    glm::vec3 getCursorPosition3D() const { return m_Position; }
    void setDrawCursorType(DrawCursorType type);
    DrawCursorType getDrawCursorType() const { return m_DrawType; }
    /// The geometry once built, else null.
    const Cursor3D* getCursor3D() const { return m_Cursor.get(); }

private:
    void build();

    std::unique_ptr<Cursor3D> m_Cursor;
    /// The primitives' shared program of these resources (each primitive sets
    /// every uniform it uses before it draws): a program linked per tab cost
    /// the GL implementation about a megabyte.
    felnPrimitives::ProgramSlot m_Program;
    bool m_Enabled = false;
    bool m_Initialized = false;
    bool m_ContextReady = false;
    DrawCursorType m_DrawType = CROSS;
    int m_Width = 0;
    int m_Height = 0;
    glm::vec3 m_Position{0.0f};
    glm::mat4 m_Projection{1.0f};
    glm::mat4 m_ModelView{1.0f};
    int m_Viewport[4] = {0, 0, 0, 0};
    BaseRaycastingVolumeRenderer3D* m_RayCaster = nullptr;
};
