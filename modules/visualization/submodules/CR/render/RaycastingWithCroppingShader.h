#pragma once

#include "modules/visualization/submodules/CR/render/CRDrawingGeometry.h"
#include "modules/visualization/submodules/CR/render/VolumeMeshShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnManagementShader.h"

#include <GL/glew.h>
#include <glm/gtc/type_ptr.hpp>

#include <iostream>

/// A ray caster of the 3D view that shows the head peeled down to the
/// selected CR layer: the caster `Base` with a crop fragment program and the
/// three depth maps of the removed slab (VolumeMeshShader) on texture units
/// 8 (back), 9 (front) and 10 (inner back). Along each ray it stops
/// compositing where the ray enters the slab and resumes where it leaves it
/// through the selected layer. The same program marks the dividing axial
/// slice in red while it is being chosen (fast CR), can show only the
/// selected layer's surface (single layer) and can draw the outer skin as a
/// translucent shell (crystal effect).
///
/// Created with its defaults and not attached to a renderer: the CR observer
/// swaps it into the volume renderer while CR is on. Settings reach the
/// program at once when it is initialised and at initialize() otherwise.
/// The depth maps are not owned. GUI thread, 3D view's context current for
/// everything that touches GL.
template <class Base>
class RaycastingWithCroppingShader : public Base
{
public:
    RaycastingWithCroppingShader() = default;
    ~RaycastingWithCroppingShader() override = default;

    void setVolumeMeshShader(VolumeMeshShader* maps) { m_DepthMaps = maps; }
    VolumeMeshShader* getVolumeMeshShader() const { return m_DepthMaps; }

    void initialize() override
    {
        if (m_CropInitialized)
            return;
        Base::initialize();
        if (!BaseRaycastingShader::isInitialized())
            return; // the program did not link (reported): draws nothing
        felnManagementShader& program = BaseRaycastingShader::getShader();
        if (!program.binding())
            return;
        const GLuint id = program.getProgram();
        glUniform1i(glGetUniformLocation(id, "enableCrop"), m_CropEnabled ? 1 : 0);
        glUniform1i(glGetUniformLocation(id, "enableFastCR"), m_FastCR ? 1 : 0);
        glUniform4fv(glGetUniformLocation(id, "planeAxialCR"), 1, glm::value_ptr(axialPlane()));
        glUniform1i(glGetUniformLocation(id, "singleLayer"), m_SingleLayer ? 1 : 0);
        glUniform1i(glGetUniformLocation(id, "crystalEffectEnabled"), m_CrystalEnabled ? 1 : 0);
        glUniform1i(glGetUniformLocation(id, "crystalEffectThickness"), m_CrystalThickness);
        const float alpha = static_cast<float>(m_CrystalOpacity) / 100.0f;
        std::cout << "l_crystalLayerAlpha: " << alpha << std::endl;
        glUniform1f(glGetUniformLocation(id, "crystalLayerAlpha"), alpha);
        glUniform1i(glGetUniformLocation(id, "depth_mesh_back"), 8);
        glUniform1i(glGetUniformLocation(id, "depth_mesh_front"), 9);
        const GLint innerBack = glGetUniformLocation(id, "depth_mesh_back_back");
        if (innerBack >= 0)
            glUniform1i(innerBack, 10);
        program.releasing();
        m_CropInitialized = true;
    }

    void execute(RaycastingPreRenderShader* pre) override
    {
        if (!m_CropInitialized)
            return;
        if (m_CropEnabled && m_DepthMaps != nullptr)
        {
            m_DepthMaps->frontVolumeMesh(true);
            m_DepthMaps->backVolumeMesh(true);
            m_DepthMaps->createInnerMeshBackDepthmap();
        }
        BaseRaycastingShader::execute(pre);
    }

    void resize(int width, int height) override { Base::resize(width, height); }

    bool isCropInitialized() const { return m_CropInitialized; }

    // Settings of the crop program.
    void setCropEnabled(bool on) { setFlag(m_CropEnabled, on, "enableCrop"); }
    void setSingleLayer(bool on) { setFlag(m_SingleLayer, on, "singleLayer"); }
    void setFastCR(bool on) { setFlag(m_FastCR, on, "enableFastCR"); }
    void setCrystalEffectEnabled(bool on) { setFlag(m_CrystalEnabled, on, "crystalEffectEnabled"); }
    void setCrystalEffectThickness(int voxels)
    {
        m_CrystalThickness = voxels;
        if (bind())
        {
            glUniform1i(location("crystalEffectThickness"), voxels);
            release();
        }
    }
    void setCrystalEffectOpacity(int percent)
    {
        m_CrystalOpacity = percent;
        if (bind())
        {
            glUniform1f(location("crystalLayerAlpha"), static_cast<float>(percent) / 100.0f);
            release();
        }
    }
    /// The dividing axial slice, shown as "planeAxialCR" = (0, 0, -1, slice / depth).
    void setAxialSlice(int slice)
    {
        m_AxialSlice = slice;
        if (bind())
        {
            glUniform4fv(location("planeAxialCR"), 1, glm::value_ptr(axialPlane()));
            release();
        }
    }
    /// Number of axial slices the red band of the dividing slice is measured in.
    void setAxialDepth(int depth) { m_AxialDepth = depth; }

    bool isCropEnabled() const { return m_CropEnabled; }
    bool isSingleLayer() const { return m_SingleLayer; }
    bool isFastCR() const { return m_FastCR; }
    int getAxialSlice() const { return m_AxialSlice; }
    bool isCrystalEffectEnabled() const { return m_CrystalEnabled; }
    int getCrystalEffectThickness() const { return m_CrystalThickness; }
    int getCrystalEffectOpacity() const { return m_CrystalOpacity; }
    glm::vec4 axialPlane() const { return crdrawing::axialSlicePlane(m_AxialSlice, m_AxialDepth); }

protected:
    void updateTextureUnits(RaycastingPreRenderShader* pre) override
    {
        Base::updateTextureUnits(pre);
        if (m_DepthMaps == nullptr)
            return;
        auto bindDepth = [](GLenum unit, felnFrameBufferObject* target) {
            glActiveTexture(unit);
            glBindTexture(GL_TEXTURE_2D, target != nullptr ? target->getDepthTexture() : 0);
        };
        bindDepth(GL_TEXTURE8, m_DepthMaps->getBackDepthmapFBO());
        bindDepth(GL_TEXTURE9, m_DepthMaps->getFrontDepthmapFBO());
        bindDepth(GL_TEXTURE10, m_DepthMaps->getInnerMeshBackDepthmapFBO());
        glActiveTexture(GL_TEXTURE0);
    }

private:
    bool bind() { return m_CropInitialized && BaseRaycastingShader::getShader().binding(); }
    void release() { BaseRaycastingShader::getShader().releasing(); }
    GLint location(const char* name) { return glGetUniformLocation(BaseRaycastingShader::getShader().getProgram(), name); }
    void setFlag(bool& field, bool on, const char* uniform)
    {
        field = on;
        if (bind())
        {
            glUniform1i(location(uniform), on ? 1 : 0);
            release();
        }
    }

    bool m_SingleLayer = false;
    bool m_CropEnabled = false;
    bool m_CropInitialized = false;
    bool m_FastCR = false;
    int m_AxialSlice = 0;
    bool m_CrystalEnabled = false;
    int m_CrystalThickness = 2;
    int m_CrystalOpacity = 25;
    VolumeMeshShader* m_DepthMaps = nullptr;
    int m_AxialDepth = 0;
};
