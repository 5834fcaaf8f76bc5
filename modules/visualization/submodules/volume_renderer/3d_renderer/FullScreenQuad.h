#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <memory>

class felnManagementShader;

namespace felnVolumeQuad
{
/// Builds a program from two resources and the quad (-1..1, texture 0..1) with
/// attributes "position" and "texCoord"; sets `sampler` to unit 0. A program
/// that does not link is reported for `passName` and gives null (no quad).
std::unique_ptr<felnManagementShader> buildQuadProgram(const char* passName, const char* vertexResource,
                                                      const char* fragmentResource, const char* sampler,
                                                      GLVertexArray& vertexArray, GLBuffer& vertexBuffer,
                                                      GLBuffer& indexBuffer);
/// Fills the quad's vertex array (positions then texture coordinates,
/// interleaved) and index buffer for `program`, creating the objects that are
/// still empty. `texCoordAttribute` names the program's texture-coordinate input.
void uploadQuad(GLuint program, const char* texCoordAttribute, GLVertexArray& vertexArray, GLBuffer& vertexBuffer,
                GLBuffer& indexBuffer);
void deleteQuad(std::unique_ptr<felnManagementShader>& program, GLVertexArray& vertexArray, GLBuffer& vertexBuffer,
                GLBuffer& indexBuffer);
} // namespace felnVolumeQuad
