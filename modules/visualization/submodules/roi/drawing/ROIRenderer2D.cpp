/*
 * Runs the outline pass of a 2D view, holding its state and passing outline work to a
 * FreeDrawCursor that exists only after initialize(). Slice, bundle and matrices are stored by
 * setters and reach the cursor at render time, except that addNewROI stamps the slice current at
 * the call. Outline calls made too early are lost, not queued, whereas the drawing switch is
 * remembered and applied once the cursor is created.
 */
#include "modules/visualization/submodules/roi/drawing/ROIRenderer2D.h"

#include "modules/visualization/submodules/roi/drawing/FreeDrawCursor.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"
#include "renderer/primitives/FreeLineClosed.h"

ROIRenderer2D::ROIRenderer2D() = default;

ROIRenderer2D::~ROIRenderer2D()
{
    // The outlines release their buffers before the program they draw with.
    m_Cursor.reset();
    m_Program.reset();
}

void ROIRenderer2D::initialize()
{
    // A second run would replace the cursor and lose the outlines it holds.
    if (m_Initialized)
        return;
    m_Program = std::make_unique<felnManagementShader>();
    {
        // Both stage objects stay alive until the program is linked and go out of scope before the
        // cursor is built.
        QManagementResource vertexStage;
        QManagementResource fragmentStage;
        m_Program->setShader(vertexStage.compileResourceFileShader(QManagementResource::VERTEX,
                                                                   FreeLineClosed::VERTEX_RESOURCE));
        m_Program->setShader(fragmentStage.compileResourceFileShader(QManagementResource::FRAGMENT,
                                                                     FreeLineClosed::FRAGMENT_RESOURCE));
        m_Program->linkingForPass("ROIRenderer2D");
    }
    m_Cursor = std::make_unique<FreeDrawCursor>();
    m_Cursor->setShaderProgram(m_Program.get());
    m_Cursor->initFreeDrawCursor();
    m_Cursor->setEnableFreeDrawCursor(m_DrawingActivated);
    m_Initialized = true;
}

void ROIRenderer2D::render()
{
    if (!m_DrawingActivated || !m_Initialized)
        return;
    // The matrices are pushed at each draw, so a change through the setters shows at the next
    // render without a further call.
    m_Cursor->setModelViewMatrix(m_ModelView);
    m_Cursor->setProjectionMatrix(m_Projection);
    m_Cursor->drawFreeDrawCursor(m_Slice, m_TractId);
}

void ROIRenderer2D::viewportChanged(int x, int y, int width, int height)
{
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
}

void ROIRenderer2D::setROIDrawingActivated(bool on)
{
    m_DrawingActivated = on;
    // The view initialises the pass once its context exists; until then
    // there is nothing to switch.
    if (m_Cursor)
        m_Cursor->setEnableFreeDrawCursor(on);
}

void ROIRenderer2D::addNewROI(int roiId, int tractId, glm::vec4 colour)
{
    // The outline is tied to the slice in m_Slice, so setCurrentSlice must come first; setROISlice
    // can move it later.
    if (m_Cursor)
        m_Cursor->addFreeDrawCursor(roiId, tractId, m_Slice, colour);
}

void ROIRenderer2D::addPoint(const glm::vec3& point)
{
    if (m_Cursor)
        m_Cursor->addPoint(point);
}

void ROIRenderer2D::setCurrentActiveROI(int roiId)
{
    if (m_Cursor)
        m_Cursor->setCurrentActiveFreeDrawCursor(roiId);
}

void ROIRenderer2D::removeROI(int roiId)
{
    if (m_Cursor)
        m_Cursor->removeFreeDrawCursor(roiId);
}

void ROIRenderer2D::setROISlice(int roiId, std::uint32_t slice)
{
    if (m_Cursor)
        m_Cursor->setSliceCurrentActiveFreeDrawCursor(roiId, slice);
}
