#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <memory>

class felnManagementShader;

/// Copies a depth texture into the depth buffer of the bound frame buffer, so
/// that geometry drawn afterwards is hidden behind the volume surface. The
/// caller sets the viewport, enables the depth test and masks colour writes.
class DepthRenderer
{
public:
    DepthRenderer();
    ~DepthRenderer();

    DepthRenderer(const DepthRenderer&) = delete;
    DepthRenderer& operator=(const DepthRenderer&) = delete;

    void initialize();
    void execute(GLuint depthTexture);

private:
    GLVertexArray m_VertexArray;
    GLBuffer m_VertexBuffer;
    GLBuffer m_IndexBuffer;
    std::unique_ptr<felnManagementShader> m_Program;
};
