/*
 * Gives the other features access to the volume renderer's models and passes. The pointers are put
 * in by the setters in the header, and the getters send them through reportIfMissing, which passes
 * them on unchanged and prints a line when one is still null. Nothing is created or deleted here.
 */
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"

#include <iostream>
#include <utility>

namespace
{
// Being a template, it returns the caller's own pointer type, so one function serves the models
// and the passes.
template <typename T>
T* reportIfMissing(T* reference, const char* getter, const char* what)
{
    // The message repeats on each call while the reference is empty.
    if (reference == nullptr)
        std::cout << "VisSubModuleBaseVolumeRenderer::" << getter << "() -->> " << what << " not set!" << std::endl;
    return reference;
}
} // namespace

VisSubModuleBaseVolumeRenderer::VisSubModuleBaseVolumeRenderer(std::string name)
    : VisualizationSubModule(std::move(name))
{
}

VisSubModuleBaseVolumeRenderer::~VisSubModuleBaseVolumeRenderer() = default;

ModelVolume* VisSubModuleBaseVolumeRenderer::getModelVolume() const
{
    return reportIfMissing(m_ModelVolume, "getModelVolume", "model");
}

Model2DRendering* VisSubModuleBaseVolumeRenderer::getModel2DRendering() const
{
    return reportIfMissing(m_Model2DRendering, "getModel2DRendering", "model");
}

Model3DRendering* VisSubModuleBaseVolumeRenderer::getModel3DRendering() const
{
    return reportIfMissing(m_Model3DRendering, "getModel3DRendering", "model");
}

ModelTransferFunction* VisSubModuleBaseVolumeRenderer::getModelTransferFunction() const
{
    return reportIfMissing(m_ModelTransferFunction, "getModelTransferFunction", "model");
}

// Passes are set later than models: the single-volume sub-module fills this one in
// configure3DView, not in init.
BaseRaycastingVolumeRenderer3D* VisSubModuleBaseVolumeRenderer::getRaycastingVolumeRenderer3D() const
{
    return reportIfMissing(m_VolumeRenderer, "getRaycastingVolumeRenderer3D", "renderer");
}

BaseSliceRenderer* VisSubModuleBaseVolumeRenderer::getSliceRendererAxial() const
{
    return reportIfMissing(m_SliceAxial, "getSliceRendererAxial", "renderer");
}

BaseSliceRenderer* VisSubModuleBaseVolumeRenderer::getSliceRendererCoronal() const
{
    return reportIfMissing(m_SliceCoronal, "getSliceRendererCoronal", "renderer");
}

BaseSliceRenderer* VisSubModuleBaseVolumeRenderer::getSliceRendererSagittal() const
{
    return reportIfMissing(m_SliceSagittal, "getSliceRendererSagittal", "renderer");
}
