#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <memory>
#include <vector>

class felnFrameBufferObject;
class felnHalfMesh;
class felnManagementShader;

/// Draws the depth maps of the slab that CR removes from the 3D view: the
/// slab between the outermost layer (0) and the selected layer k, closed by
/// the band between their border loops. Three targets of the view's size
/// (one RGBA32F colour texture and a depth texture each): the front map (near
/// surface of the slab), the back map (layer k and the band seen from the
/// viewer, where a ray leaves the slab) and the inner back map (the far side
/// of layer k). The cropping ray caster samples their depth textures; only
/// depth is drawn, and a pixel where nothing was drawn keeps depth 1. Maps are drawn in the square
/// centred viewport of the view, like the proxy cube's faces.
///
/// The layer and loop slots and the scalp mesh belong to the CR model and
/// must outlive this object. GL work needs the 3D view's context current.
class VolumeMeshShader
{
public:
    explicit VolumeMeshShader(const float* scaleFactors);
    ~VolumeMeshShader();

    VolumeMeshShader(const VolumeMeshShader&) = delete;
    VolumeMeshShader& operator=(const VolumeMeshShader&) = delete;

    /// Targets at 400 x 400 (or the size of an earlier resize), the program
    /// and the vertex buffer. A second call only recreates the targets.
    void initialize();
    /// Targets at (factor x width) x (factor x height); works before initialize.
    void resize(int width, int height);
    void setFFBOSizeFactor(float factor) { m_SizeFactor = factor; }
    void setSlideCrop(int layer) { m_SelectedLayer = layer; }
    void setMesh(felnHalfMesh* mesh) { m_Mesh = mesh; }
    void setMeshes(std::vector<float>* layers) { m_Layers = layers; }
    void setMeshesBoundary(std::vector<float>* loops) { m_Loops = loops; }
    void setProjectionMatrix(const glm::mat4& m) { m_Projection = m; }
    void setModelViewMatrix(const glm::mat4& m) { m_ModelView = m; }

    felnFrameBufferObject* getFrontDepthmapFBO() const { return m_Front.get(); }
    felnFrameBufferObject* getBackDepthmapFBO() const { return m_Back.get(); }
    felnFrameBufferObject* getInnerMeshBackDepthmapFBO() const { return m_InnerBack.get(); }
    int getWidth() const { return m_Width; }
    int getHeight() const { return m_Height; }
    int getSlideCrop() const { return m_SelectedLayer; }
    bool isInitialized() const { return m_Program != nullptr; }
    /// The square viewport the maps are drawn in (x, y, width, height).
    glm::ivec4 squareViewport() const;

    /// Front map: layer 0 seen from outside, then the band from inside.
    void frontVolumeMesh(bool clear);
    /// Back map: layer k and the band, back faces culled.
    void backVolumeMesh(bool clear);
    /// Inner back map: the far side of layer k.
    void createInnerMeshBackDepthmap();

    /// The active faces of the scalp mesh in the colour of `type`, into the
    /// framebuffer bound now.
    void renderTrianglesMesh(int type);
    void renderTrianglesMeshes(int layer);
    void renderBoundaryMesh(int layer, int type);
    void renderMesh(int count, const glm::mat4& mvp, const glm::vec4* points, int type);

private:
    void createTargets(int width, int height);
    void deleteTargets();
    /// Binds `target`, clears it and sets the square viewport (step common
    /// to the three maps).
    void beginMap(felnFrameBufferObject* target);
    void endMap(felnFrameBufferObject* target);
    const std::vector<float>* layer(int k) const;
    const std::vector<float>* loop(int k) const;

    std::unique_ptr<felnFrameBufferObject> m_Front;
    std::unique_ptr<felnFrameBufferObject> m_Back;
    felnHalfMesh* m_Mesh = nullptr;
    std::vector<float>* m_Layers = nullptr;
    std::vector<float>* m_Loops = nullptr;
    std::unique_ptr<felnFrameBufferObject> m_InnerBack;
    glm::mat4 m_Projection{1.0f};
    glm::mat4 m_ModelView{1.0f};
    int m_Height = 0;
    int m_Width = 0;
    float m_SizeFactor = 1.0f;
    std::unique_ptr<felnManagementShader> m_Program;
    GLBuffer m_VertexBuffer;
    GLVertexArray m_VertexArray;
    float m_ScaleFactors[4];
    int m_SelectedLayer = 0;
};
