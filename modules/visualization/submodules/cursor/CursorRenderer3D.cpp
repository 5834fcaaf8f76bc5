/*
 * Draws the 3D cursor and puts off building it until it is both wanted and possible.
 * setEnableCursor() and initialize() may come in either order: the one that completes the pair of
 * enabled flag and ready context leads to build(). Matrices and shape are stored here as well as
 * in the Cursor3D, so values set before it exists are not lost. render() fetches the ray caster's
 * depth textures for the frame and then draws at the stored position.
 */
#include "modules/visualization/submodules/cursor/CursorRenderer3D.h"

#include "modules/visualization/submodules/cursor/Cursor3D.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnGeneralFunctions.h"
#include "renderer/felnManagementShader.h"
#include "renderer/primitives/PrimitiveSupport.h"

CursorRenderer3D::CursorRenderer3D() = default;

CursorRenderer3D::~CursorRenderer3D()
{
    // The geometry draws with the program: it goes first.
    m_Cursor.reset();
}

void CursorRenderer3D::setEnableCursor(bool enabled)
{
    m_Enabled = enabled;
    if (!m_ContextReady)
        return;
    if (enabled && !m_Initialized)
        build();
    if (m_Cursor)
        m_Cursor->setEnableCursor(enabled);
    // The ray caster must be set before this call: its setter only stores the pointer and does not
    // switch the back pass.
    if (m_RayCaster != nullptr)
        m_RayCaster->setEnableRayCastingBack(enabled);
}

void CursorRenderer3D::initialize()
{
    // Must be set before setEnableCursor() is called below, which would otherwise return after
    // storing the flag.
    m_ContextReady = true;
    if (!m_Enabled || m_Initialized)
        return;
    setEnableCursor(true);
}

void CursorRenderer3D::build()
{
    m_Program.loadDefault(":/primitive_object_vert", ":/primitive_object_frag");
    m_Cursor = std::make_unique<Cursor3D>();
    m_Cursor->setShaderProgram(m_Program.get());
    m_Cursor->initCursor3D();
    // The setters skip a cursor that does not exist yet, so the state stored meanwhile is handed
    // over here.
    m_Cursor->setEnableCursor(m_Enabled);
    m_Cursor->setDrawCursorType(m_DrawType);
    m_Cursor->setModelViewMatrix(m_ModelView);
    m_Cursor->setProjectionMatrix(m_Projection);
    m_Initialized = true;
}

void CursorRenderer3D::render()
{
    if (!m_Enabled || !m_Cursor)
        return;
    felnGeneralFunctions::resetViewportToSquare(m_Width, m_Height);
    if (m_RayCaster != nullptr)
    {
        if (BaseRaycastingShader* front = m_RayCaster->getRaycastingShader())
            m_Cursor->setDepthTexture(front->getRayTracedFBO().getDepthTexture());
        // The back shader can be absent; 0 then stops the comparison, where the last texture name
        // would keep it going.
        if (BaseRaycastingShader* back = m_RayCaster->getRaycastingBackShader())
            m_Cursor->setDepthBackTexture(back->getRayTracedFBO().getDepthTexture());
        else
            m_Cursor->setDepthBackTexture(0);
    }
    m_Cursor->drawCursor3D(m_Position);
}

void CursorRenderer3D::resize(int width, int height)
{
    m_Width = width;
    m_Height = height;
}

void CursorRenderer3D::viewportChanged(int x, int y, int width, int height)
{
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
}

void CursorRenderer3D::setModelViewMatrix(const glm::mat4& m)
{
    m_ModelView = m;
    if (m_Cursor)
        m_Cursor->setModelViewMatrix(m);
}

void CursorRenderer3D::setProjectionMatrix(const glm::mat4& m)
{
    m_Projection = m;
    if (m_Cursor)
        m_Cursor->setProjectionMatrix(m);
}

void CursorRenderer3D::setDrawCursorType(DrawCursorType type)
{
    m_DrawType = type;
    if (m_Cursor)
        m_Cursor->setDrawCursorType(type);
}
