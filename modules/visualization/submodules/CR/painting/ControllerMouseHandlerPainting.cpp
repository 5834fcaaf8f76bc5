#include "modules/visualization/submodules/CR/painting/ControllerMouseHandlerPainting.h"

#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/CR/mesh/felnHalfMesh.h"
#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "renderer/MouseEvent.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "renderer/felnGeneralFunctions.h"
#include "shell/framework/MainWindow.h"

#include <glm/gtc/matrix_transform.hpp>

#include <iostream>

namespace
{
constexpr int KEPT_FACES = 10;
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
    if (m_UIState != nullptr)
        m_UIState->unsubscribe(this, ModelCRUIStateEvent::PAINTING);
    if (m_Attached && m_Surfaces != nullptr && m_Surfaces->getRenderingSurface3D() != nullptr)
        m_Surfaces->getRenderingSurface3D()->removeController(this);
}

void ControllerMouseHandlerPainting::setModelCRUIState(ModelCRUIState* state)
{
    if (m_UIState != nullptr)
        m_UIState->unsubscribe(this, ModelCRUIStateEvent::PAINTING);
    m_UIState = state;
    if (state != nullptr)
        state->subscribe(this, ModelCRUIStateEvent::PAINTING);
}

void ControllerMouseHandlerPainting::attach(bool on)
{
    RenderingSurface* view = m_Surfaces != nullptr ? m_Surfaces->getRenderingSurface3D() : nullptr;
    if (view != nullptr)
        view->setRenderingContext();
    if (m_Window != nullptr)
    {
        m_Window->blockToolTabs(on);
        m_Window->blockVisualizationTabs(on);
    }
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
    m_PreviousX = static_cast<float>(x);
    m_PreviousY = static_cast<float>(y);
    // The line holds at most its 9000 points; the mask goes on being marked.
    if (m_StrokeCount < m_Stroke.size())
    {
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
    std::shared_ptr<felnHalfMesh> previous = m_ModelCR != nullptr ? m_ModelCR->sharedMesh() : nullptr;
    std::shared_ptr<felnHalfMesh> result = previous;
    m_LastFaces = 0;
    if (view != nullptr && !m_Mask.empty() &&
        (view->getWidth() != m_Mask.width() || view->getHeight() != m_Mask.height()))
    {
        // The pixels of the stroke no longer match the view's.
        warn("The 3D view changed size while painting.\nPlease try again.");
    }
    else if (!m_Mask.empty())
    {
        fillSeletedRegion();
        result = buildMesh();
    }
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
    if (m_Transformation == nullptr || m_Volume == nullptr || m_Line == nullptr || !m_Volume->isInitialized())
        return previous;
    const glm::mat4 modelView = m_Transformation->getModelViewMatrix(true);
    const glm::mat4 projection =
        felnGeneralFunctions::makeNearProjectionMatrix(modelView, -1.3f, 1.3f, -1.3f, 1.3f);
    const glm::vec4 viewport(m_Line->getViewport());
    const int step = crpainting::gridStep(viewport.w);

    auto mesh = std::make_shared<felnHalfMesh>();
    const int faces = crpainting::buildGridMesh(
        *mesh, m_Mask, step,
        [&](int x, int y) {
            float depth = 1.0f;
            m_Volume->getZDepthFrontFromRayCasting(x, y, viewport, depth);
            return depth;
        },
        [&](int x, int y, float depth) {
            return glm::unProject(glm::vec3(float(x), float(y), depth), modelView, projection, viewport);
        });
    m_LastFaces = faces >= KEPT_FACES ? faces : 0;
    if (faces < KEPT_FACES)
        return previous;
    mesh->setBoundary();
    crpainting::laplacianSmooth(*mesh, 2);
    mesh->computeNormals();
    if (previous)
    {
        // Joining two painted meshes is not built: the previous one stays, untouched.
        warn("Error occurred while painting over volume.\nPlease try again.");
        m_LastFaces = 0;
        return previous;
    }
    return mesh;
}
