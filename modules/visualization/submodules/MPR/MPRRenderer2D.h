#pragma once

#include "renderer/GLObject.h"
#include "renderer/SubRendererBase.h"

#include <GL/glew.h>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <memory>

class felnManagementShader;

/// The pass that draws the oblique plane's trace in one 2D view: a segment
/// across the view and a short tick along the plane's normal, in the view's
/// colour (axial magenta, coronal blue, sagittal cyan), through the view's
/// model-view-projection matrix. Drawn only while enabled; its GL objects
/// are made once, when the view's context is up or at the first draw.
class MPRRenderer2D : public SubRendererBase
{
public:
    enum View
    {
        AXIAL = 0,
        CORONAL = 1,
        SAGITTAL = 2
    };

    explicit MPRRenderer2D(View view);
    /// Needs the view's context current once initialised.
    ~MPRRenderer2D() override;

    MPRRenderer2D(const MPRRenderer2D&) = delete;
    MPRRenderer2D& operator=(const MPRRenderer2D&) = delete;

    void initialize() override;
    void render() override;
    void resize(int, int) override {}
    void viewportChanged(int x, int y, int width, int height) override;

    /// Uploaded at the next draw.
    void setCoordinates(const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& centre, const glm::vec3& tick);
    void getCoordinates(glm::vec3& p1, glm::vec3& p2, glm::vec3& centre, glm::vec3& tick) const;
    void setMVPMatrix(const glm::mat4& mvp) { m_MVP = mvp; }
    glm::mat4 getMVPMatrix() const { return m_MVP; }
    void setEnabled(bool enabled) { m_Enabled = enabled; }
    bool isEnabled() const { return m_Enabled; }
    bool isInitialized() const { return m_Initialized; }
    View getView() const { return m_View; }
    bool isAxial() const { return m_View == AXIAL; }
    bool isCoronal() const { return m_View == CORONAL; }
    glm::vec4 getColor() const { return m_Color; }
    /// (x, y, width, height) as last given to viewportChanged.
    const int* getViewport() const { return m_Viewport; }

private:
    bool m_Enabled = false;
    View m_View;
    glm::vec4 m_Color;
    GLVertexArray m_VertexArray;
    GLBuffer m_VertexBuffer;
    GLBuffer m_IndexBuffer;
    std::shared_ptr<felnManagementShader> m_Program;
    glm::vec3 m_Points[4];
    bool m_Initialized = false;
    glm::mat4 m_MVP{1.0f};
    int m_Viewport[4] = {0, 0, 0, 0};
};
