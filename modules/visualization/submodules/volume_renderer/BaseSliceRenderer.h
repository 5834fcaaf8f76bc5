#pragma once

#include "renderer/GLObject.h"
#include "renderer/SubRendererBase.h"

#include <GL/glew.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <string>

class felnManagementShader;

/// Pass of one 2D view: one quad whose four corners carry 3D coordinates into
/// the volume texture. Owns the quad, the program and the MVP matrix; the
/// subclass binds the textures. Draws into whatever framebuffer is bound.
///
/// As a pass of a 2D view, the quad is drawn over the whole view, not only
/// over the view's centred square: the square keeps its mapping (the MVP's
/// -1..1 still spans the square) but a zoomed or panned slice reaches the
/// view's edges instead of being cut at the square's.
class BaseSliceRenderer : public SubRendererBase
{
public:
    BaseSliceRenderer();
    /// Needs the tab's GL context current.
    ~BaseSliceRenderer() override;

    BaseSliceRenderer(const BaseSliceRenderer&) = delete;
    BaseSliceRenderer& operator=(const BaseSliceRenderer&) = delete;

    void setVertexShaderPath(const std::string& path) { m_VertexShaderPath = path; }
    void setFragmentShaderPath(const std::string& path) { m_FragmentShaderPath = path; }

    /// Compiles, links and builds the quad; a second call does nothing.
    void initialize() override;
    /// Draws over the whole view once resize() and viewportChanged() gave the
    /// view's size and square (see the class), else in the current viewport.
    /// Leaves the viewport as it found it.
    void render() override;
    /// Draws in the current viewport only (an off-screen read-back of the
    /// square, for example).
    void renderInCurrentViewport();
    void resize(int width, int height) override;
    void viewportChanged(int x, int y, int width, int height) override;

    /// The setters store the value; the pass uploads it when it next draws,
    /// with its own view's context current (a setter may run while another
    /// view's context, or none, is current: a panel, another view's handler).
    void setMVPMatrix(const glm::mat4& mvp);
    /// Corners in view space, counter-clockwise from the top right.
    void setPlanePos(glm::vec3& p0, glm::vec3& p1, glm::vec3& p2, glm::vec3& p3);
    /// Volume-texture coordinates of the four corners.
    void setPlaneTex(glm::vec3& t0, glm::vec3& t1, glm::vec3& t2, glm::vec3& t3);

    bool isInitialized() const { return m_Initialized; }
    /// Throws std::runtime_error before initialize().
    felnManagementShader* getSliceShaderProgram();

    const glm::mat4& getMVPMatrix() const { return m_MVP; }

protected:
    /// Binds the textures and sets the sampler uniforms, with the program bound.
    virtual void configureTextureUnits() = 0;

private:
    void uploadVertices();
    void draw(const glm::mat4& mvp);

    std::unique_ptr<felnManagementShader> m_Program;
    std::string m_VertexShaderPath;
    std::string m_FragmentShaderPath;
    bool m_Initialized = false;
    GLVertexArray m_VertexArray;
    GLBuffer m_VertexBuffer;
    GLBuffer m_IndexBuffer;
    glm::mat4 m_MVP{1.0f};
    /// The MVP last given to the program (the view's or the whole-view one).
    glm::mat4 m_UploadedMVP{1.0f};
    bool m_MVPChanged = false;
    int m_ViewWidth = 0;
    int m_ViewHeight = 0;
    int m_SquareX = 0;
    int m_SquareY = 0;
    int m_SquareSide = 0;
    bool m_VerticesChanged = false;
    glm::vec3 m_Positions[4] = {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    // Top edge of the quad (y = 1) to texture row 0, middle z slice.
    glm::vec3 m_TexCoords[4] = {{1, 0, 0.5f}, {0, 0, 0.5f}, {0, 1, 0.5f}, {1, 1, 0.5f}};
};
