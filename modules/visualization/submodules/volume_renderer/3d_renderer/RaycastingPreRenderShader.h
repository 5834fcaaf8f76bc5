#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <memory>

class felnFrameBufferObject;
class felnManagementShader;

/// Draws the proxy cube (the volume box cut by the clipping values) into two
/// frame buffers, colour = texture coordinate of the surface: back faces (ray
/// exits) and front faces (ray entries). The cube lies in the centred square
/// viewport of side min(width, height).
class RaycastingPreRenderShader
{
public:
    /// Physical extent per axis / largest extent; the fourth is 1.
    explicit RaycastingPreRenderShader(const float scaleFactors[4]);
    ~RaycastingPreRenderShader();

    RaycastingPreRenderShader(const RaycastingPreRenderShader&) = delete;
    RaycastingPreRenderShader& operator=(const RaycastingPreRenderShader&) = delete;

    /// Two 400 x 400 face buffers, the program and the cube; runs once.
    void initialize();
    /// Cube coordinates (-1 .. 1 spans the volume); the z pair comes near
    /// (larger z) first. Rebuilds the cube when initialised.
    void setClippingValues(float xMin, float xMax, float yMin, float yMax, float zNear, float zFar);
    void setScaleFactors(const float factors[4]);
    void setMVP(const glm::mat4& mvp);
    /// New face buffers of the whole view's size (device pixels).
    void resize(int width, int height);
    /// Back faces then front faces into their buffers; leaves GL_CULL_FACE on
    /// with back faces culled and the depth test off.
    void execute();
    /// Deletes both face buffers (a hidden view); resize() builds them again.
    /// getBackFBO() and getFrontFBO() throw until then.
    void releaseFrameBuffers();

    /// Throw std::runtime_error before initialize().
    felnFrameBufferObject* getBackFBO();
    felnFrameBufferObject* getFrontFBO();

    bool isInitialized() const { return m_Initialized; }
    /// xMin, xMax, yMax, yMin, zNear, zFar.
    void getClippingValues(float out[6]) const;
    int getWidth() const { return m_Width; }
    int getHeight() const { return m_Height; }

private:
    void initDrawCube();
    void createFrameBuffers(int width, int height);
    void drawFaces(felnFrameBufferObject* target);

    bool m_Initialized = false;
    GLVertexArray m_VertexArray;
    GLBuffer m_VertexBuffer;
    GLBuffer m_IndexBuffer;
    float m_XMin = -1.0f;
    float m_XMax = 1.0f;
    float m_YMax = 1.0f;
    float m_YMin = -1.0f;
    float m_ZNear = 1.0f;
    float m_ZFar = -1.0f;
    GLint m_MVPLocation = -1;
    GLint m_ScaleFactorsLocation = -1;
    glm::vec3 m_Vertices[24];
    bool m_GeometryChanged = true;
    bool m_BuffersCreated = false;
    float m_ScaleFactors[4];
    float m_FBOSizeFactor = 1.0f;
    glm::mat4 m_MVP{1.0f};
    int m_Width = 0;
    int m_Height = 0;
    std::unique_ptr<felnManagementShader> m_Program;
    std::unique_ptr<felnFrameBufferObject> m_BackFBO;
    std::unique_ptr<felnFrameBufferObject> m_FrontFBO;
};
