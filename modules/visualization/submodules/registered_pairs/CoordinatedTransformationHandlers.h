#pragma once

#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/Model2DTransformationUIState.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class RegisterCoordinationData;

/// Keeps the zoom, rotation and translation of each 2D view, the 2D mouse
/// mode and the 2D transformation tool's activation of a registered pair's
/// tab, its reference tab and its floating tab in step. A change of the
/// register or reference tab goes to the floating tab first, then to the
/// other of the two under the pair's guard. The floating 2D views are drawn
/// on the reference's planes, so the matrices are copied unchanged. Observes
/// the register and reference models, writes the floating ones; owns none;
/// leaves what it observes when destroyed.
class Coordinated2DTransformationHandler
    : public ModelObserver<Model2DTransformation, Model2DTransformationEvent>,
      public ModelObserver<Model2DTransformationUIState, Model2DTransformationUIStateEvent>
{
public:
    using TransformationObserver = ModelObserver<Model2DTransformation, Model2DTransformationEvent>;
    using UIStateObserver = ModelObserver<Model2DTransformationUIState, Model2DTransformationUIStateEvent>;

    Coordinated2DTransformationHandler() = default;
    Coordinated2DTransformationHandler(const Coordinated2DTransformationHandler&) = delete;
    Coordinated2DTransformationHandler& operator=(const Coordinated2DTransformationHandler&) = delete;

    void setRegisterCoordinationData(RegisterCoordinationData* data) { m_Coordination = data; }
    void setModel2DTransformationRegister(Model2DTransformation* model);
    void setModel2DTransformationReference(Model2DTransformation* model);
    void setModel2DTransformationFloating(Model2DTransformation* model) { m_Floating = model; }
    void setModel2DTransformationUIStateRegister(Model2DTransformationUIState* model);
    void setModel2DTransformationUIStateReference(Model2DTransformationUIState* model);
    void setModel2DTransformationUIStateFloating(Model2DTransformationUIState* model) { m_FloatingUI = model; }

    void update(Model2DTransformation* model, Model2DTransformationEvent event) override;
    void update(Model2DTransformationUIState* model, Model2DTransformationUIStateEvent event) override;

    void coordinateData(Model2DTransformation* source, Model2DTransformation* target,
                        Model2DTransformationEvent event);
    void coordinateData(Model2DTransformationUIState* source, Model2DTransformationUIState* target,
                        Model2DTransformationUIStateEvent event);
    /// The first copies; nothing when a model is missing or a copy runs.
    void coordinateData(Model2DTransformation* source, Model2DTransformation* target);
    void coordinateData(Model2DTransformationUIState* source, Model2DTransformationUIState* target);

private:
    ModelWatch<Model2DTransformation, Model2DTransformationEvent> m_Register;
    ModelWatch<Model2DTransformation, Model2DTransformationEvent> m_Reference;
    Model2DTransformation* m_Floating = nullptr;
    ModelWatch<Model2DTransformationUIState, Model2DTransformationUIStateEvent> m_RegisterUI;
    ModelWatch<Model2DTransformationUIState, Model2DTransformationUIStateEvent> m_ReferenceUI;
    Model2DTransformationUIState* m_FloatingUI = nullptr;
    RegisterCoordinationData* m_Coordination = nullptr;
};

/// Keeps the 3D view's scaling, rotation and translation, its mouse mode and
/// activation of a registered pair's three tabs in step. The floating 3D
/// view carries the register once, as its pre-transformation matrix (floating
/// view -> reference view), so the copied matrices act on both volumes alike.
/// Observes the register and reference models, writes the floating one; owns
/// none; leaves what it observes when destroyed.
class Coordinated3DTransformationHandler : public ModelObserver<Model3DTransformation, Model3DTransformationEvent>
{
public:
    Coordinated3DTransformationHandler() = default;
    Coordinated3DTransformationHandler(const Coordinated3DTransformationHandler&) = delete;
    Coordinated3DTransformationHandler& operator=(const Coordinated3DTransformationHandler&) = delete;

    void setRegisterCoordinationData(RegisterCoordinationData* data) { m_Coordination = data; }
    void setModel3DTransformationRegister(Model3DTransformation* model);
    void setModel3DTransformationReference(Model3DTransformation* model);
    void setModel3DTransformationFloating(Model3DTransformation* model) { m_Floating = model; }

    void update(Model3DTransformation* model, Model3DTransformationEvent event) override;
    void coordinateData(Model3DTransformation* source, Model3DTransformation* target, Model3DTransformationEvent event,
                        bool toFloating);
    /// The first copy; nothing when a model is missing or a copy runs.
    void coordinateData(Model3DTransformation* source, Model3DTransformation* target, bool toFloating);

private:
    ModelWatch<Model3DTransformation, Model3DTransformationEvent> m_Register;
    ModelWatch<Model3DTransformation, Model3DTransformationEvent> m_Reference;
    Model3DTransformation* m_Floating = nullptr;
    RegisterCoordinationData* m_Coordination = nullptr;
};
