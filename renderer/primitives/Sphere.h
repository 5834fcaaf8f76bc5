#pragma once

#include "renderer/primitives/InstancedPrimitive.h"

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <vector>

class felnManagementShader;
struct QLoadImage;

/// UV spheres of radius 1 scaled per instance, all drawn by one instanced
/// draw. Each instance's enable value (its alpha truncated, 0 when disabled)
/// also goes to the GPU, where the default program
/// ":/primitive_object_v2_vert" + ":/primitive_object_v2_frag" hides
/// instances whose value is 0. Can take a user's program and the volume's
/// front and back depth textures.
///
/// Order of use: optionally setShaderProgram, initializePrimitive,
/// addFirstSphereCustomized (the first call builds the mesh),
/// setInitialPositionForAll; then per frame bindingRender,
/// setIDTextureActivated, setTranslateForAll, setGlobalTransformations,
/// optionally setDepthTexture and setDepthTextureBack, primitiveRender,
/// releasingRender. GUI thread only, with the view's context current.
class Sphere
{
public:
    enum TypeFilled
    {
        FILLED = 0,
        OUTLINE = 1,
        POINTS = 2,
        WIREFRAME = 3
    };

    Sphere();
    ~Sphere();
    Sphere(const Sphere&) = delete;
    Sphere& operator=(const Sphere&) = delete;

    /// A program with a non-zero id is used from now on and stays the giver's.
    bool setShaderProgram(felnManagementShader* program);
    void initializePrimitive();
    void defaultResourceFile();
    void createBuffers();
    void initPrimitive();

    /// Adds one instance; the first call builds the mesh of `stacks` rings of
    /// `slices` vertices, later calls keep it. A mesh too large for 16-bit
    /// indices is refused, with a message, and no instance is added.
    void addFirstSphereCustomized(float radius, unsigned short stacks, unsigned short slices, glm::vec4 colour);
    /// n x a vertices and 6 (a - 1)(n - 1) indices. No OpenGL call. False when too large.
    bool makeSphere(unsigned short stacks, unsigned short slices);
    void createAndInitializeNewMatrix();
    void createAndInitializeNewSetting(glm::vec4 colour, float radius);
    void updatingBuffersPrimitive();
    void updatingInstance();

    void setInitialPositionForAll(glm::vec3 p);
    void setTranslateForAll(glm::vec3 t);
    void setGlobalTransformations(glm::mat4 projection, glm::mat4 modelView);
    void setIDTextureActivated(unsigned short unit);
    void setDepthTexture(GLuint id) { m_Core.depth.setFront(id); }
    void setDepthTextureBack(GLuint id) { m_Core.depth.setBack(id); }
    bool bindingRender();
    void releasingRender();
    void primitiveRender(TypeFilled mode);
    void drawPrimitive(TypeFilled mode, unsigned short imageUnit);

    const std::vector<felnPrimitives::PrimitiveVertex>& getVertices() const { return m_Core.vertices; }
    const std::vector<GLushort>& getIndices() const { return m_Core.indices; }
    std::uint32_t getInstanceCount() const { return m_Core.getInstanceCount(); }
    glm::mat4 getInstanceMatrix(std::size_t i) const { return m_Core.instanceMatrix(i); }
    bool isReady() const { return m_Core.isReady(); }
    felnManagementShader* getShaderProgram() const { return m_Core.getShaderProgram(); }
    bool isFrontDepthOn() const { return m_Core.depth.frontOn; }
    bool isBackDepthOn() const { return m_Core.depth.backOn; }
    /// The enable values and colours sent by the last render.
    const std::vector<GLint>& getFrameEnables() const { return m_Core.frameEnables(); }
    const std::vector<glm::vec4>& getFrameColours() const { return m_Core.frameColours(); }

private:
    felnPrimitives::InstancedPrimitive m_Core;
    QLoadImage* m_Image = nullptr;
};
