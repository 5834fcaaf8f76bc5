/*
 * Builds a cross of cylinders, a small sphere and three axis lines once, then draws the selected
 * shape at the position passed with each call. The current matrices and the front and back depth
 * textures are handed to the shape on every draw, between binding and rendering. Building must
 * come before drawing, with the OpenGL context current for both.
 */
#include "modules/visualization/submodules/cursor/Cursor3D.h"
#include "modules/visualization/submodules/cursor/CursorShapes.h"

#include "renderer/primitives/Cylinder.h"
#include "renderer/primitives/LineP2P.h"
#include "renderer/primitives/Sphere.h"

#include <GL/glew.h>

using cursor_shapes::RED;

Cursor3D::Cursor3D()
    : m_Cylinders(std::make_unique<Cylinder>())
    , m_Sphere(std::make_unique<Sphere>())
    , m_Lines(std::make_unique<LineP2P>())
{
}

Cursor3D::~Cursor3D() = default;

void Cursor3D::initCursor3D()
{
    if (m_Initialized)
        return;
    initCrossCursor();
    initRadiusCursor();
    initLineCursor();
    m_Initialized = true;
}

void Cursor3D::initCrossCursor()
{
    // The program is read while the shape is being built, and initCursor3D builds only once, so it
    // should be set before that call. Without one the primitive keeps its own.
    if (m_Program != nullptr)
        m_Cylinders->setShaderProgram(m_Program);
    // Arms 0.06 long and 0.02 thick, centred 0.05 from the point.
    m_Cylinders->addCylindersDefaultForAll(6, 0.01f, 0.06f, 24, RED);
    // Two arms for each axis, in the order x, y, z. An arm reaches 0.03 to either side of its
    // centre, so the one at x 0.05 covers 0.02 to 0.08 and the middle stays open.
    const glm::vec3 places[6] = {{-0.05f, 0.0f, 0.0f}, {0.05f, 0.0f, 0.0f},  {0.0f, 0.05f, 0.0f},
                                 {0.0f, -0.05f, 0.0f}, {0.0f, 0.0f, -0.05f}, {0.0f, 0.0f, 0.05f}};
    // Entry i turns the arm at places[i], so the two arrays must keep the same order. Cylinders
    // stand along y when built: the y arms need no turn, the x arms turn 90 degrees about z and
    // the z arms 90 degrees about x.
    const glm::vec3 turns[6] = {{0.0f, 0.0f, 90.0f}, {0.0f, 0.0f, 90.0f}, {0.0f, 0.0f, 0.0f},
                                {0.0f, 0.0f, 0.0f},  {90.0f, 0.0f, 0.0f}, {90.0f, 0.0f, 0.0f}};
    for (int i = 0; i < 6; ++i)
    {
        m_Cylinders->setInitialPositionForEach(i, places[i]);
        m_Cylinders->setInitialRotateForEach(i, turns[i]);
    }
}

void Cursor3D::initRadiusCursor()
{
    if (m_Program != nullptr)
        m_Sphere->setShaderProgram(m_Program);
    m_Sphere->initializePrimitive();
    m_Sphere->addFirstSphereCustomized(0.01f, 24, 24, RED);
    m_Sphere->setInitialPositionForAll(glm::vec3(0.0f));
}

void Cursor3D::initLineCursor()
{
    // Unlike the cylinders and the sphere, the lines are not given m_Program.
    cursor_shapes::buildAxisLines(*m_Lines);
}

void Cursor3D::drawCursor3D(glm::vec3 position)
{
    // A draw before initCursor3D ends here, before any OpenGL state is changed.
    if (!m_Enabled || m_DrawType == INVISIBLE || !m_Initialized)
        return;
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    switch (m_DrawType)
    {
    case RADIUS:
        if (m_Sphere->bindingRender())
        {
            m_Sphere->setIDTextureActivated(0);
            m_Sphere->setTranslateForAll(position);
            m_Sphere->setGlobalTransformations(m_Projection, m_ModelView);
            m_Sphere->setDepthTexture(m_DepthTexture);
            m_Sphere->setDepthTextureBack(m_DepthBackTexture);
            m_Sphere->primitiveRender(Sphere::FILLED);
            m_Sphere->releasingRender();
        }
        break;
    case LINE:
        if (m_Lines->bindingRender())
        {
            m_Lines->setIDTextureActivated(0);
            // Each line keeps 0 on the axis it runs along and takes the other two coordinates from
            // the point. For (0.1, 0.2, 0.3) the offsets are (0, 0.2, 0.3), (0.1, 0, 0.3) and
            // (0.1, 0.2, 0), so all three lines meet at the point.
            m_Lines->setTranslateForEach(0, glm::vec3(0.0f, position.y, position.z));
            m_Lines->setTranslateForEach(1, glm::vec3(position.x, 0.0f, position.z));
            m_Lines->setTranslateForEach(2, glm::vec3(position.x, position.y, 0.0f));
            m_Lines->setGlobalTransformations(m_Projection, m_ModelView);
            m_Lines->setDepthTexture(m_DepthTexture);
            m_Lines->setDepthBackTexture(m_DepthBackTexture);
            m_Lines->primitiveRender();
            m_Lines->releasingRender();
        }
        break;
    // CROSS is drawn here, as is any type without a case of its own.
    default:
        if (m_Cylinders->bindingRender())
        {
            m_Cylinders->setIDTextureActivated(0);
            m_Cylinders->setTranslateForAll(position);
            m_Cylinders->setGlobalTransformations(m_Projection, m_ModelView);
            m_Cylinders->setDepthTexture(m_DepthTexture);
            m_Cylinders->setDepthTextureBack(m_DepthBackTexture);
            m_Cylinders->geometryRender(ModeTypeFilled::FILLED);
            m_Cylinders->releasingRender();
        }
        break;
    }

    // Blending and the depth test are switched off whatever they were before, and culling stays
    // off, so later drawing has to set its own state.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}
