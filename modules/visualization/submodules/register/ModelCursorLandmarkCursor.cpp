#include "modules/visualization/submodules/register/ModelCursorLandmarkCursor.h"

#include "modules/visualization/submodules/cursor/CursorRenderer2D.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/cursor/submodule/VisSubModuleCursor.h"
#include "modules/visualization/submodules/register/LandmarkCursor.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <glm/glm.hpp>

#include <cmath>

namespace
{
/// Texture coordinates beyond the volume by this much still count as on its face.
constexpr float FACE_TOLERANCE = 1e-4f;

/// The texture coordinates a 2D plane samples at normalised device point
/// `ndc` of its view: the plane's corners are taken to the same space as
/// the pass draws them, the point located on the plane and the corners'
/// texture coordinates interpolated there. False off the plane.
bool textureOnPlane(const Model2DRendering::SliceData& plane, glm::vec2 ndc, glm::vec3& texture)
{
    glm::vec3 p[4], t[4];
    plane.getPlanePos(p[0], p[1], p[2], p[3]);
    plane.getPlaneTexCoord(t[0], t[1], t[2], t[3]);
    const glm::dmat4 clip(plane.getProjectionMatrix() * plane.getModelViewMatrix());
    glm::dvec2 c[4];
    for (int i = 0; i < 4; ++i)
    {
        const glm::dvec4 h = clip * glm::dvec4(glm::dvec3(p[i]), 1.0);
        if (!(std::abs(h.w) > 0.0))
            return false;
        c[i] = glm::dvec2(h) / h.w;
    }
    // The corners go round the rectangle: p1 - p0 and p3 - p0 span it.
    const glm::dmat2 sides(c[1] - c[0], c[3] - c[0]);
    if (!(std::abs(glm::determinant(sides)) > 1e-12))
        return false;
    const glm::dvec2 ab = glm::inverse(sides) * (glm::dvec2(ndc) - c[0]);
    const double tolerance = 1e-6;
    if (!(ab.x >= -tolerance && ab.x <= 1.0 + tolerance && ab.y >= -tolerance && ab.y <= 1.0 + tolerance))
        return false;
    const glm::dvec3 sampled =
        glm::dvec3(t[0]) + ab.x * glm::dvec3(t[1] - t[0]) + ab.y * glm::dvec3(t[3] - t[0]);
    texture = glm::vec3(sampled);
    return true;
}

/// A tab's cursor and 2D views as landmark picking sees them.
class ModelCursorLandmarkCursor : public LandmarkCursor
{
public:
    ModelCursorLandmarkCursor(ModelCursor* cursor, VisSubModuleCursorBase* views, VisualizationModule* module)
        : m_Cursor(cursor), m_Views(views), m_Module(module)
    {
    }

    bool isActivated() const override { return m_Cursor->isActivated(); }
    Event setActivated(bool activated) override { return static_cast<Event>(m_Cursor->setActivated(activated)); }
    void notifyAll(Event event, LandmarkCursor*, Event) override
    {
        const auto key = static_cast<ModelCursorEvent>(event);
        m_Cursor->notifyAll(key, m_Cursor, key);
    }

    bool textureDrawnAt(View view, int x, int y, int height, glm::vec3& texture) const override
    {
        // The viewport the view draws the cursor and its plane in.
        const CursorRenderer2D* pass = m_Views->getCursorRenderer2D(static_cast<int>(view));
        auto* hub = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
            m_Module->getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME));
        Model2DRendering* rendering = hub != nullptr ? hub->getModel2DRendering() : nullptr;
        if (pass == nullptr || rendering == nullptr)
            return false;
        const int* viewport = pass->getViewport();
        if (viewport[2] <= 0 || viewport[3] <= 0)
            return false;
        const glm::vec2 ndc(2.0f * static_cast<float>(x - viewport[0]) / static_cast<float>(viewport[2]) - 1.0f,
                            2.0f * static_cast<float>(height - y - viewport[1]) / static_cast<float>(viewport[3]) -
                                1.0f);
        const Model2DRendering::SliceData& plane = view == AXIAL     ? rendering->getAxialData()
                                                   : view == CORONAL ? rendering->getCoronalData()
                                                                     : rendering->getSagittalData();
        glm::vec3 t;
        if (!textureOnPlane(plane, ndc, t))
            return false;
        for (int i = 0; i < 3; ++i)
        {
            if (!(t[i] >= -FACE_TOLERANCE && t[i] <= 1.0f + FACE_TOLERANCE))
                return false; // the pair's plane runs out of this volume here
            t[i] = glm::clamp(t[i], 0.0f, 1.0f);
        }
        texture = t;
        return true;
    }

private:
    ModelCursor* m_Cursor;
    VisSubModuleCursorBase* m_Views;
    VisualizationModule* m_Module;
};
} // namespace

void installModelCursorForLandmarks()
{
    if (LandmarkCursor::finder())
        return;
    LandmarkCursor::finder() = [](VisualizationModule* module) -> std::shared_ptr<LandmarkCursor> {
        auto* sub = module != nullptr ? dynamic_cast<VisSubModuleCursorBase*>(
                                            module->getVisSubModule(VisSubModuleCursorBase::SUB_MODULE_NAME))
                                      : nullptr;
        ModelCursor* cursor = sub != nullptr ? sub->getModelCursor() : nullptr;
        if (cursor == nullptr)
            return nullptr;
        return std::make_shared<ModelCursorLandmarkCursor>(cursor, sub, module);
    };
}
