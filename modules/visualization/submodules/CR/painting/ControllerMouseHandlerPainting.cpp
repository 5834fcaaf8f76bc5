/*
 * Turns one right-button stroke on the 3D view into a surface mesh for the CR model. The painting
 * event of the UI state attaches the handler to the view; the press then sizes the mask, the moves
 * mark it and lengthen the drawn line, and the release fills the outline, builds the mesh and
 * clears the stroke. The building itself is left to crpainting::paintStroke, which gets callbacks
 * for depth, position, filtering and depth maps from here. The handlers make the view's GL context
 * current before they draw or build, and getDepthMap() relies on that.
 */
#include "modules/visualization/submodules/CR/painting/ControllerMouseHandlerPainting.h"

#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/CR/mesh/felnHalfMesh.h"
#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "renderer/GLObject.h"
#include "renderer/MouseEvent.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnManagementShader.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "renderer/felnGeneralFunctions.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/MainWindow.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>

#include <iostream>

namespace
{
const char* const WARNING_TITLE = "Curvilinear Reformation - Warning";
} // namespace

void ControllerMouseHandlerPainting::warn(const std::string& text)
{
    std::cerr << WARNING_TITLE << std::endl << text << std::endl;
    if (m_Window != nullptr)
        m_Window->showMessageBox(WARNING_TITLE, text);
}

ControllerMouseHandlerPainting::~ControllerMouseHandlerPainting()
{
    // The view's controller list must not keep a pointer to a destroyed handler. The surface set
    // is read here, so it has to be alive still or have been set to null before.
    if (m_Attached && m_Surfaces != nullptr && m_Surfaces->getRenderingSurface3D() != nullptr)
        m_Surfaces->getRenderingSurface3D()->removeController(this);
}

void ControllerMouseHandlerPainting::setModelCRUIState(ModelCRUIState* state)
{
    watchModel(this, m_UIState, state, {ModelCRUIStateEvent::PAINTING});
}

void ControllerMouseHandlerPainting::attach(bool on)
{
    RenderingSurface* view = m_Surfaces != nullptr ? m_Surfaces->getRenderingSurface3D() : nullptr;
    // The context is made current before the line renderer is touched below, the same order as in
    // the move handler.
    if (view != nullptr)
        view->setRenderingContext();
    if (m_Window != nullptr)
    {
        m_Window->blockToolTabs(on);
        m_Window->blockVisualizationTabs(on);
    }
    // Comparing with m_Attached keeps a repeated event from adding the handler twice or removing
    // it when it was not added. The tab locks and the line are set again on each call.
    if (view != nullptr && on != m_Attached)
    {
        if (on)
            view->addController(this);
        else
            view->removeController(this);
    }
    m_Attached = on;
    if (m_Line != nullptr)
    {
        m_Line->activateRendering(on);
        // No points on switching on, so the line of an earlier stroke does not show up again.
        if (on)
            m_Line->setPoints(nullptr, 0);
    }
}

void ControllerMouseHandlerPainting::update(ModelCRUIState* state, ModelCRUIStateEvent event)
{
    if (state == nullptr || event != ModelCRUIStateEvent::PAINTING)
        return;
    attach(state->isPaintingActivated());
}

void ControllerMouseHandlerPainting::mousePressEvent(MouseEvent& event, RenderingSurface* surface)
{
    // This is where the walk of the first move starts; without it that walk would start at the end
    // of the stroke before.
    m_PreviousX = static_cast<float>(event.getPosX());
    m_PreviousY = static_cast<float>(event.getPosY());
    if (event.getMouseButton() == MouseEvent::RIGHT_BUTTON && surface != nullptr)
        m_Mask = crpainting::PaintMask(surface->getWidth(), surface->getHeight());
}

void ControllerMouseHandlerPainting::mouseMoveEvent(MouseEvent& event, RenderingSurface* surface)
{
    if (event.getMouseButton() != MouseEvent::RIGHT_BUTTON || surface == nullptr)
        return;
    const int x = event.getPosX();
    const int y = event.getPosY();
    // The mask has the size of the view at the press; a point off it is refused.
    if (!m_Mask.markMove(m_PreviousX, m_PreviousY, x, y))
        return;
    // The previous point advances only after a marked move. If (10, 10) was marked, (-5, 12)
    // refused and (10, 20) marked next, the walk runs from (10, 10) to (10, 20), so the outline
    // has no gap.
    m_PreviousX = static_cast<float>(x);
    m_PreviousY = static_cast<float>(y);
    // The line holds at most its 9000 points; the mask goes on being marked.
    if (m_StrokeCount < m_Stroke.size())
    {
        // y is turned over for the line: with a mask height of 600, a pointer y of 150 is stored
        // as 450. The mask's height is used, not the surface's, so the points of one stroke share
        // one scale.
        m_Stroke[m_StrokeCount] = {static_cast<float>(x), static_cast<float>(m_Mask.height() - y), 0.0f};
        ++m_StrokeCount;
    }
    surface->setRenderingContext();
    if (m_Line != nullptr)
        m_Line->setPoints(m_Stroke.data(), m_StrokeCount);
    surface->updateRendering();
}

void ControllerMouseHandlerPainting::mouseReleaseEvent(MouseEvent& event, RenderingSurface* surface)
{
    if (event.getMouseButton() != MouseEvent::RIGHT_BUTTON)
        return;
    RenderingSurface* view = m_Surfaces != nullptr ? m_Surfaces->getRenderingSurface3D() : surface;
    if (view != nullptr)
        view->setRenderingContext();
    // The result starts as the previous mesh, so an empty or cancelled stroke hands the model the
    // mesh it already has. The shared pointer also keeps that mesh alive until the end of this
    // method.
    std::shared_ptr<felnHalfMesh> previous = m_ModelCR != nullptr ? m_ModelCR->sharedMesh() : nullptr;
    std::shared_ptr<felnHalfMesh> result = previous;
    // Zeroed here as well as in buildMesh(), because the empty and cancelled cases do not get that
    // far and would leave the count of an earlier paint.
    m_LastFaces = 0;
    if (view != nullptr && !m_Mask.empty() &&
        (view->getWidth() != m_Mask.width() || view->getHeight() != m_Mask.height()))
    {
        // The pixels of the stroke no longer match the view's.
        warn("The 3D view changed size while painting.\nPlease try again.");
    }
    else if (!m_Mask.empty())
    {
        // The outline has to be filled before buildMesh(), which passes the mask on as it stands.
        fillSeletedRegion();
        result = buildMesh();
    }
    // Cleared before the two notifications, so an observer that asks for the mask or the point
    // count finds no stroke in progress.
    m_Mask = crpainting::PaintMask();
    m_StrokeCount = 0;
    if (m_UIState != nullptr)
        m_UIState->notify(m_UIState->setPaitingActivated(false), nullptr);
    if (m_ModelCR != nullptr)
        m_ModelCR->notify(m_ModelCR->setMesh(result), nullptr);
}

std::shared_ptr<felnHalfMesh> ControllerMouseHandlerPainting::buildMesh()
{
    std::shared_ptr<felnHalfMesh> previous = m_ModelCR != nullptr ? m_ModelCR->sharedMesh() : nullptr;
    m_LastFaces = 0;
    m_LastZip = -1;
    // Without one of these the paint ends silently with the previous mesh. The acquisition is not
    // required: without it only the test against the volume's box is dropped.
    if (m_Transformation == nullptr || m_Volume == nullptr || m_Line == nullptr || !m_Volume->isInitialized())
        return previous;
    const crpainting::ZipView view = zipView();
    const glm::vec4 viewport(m_Line->getViewport());
    const int step = crpainting::gridStep(viewport.w);

    // The volume's box in view space, for the samples whose ray met only background.
    float scale[3] = {1.0f, 1.0f, 1.0f};
    // The sides are divided by the longest one. A volume of 256 x 256 x 100 voxels with spacings
    // 1, 1 and 2 has sides 256, 256 and 200, which gives the scale 1, 1 and 0.78125. If the sizes
    // are zero, largest stays 0, the division is skipped and the scale stays 1.
    float largest = 0.0f;
    if (m_Acquisition != nullptr)
    {
        float size[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            size[axis] = static_cast<float>(double(m_Acquisition->getDimensions(axis)) *
                                            double(m_Acquisition->getPixelSpacing(axis)));
            largest = std::max(largest, size[axis]);
        }
        if (largest > 0.0f)
            for (int axis = 0; axis < 3; ++axis)
                scale[axis] = size[axis] / largest;
    }
    // The callbacks hold references to locals of this method, so they may run only during this
    // call and must not be stored.
    const crpainting::StrokeOutcome outcome = crpainting::paintStroke(
        previous, m_Mask, step,
        [&](int x, int y) {
            // Starts at the far end of the depth range, so a ray for which the ray caster writes
            // nothing counts as background.
            float depth = 1.0f;
            m_Volume->getZDepthFrontFromRayCasting(x, y, viewport, depth);
            return depth;
        },
        [&](int x, int y, float depth) {
            // Undoes viewport, projection and model-view in one go; the position comes out in the
            // space that the model-view matrix takes as input.
            return glm::unProject(glm::vec3(float(x), float(y), depth), view.modelView, view.projection, viewport);
        },
        [&](int x, int y, float, const glm::vec3& position) {
            // True keeps the sample. With largest at 0 there is no box to compare with, so every
            // sample is kept.
            return largest <= 0.0f || !crpainting::isOnVolumeBox(x, y, position, view, scale, largest);
        },
        view, [this](felnHalfMesh& mesh) { return getDepthMap(mesh); },
        [this](felnHalfMesh& mesh) { m_Decimate.addMesh(&mesh); });
    m_LastFaces = outcome.faces;
    m_LastZip = outcome.zip;
    if (!outcome.refusal.empty())
    {
        // The previous mesh was never touched: it stays the result of the paint.
        warn(outcome.refusal);
    }
    return outcome.mesh;
}

crpainting::ZipView ControllerMouseHandlerPainting::zipView() const
{
    crpainting::ZipView view;
    RenderingSurface* surface = m_Surfaces != nullptr ? m_Surfaces->getRenderingSurface3D() : nullptr;
    if (surface != nullptr)
    {
        view.width = surface->getWidth();
        view.height = surface->getHeight();
    }
    if (m_Line != nullptr)
        view.viewport = glm::vec4(m_Line->getViewport());
    if (m_Transformation != nullptr)
    {
        view.modelView = m_Transformation->getModelViewMatrix(true);
        // The projection is computed from the model-view matrix, so the matrix must be set first.
        view.projection = felnGeneralFunctions::makeNearProjectionMatrix(view.modelView, -1.3f, 1.3f, -1.3f, 1.3f);
    }
    return view;
}

crpainting::DepthMap ControllerMouseHandlerPainting::getDepthMap(felnHalfMesh& mesh)
{
    const crpainting::ZipView view = zipView();
    // A negative width or height counts as 0 and gives an empty map, which is returned before any
    // GL object is made.
    crpainting::DepthMap depth(static_cast<std::size_t>(std::max(0, view.width)) * std::max(0, view.height), 1.0f);
    if (depth.empty())
        return depth;
    // Off-screen target, program and buffers live for this one map.
    felnFrameBufferObject target(view.width, view.height, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D,
                                 GL_RGBA32F);
    felnManagementShader program;
    {
        // The block keeps both resource objects alive until the program has been linked.
        QManagementResource vertex;
        QManagementResource fragment;
        program.setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/mesh_vert"));
        program.setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/mesh_frag"));
        program.linkingForPass("ControllerMouseHandlerPainting");
    }
    GLVertexArray vertexArray = GLVertexArray::make();
    GLBuffer buffer = GLBuffer::make();

    std::vector<float> corners;
    std::vector<long> faces, ids;
    mesh.getAllFaces(&faces);
    // Three corners of four floats each make 12 floats a face; 1000 triangles reserve 12000 floats
    // and are drawn as 3000 vertices.
    corners.reserve(faces.size() * 12);
    for (long face : faces)
    {
        ids.clear();
        mesh.getFVertices(face, &ids);
        for (long id : ids)
        {
            const auto it = mesh.vertexMap().find(id);
            const auto* p = it != mesh.vertexMap().end() ? static_cast<const felnHalfMesh::Point3D*>(it->second->GeomPtr)
                                                         : nullptr;
            if (p == nullptr)
                continue;  // a corner without geometry is left out
            corners.insert(corners.end(), {p->x, p->y, p->z, 1.0f});
        }
    }

    // Both values must be read before target.binding() and glViewport() replace them.
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    GLint previousViewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, previousViewport);
    target.binding();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1.0);
    // glClear() ignores the viewport, so pixels outside this square are cleared to depth 1 too and
    // read as not covered.
    const glm::vec4 square = crpainting::centredSquare(view.width, view.height);
    glViewport(static_cast<GLint>(square.x), static_cast<GLint>(square.y), static_cast<GLsizei>(square.z),
               static_cast<GLsizei>(square.w));
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // With no corners, or a program that does not bind, the map is read back as cleared: the mesh
    // covers no pixel.
    if (!corners.empty() && program.binding())
    {
        // Only triangles that run counter-clockwise as seen on screen write depth. Faces turned
        // away from the viewer leave no trace in the map, so the winding of the mesh matters here.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        const GLuint id = program.getProgram();
        glBindVertexArray(vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(float)), corners.data(),
                     GL_DYNAMIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
        const glm::mat4 mvp = view.mvp();
        const float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // glUniform calls act on the program in use, so they have to come after program.binding().
        glUniform1i(glGetUniformLocation(id, "type"), 0);
        glUniformMatrix4fv(glGetUniformLocation(id, "mvp_matrix"), 1, GL_FALSE, glm::value_ptr(mvp));
        glUniform4fv(glGetUniformLocation(id, "scaleFactors"), 1, scale);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(corners.size() / 4));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        program.releasing();
    }
    // A row of floats is a multiple of four bytes long (301 pixels make 1204), so alignment 4 adds
    // no padding and the rows fill the vector exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Must run while the target is still bound. Row 0 is the bottom of the view, so pixel (x, y)
    // counted from below is at y * width + x.
    glReadPixels(0, 0, view.width, view.height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    target.releasing();
    // The view's own framebuffer and viewport again, for whatever it draws next.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    vertexArray.reset();
    buffer.reset();
    return depth;
}
