#pragma once

#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

#include <glm/mat4x4.hpp>

class RegisterCoordinationData;

/// Keeps the 3D clipping box (six positions, orientation, activation) of a
/// registered pair's tab and of its reference tab equal, and crops the
/// floating tab's 3D view to the same anatomy: the box of the reference's own
/// clipping (as the pair's or the reference tab's clipping model holds it, not
/// the box of a rendering another pair may have written) is carried once
/// through the clipping matrix (reference view -> floating cube) into the
/// floating rendering. The floating clipping model is never written. Also
/// keeps the highlighted-planes switch of the two 3D renderings equal.
/// Observes the register and reference clippings and renderings; owns none;
/// leaves what it observes when destroyed.
class Coordinated3DClippingHandler : public ModelObserver<Model3DClipping, Model3DClippingEvent>,
                                     public ModelObserver<Model3DRendering, Model3DRenderingEvent>
{
public:
    using ClippingObserver = ModelObserver<Model3DClipping, Model3DClippingEvent>;
    using RenderingObserver = ModelObserver<Model3DRendering, Model3DRenderingEvent>;

    Coordinated3DClippingHandler() = default;
    Coordinated3DClippingHandler(const Coordinated3DClippingHandler&) = delete;
    Coordinated3DClippingHandler& operator=(const Coordinated3DClippingHandler&) = delete;

    void setRegisterCoordinationData(RegisterCoordinationData* data) { m_Coordination = data; }
    void setInvRegistrationMatrix(const glm::mat4& matrix) { m_InvRegistration = matrix; }
    void setModel3DClippingRegister(Model3DClipping* model);
    void setModel3DClippingReference(Model3DClipping* model);
    void setModel3DClippingFloating(Model3DClipping* model) { m_FloatingClipping = model; }
    void setModel3DRenderingRegister(Model3DRendering* model);
    void setModel3DRenderingReference(Model3DRendering* model);
    void setModel3DRenderingFloating(Model3DRendering* model) { m_FloatingRendering = model; }

    void update(Model3DClipping* model, Model3DClippingEvent event) override;
    void update(Model3DRendering* model, Model3DRenderingEvent event) override;

    void coordinateData(Model3DClipping* source, Model3DClipping* target, Model3DClippingEvent event);
    /// The first copy; nothing when a model is missing or a copy runs.
    void coordinateData(Model3DClipping* source, Model3DClipping* target);
    /// mapGeometry: the box of the clipping that belongs with the source (the
    /// register or reference rendering) mapped into the target (the floating
    /// rendering), nothing for another source; otherwise the
    /// highlighted-planes switch.
    void coordinateData(Model3DRendering* source, Model3DRendering* target, bool mapGeometry);

private:
    void copyPositions(Model3DClipping* source, Model3DClipping* target);

    ModelWatch<Model3DClipping, Model3DClippingEvent> m_RegisterClipping;
    ModelWatch<Model3DClipping, Model3DClippingEvent> m_ReferenceClipping;
    Model3DClipping* m_FloatingClipping = nullptr;
    ModelWatch<Model3DRendering, Model3DRenderingEvent> m_RegisterRendering;
    ModelWatch<Model3DRendering, Model3DRenderingEvent> m_ReferenceRendering;
    Model3DRendering* m_FloatingRendering = nullptr;
    glm::mat4 m_InvRegistration{1.0f};
    RegisterCoordinationData* m_Coordination = nullptr;
};
