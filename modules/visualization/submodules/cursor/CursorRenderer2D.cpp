/*
 * Puts the cursor of one 2D view on screen through a Cursor2D it owns. Position, shape and the
 * enabled flag go to that object as soon as they are set, while the two matrices wait here until
 * render() hands them over just before drawing. initialize() builds the shapes, so it comes before
 * the first render().
 */
#include "modules/visualization/submodules/cursor/CursorRenderer2D.h"

#include "modules/visualization/submodules/cursor/Cursor2D.h"
#include "renderer/QCheckingOpenGL.h"

namespace
{
const char* const SOURCE = "modules/visualization/submodules/cursor/CursorRenderer2D";
} // namespace

CursorRenderer2D::CursorRenderer2D() : m_Cursor(std::make_unique<Cursor2D>()) {}

CursorRenderer2D::~CursorRenderer2D() = default;

void CursorRenderer2D::initialize()
{
    QCheckingOpenGL::_check_gl_error(SOURCE, __LINE__);
    m_Cursor->initCursor();
    QCheckingOpenGL::_check_gl_error(SOURCE, __LINE__);
}

bool CursorRenderer2D::isInitialized() const
{
    return m_Cursor->isInitialized();
}

void CursorRenderer2D::render()
{
    m_Cursor->setModelViewMatrix(m_ModelView);
    m_Cursor->setProjectionMatrix(m_Projection);
    m_Cursor->drawCursor();
}

void CursorRenderer2D::viewportChanged(int x, int y, int width, int height)
{
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
}

void CursorRenderer2D::setEnabled(bool enabled)
{
    m_Cursor->setEnableCursor(enabled);
}

bool CursorRenderer2D::isEnabled() const
{
    return m_Cursor->isEnabled();
}

void CursorRenderer2D::setPosition(const glm::vec3& position)
{
    m_Cursor->setPos(position);
}

glm::vec3 CursorRenderer2D::getPosition() const
{
    return m_Cursor->getPos();
}

void CursorRenderer2D::setDrawCursorType(DrawCursorType type)
{
    // Kept here too because getDrawCursorType() answers from this copy and does not ask the
    // Cursor2D.
    m_DrawType = type;
    m_Cursor->setDrawCursorType(type);
}
