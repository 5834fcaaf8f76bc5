#pragma once

#include "modules/visualization/submodules/CR/render/CRDrawingGeometry.h"
#include "renderer/GLObject.h"
#include "renderer/SubRendererBase.h"

#include <GL/glew.h>
#include <glm/mat4x4.hpp>

#include <memory>
#include <utility>
#include <vector>

class felnAcquisition;
class felnManagementShader;

/// The CR line of one 2D view: where the selected layer crosses the view's
/// slice, in green, a closed curve on the axial view and an open one on the
/// coronal and sagittal views (the layers are open along the axial cut).
/// Recomputed from the layer at every draw; drawn only once layers exist and
/// while "Show Line" is on. The layer slots belong to the CR model. GL work
/// in the view's paint, with its context current.
class CRRenderer2D : public SubRendererBase
{
public:
    enum View
    {
        AXIAL = 0,
        CORONAL = 1,
        SAGITTAL = 2
    };

    explicit CRRenderer2D(View view);
    ~CRRenderer2D() override;

    CRRenderer2D(const CRRenderer2D&) = delete;
    CRRenderer2D& operator=(const CRRenderer2D&) = delete;

    void initialize() override;
    void render() override;
    void resize(int, int) override {}

    /// The volume whose dimensions and spacing place the slice.
    void setAcquisition(felnAcquisition* acquisition);
    /// Dimensions and view scale factors, as setAcquisition takes them.
    void setLineGeometry(const crdrawing::LineGeometry& geometry) { m_Geometry = geometry; }
    void setSlice(unsigned slice) { m_Slice = slice; }
    void setSlideCrop(int layer) { m_SelectedLayer = layer; }
    void setStatusCrop(bool computed) { m_CropComputed = computed; }
    void setVmeshes(std::vector<float>* layers) { m_Layers = layers; }
    void setDrawLine(bool on) { m_DrawLine = on; }
    /// Also reaches the program when it exists (the view's context current).
    void setMVPMatrix(const glm::mat4& mvp);

    /// The crossings of the selected layer with the slice (2D view coordinates).
    void interesectionPlane2Mesh();
    /// The last computed crossings, before ordering.
    const std::vector<std::pair<float, float>>& getLinePoints() const { return m_LinePoints; }

    View getView() const { return m_View; }
    unsigned getSlice() const { return m_Slice; }
    int getSlideCrop() const { return m_SelectedLayer; }
    bool getStatusCrop() const { return m_CropComputed; }
    bool getDrawLine() const { return m_DrawLine; }
    glm::mat4 getMVPMatrix() const { return m_MVP; }
    bool isInitialized() const { return m_Initialized; }
    /// Vertices drawn by the last render.
    int getDrawnCount() const { return m_DrawnCount; }

private:
    void compileShader();
    void createBufferObjects();

    View m_View;
    std::vector<std::pair<float, float>> m_LinePoints;
    felnAcquisition* m_Acquisition = nullptr;
    unsigned m_Slice = 0;
    bool m_Initialized = false;
    glm::mat4 m_MVP{1.0f};
    int m_SelectedLayer = 1;
    bool m_CropComputed = false;
    bool m_DrawLine = true;
    std::vector<float>* m_Layers = nullptr;
    std::shared_ptr<felnManagementShader> m_Program;
    GLVertexArray m_VertexArray;
    GLBuffer m_VertexBuffer;
    crdrawing::LineGeometry m_Geometry;
    int m_DrawnCount = 0;
};
