#pragma once

#include "renderer/SubRendererBase.h"

#include <glm/mat4x4.hpp>

#include <memory>
#include <vector>

class VolumeMeshShader;
class felnHalfMesh;

/// The CR pass of the 3D view. It owns the depth maps of the selected layer
/// (VolumeMeshShader), which the cropping ray caster draws and samples every
/// frame, keeps them fed with the layers, the selected layer, the scalp mesh
/// and the view's matrices, and itself draws the scalp mesh in green while a
/// mesh exists and no layers have been computed.
///
/// Nothing of GL is made before CR is first switched on or layers are first
/// computed. The slots and the mesh belong to the CR model. GUI thread, 3D
/// view's context current for initialize, render and resize.
class CRRenderer3D : public SubRendererBase
{
public:
    explicit CRRenderer3D(const float* scaleFactors);
    ~CRRenderer3D() override;

    CRRenderer3D(const CRRenderer3D&) = delete;
    CRRenderer3D& operator=(const CRRenderer3D&) = delete;

    void initialize() override;
    void render() override;
    void resize(int width, int height) override;

    VolumeMeshShader* getVolumeMeshShader() const { return m_Shader.get(); }

    void setModelViewMatrix(const glm::mat4& m);
    void setProjectionMatrix(const glm::mat4& m);
    void setSlideCrop(int layer);
    void setMeshes(std::vector<float>* layers);
    void setMeshesBoundary(std::vector<float>* loops);
    void setMesh(felnHalfMesh* mesh);
    /// True initialises the pass (with the context current) the first time.
    void setStatusCrop(bool computed);
    void setCRActivated(bool activated);
    void setIsMeshCreated(bool created) { m_MeshCreated = created; }

    bool isMeshCreated() const { return m_MeshCreated; }
    bool getStatusCrop() const { return m_CropComputed; }
    bool isCRActivated() const { return m_CRActivated; }
    bool isInitialized() const { return m_Initialized; }
    int getSlideCrop() const { return m_SelectedLayer; }
    glm::mat4 getModelViewMatrix() const { return m_ModelView; }
    glm::mat4 getProjectionMatrix() const { return m_Projection; }

private:
    std::unique_ptr<VolumeMeshShader> m_Shader;
    bool m_MeshCreated = false;
    float m_SizeFactor = 1.0f;
    glm::mat4 m_Projection{1.0f};
    glm::mat4 m_ModelView{1.0f};
    int m_Height = 0;
    int m_Width = 0;
    float m_ScaleFactors[4];
    bool m_Initialized = false;
    felnHalfMesh* m_Mesh = nullptr;
    std::vector<float>* m_Loops = nullptr;
    std::vector<float>* m_Layers = nullptr;
    bool m_CRActivated = false;
    bool m_CropComputed = false;
    int m_SelectedLayer = 0;
};
