#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <memory>

class felnManagementShader;

/// Draws the ray-traced colour texture over the viewport left by the last
/// caster, after clearing the bound frame buffer to grey 0.5.
class RaycastingResultShader
{
public:
    RaycastingResultShader();
    ~RaycastingResultShader();

    RaycastingResultShader(const RaycastingResultShader&) = delete;
    RaycastingResultShader& operator=(const RaycastingResultShader&) = delete;

    void initialize();
    void execute(GLuint texture);

private:
    GLVertexArray m_VertexArray;
    GLBuffer m_VertexBuffer;
    GLBuffer m_IndexBuffer;
    std::unique_ptr<felnManagementShader> m_Program;
};
