#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <string>

class BaseRaycastingVolumeRenderer3D;
class BaseSliceRenderer;
class Model2DRendering;
class Model3DRendering;
class ModelDiffusionUI;
class ModelTransferFunction;
class ModelVolume;

/// The volume-renderer hub of a visualization module: the volume,
/// transfer-function, 2D- and 3D-rendering models and the 3D and slice passes
/// that show the module's acquisition. Every module adds its volume sub-module
/// (derived from this class) first, under the name
/// "VisSubModuleBaseVolumeRenderer"; the other features find it by that name.
/// The hub holds references only; the derived sub-module creates and owns.
class VisSubModuleBaseVolumeRenderer : public VisualizationSubModule
{
public:
    static constexpr const char* SUB_MODULE_NAME = "VisSubModuleBaseVolumeRenderer";

    explicit VisSubModuleBaseVolumeRenderer(std::string name);
    ~VisSubModuleBaseVolumeRenderer() override;

    /// Each getter prints a line ending in " -->> model not set!" or
    /// " -->> renderer not set!" on standard output and returns null while
    /// its reference is empty.
    ModelVolume* getModelVolume() const;
    Model2DRendering* getModel2DRendering() const;
    Model3DRendering* getModel3DRendering() const;
    ModelTransferFunction* getModelTransferFunction() const;
    BaseRaycastingVolumeRenderer3D* getRaycastingVolumeRenderer3D() const;
    BaseSliceRenderer* getSliceRendererAxial() const;
    BaseSliceRenderer* getSliceRendererCoronal() const;
    BaseSliceRenderer* getSliceRendererSagittal() const;
    /// The diffusion display (which volume of a diffusion series is shown) of
    /// the volume sub-modules that show a series; null for the others.
    virtual ModelDiffusionUI* getModelDiffusionUI() const { return nullptr; }

    void setModelVolume(ModelVolume* model) { m_ModelVolume = model; }
    void setModel2DRendering(Model2DRendering* model) { m_Model2DRendering = model; }
    void setModel3DRendering(Model3DRendering* model) { m_Model3DRendering = model; }
    void setModelTransferFunction(ModelTransferFunction* model) { m_ModelTransferFunction = model; }
    void setRaycastingVolumeRenderer3D(BaseRaycastingVolumeRenderer3D* renderer) { m_VolumeRenderer = renderer; }
    void setSliceRendererAxial(BaseSliceRenderer* renderer) { m_SliceAxial = renderer; }
    void setSliceRendererCoronal(BaseSliceRenderer* renderer) { m_SliceCoronal = renderer; }
    void setSliceRendererSagittal(BaseSliceRenderer* renderer) { m_SliceSagittal = renderer; }

private:
    ModelVolume* m_ModelVolume = nullptr;
    Model2DRendering* m_Model2DRendering = nullptr;
    Model3DRendering* m_Model3DRendering = nullptr;
    ModelTransferFunction* m_ModelTransferFunction = nullptr;
    BaseRaycastingVolumeRenderer3D* m_VolumeRenderer = nullptr;
    BaseSliceRenderer* m_SliceAxial = nullptr;
    BaseSliceRenderer* m_SliceCoronal = nullptr;
    BaseSliceRenderer* m_SliceSagittal = nullptr;
};
