/*
 * Builds three cursor shapes once and draws the selected one at the stored position with the
 * stored matrices. Building must come first and, like drawing, needs a current OpenGL context.
 * Each shape is modelled around the origin and moved when drawn, so a new position never requires
 * rebuilding geometry.
 */
#include "modules/visualization/submodules/cursor/Cursor2D.h"
#include "modules/visualization/submodules/cursor/CursorShapes.h"

#include "renderer/primitives/Circle.h"
#include "renderer/primitives/LineP2P.h"
#include "renderer/primitives/Rectangle_Square.h"

#include <GL/glew.h>

using cursor_shapes::RED;

Cursor2D::Cursor2D()
    : m_Bars(std::make_unique<Rectangle_Square>())
    , m_Disc(std::make_unique<Circle>())
    , m_Lines(std::make_unique<LineP2P>())
{
}

Cursor2D::~Cursor2D() = default;

void Cursor2D::initCursor()
{
    if (m_Initialized)
        return;
    initCrossCursor();
    initRadiusCursor();
    initLineCursor();
    m_Initialized = true;
}

void Cursor2D::initCrossCursor()
{
    // Bars 0.1 long and 0.02 thick, centred 0.09 from the point.
    m_Bars->addRectanglesDefaultForAll(4, 0.05f, 0.01f, RED);
    // With a half length of 0.05, bar 1 covers x from 0.09 - 0.05 = 0.04 to 0.09 + 0.05 = 0.14.
    // The cross therefore leaves a gap of 0.08 around the point, which stays visible.
    m_Bars->setInitialPositionForEach(0, glm::vec3(-0.09f, 0.0f, 0.0f));
    m_Bars->setInitialPositionForEach(1, glm::vec3(0.09f, 0.0f, 0.0f));
    m_Bars->setInitialPositionForEach(2, glm::vec3(0.0f, 0.09f, 0.0f));
    m_Bars->setInitialPositionForEach(3, glm::vec3(0.0f, -0.09f, 0.0f));
    // The bars are built lying along x, so the upper and lower ones are turned a quarter about z
    // to stand upright.
    m_Bars->setInitialRotateForEach(2, glm::vec3(0.0f, 0.0f, 90.0f));
    m_Bars->setInitialRotateForEach(3, glm::vec3(0.0f, 0.0f, 90.0f));
}

void Cursor2D::initRadiusCursor()
{
    m_Disc->initializePrimitive(Circle::POINTS);
    // 36 points on the circle put one dot every 10 degrees.
    m_Disc->addFirstCircleSettingResolution(0.04f, 36, RED);
    m_Disc->setInitialPositionForAll(glm::vec3(0.0f));
}

void Cursor2D::initLineCursor()
{
    cursor_shapes::buildAxisLines(*m_Lines);
}

void Cursor2D::drawCursor()
{
    if (!m_Enabled || m_DrawType == INVISIBLE || !m_Initialized)
        return;
    if (glIsEnabled(GL_CULL_FACE))
        glDisable(GL_CULL_FACE);
    if (!glIsEnabled(GL_DEPTH_TEST))
        glEnable(GL_DEPTH_TEST);
    if (!glIsEnabled(GL_BLEND))
        glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    switch (m_DrawType)
    {
    case RADIUS:
        // When binding fails the shape is skipped, but the state reset after the switch still
        // runs.
        if (m_Disc->bindingRender())
        {
            m_Disc->setIDTextureActivated(0);
            m_Disc->setTranslateForAll(m_Position);
            m_Disc->setGlobalTransformations(m_Projection, m_ModelView);
            m_Disc->primitiveRender();
            m_Disc->releasingRender();
        }
        break;
    case LINE:
        if (m_Lines->bindingRender())
        {
            m_Lines->setIDTextureActivated(0);
            m_Lines->setTranslateForEach(0, glm::vec3(0.0f, m_Position.y, m_Position.z));
            m_Lines->setTranslateForEach(1, glm::vec3(m_Position.x, 0.0f, m_Position.z));
            m_Lines->setGlobalTransformations(m_Projection, m_ModelView);
            m_Lines->primitiveRender();
            m_Lines->releasingRender();
        }
        break;
    default:
        if (m_Bars->bindingRender())
        {
            m_Bars->setIDTextureActivated(0);
            m_Bars->setTranslateForAll(m_Position);
            m_Bars->setGlobalTransformations(m_Projection, m_ModelView);
            m_Bars->geometryRender(Rectangle_Square::FILLED);
            m_Bars->releasingRender();
        }
        break;
    }

    // The earlier state is not restored: blending and the depth test end up off and culling stays
    // off, so code drawing afterwards must enable what it needs.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}
