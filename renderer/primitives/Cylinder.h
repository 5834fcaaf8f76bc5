#pragma once

#include "renderer/primitives/InstancedPrimitive.h"

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <vector>

class felnManagementShader;
struct QLoadImage;

/// Fill modes of the cylinder.
namespace ModeTypeFilled
{
enum TypeFilled
{
    FILLED = 0,
    OUTLINE = 1,
    POINTS = 2,
    WIREFRAME = 3
};
} // namespace ModeTypeFilled

/// Capped cylinders of radius 1 along y from -0.5 to 0.5, scaled by one
/// radius and one height, each instance with its own initial position and
/// rotation; drawn with three instanced draws (the side as a triangle strip,
/// each cap as a triangle fan). Default program ":/geometry_vert" +
/// ":/geometry_frag"; can take a user's program and the volume's front and
/// back depth textures.
///
/// Order of use: optionally setShaderProgram, addCylindersDefaultForAll (the
/// first call builds the mesh and the GL objects), the per-instance positions
/// and rotations; then per frame bindingRender, setIDTextureActivated,
/// setTranslateForAll, setGlobalTransformations, optionally setDepthTexture
/// and setDepthTextureBack, geometryRender, releasingRender. GUI thread only,
/// with the view's context current.
class Cylinder
{
public:
    Cylinder();
    ~Cylinder();
    Cylinder(const Cylinder&) = delete;
    Cylinder& operator=(const Cylinder&) = delete;

    bool setShaderProgram(felnManagementShader* program);
    /// Replaces all instances by `count` cylinders; the first call builds the
    /// mesh of `resolution` points around and the GL objects. A mesh too large
    /// for 16-bit indices is refused, with a message, and nothing changes.
    void addCylindersDefaultForAll(unsigned short count, float radius, float height, unsigned short resolution,
                                   glm::vec4 colour);
    /// 4a + 2 vertices: side, bottom centre and rim, top centre and rim. No OpenGL call.
    bool makeCylinder(unsigned short resolution);
    void initializePrimitive();
    void defaultResourceFile();
    void createBuffers();
    void initPrimitive();
    void createAndInitializeMatrices();
    void createAndInitializeSettings(glm::vec4 colour, float radius, float height);

    void setInitialPositionForEach(int index, glm::vec3 p);
    void setInitialRotateForEach(int index, glm::vec3 degrees);
    void setTranslateForAll(glm::vec3 t);
    void setGlobalTransformations(glm::mat4 projection, glm::mat4 modelView);
    void setIDTextureActivated(int unit);
    void setDepthTexture(GLuint id) { m_Core.depth.setFront(id); }
    void setDepthTextureBack(GLuint id) { m_Core.depth.setBack(id); }
    bool bindingRender();
    void releasingRender();
    void geometryRender(ModeTypeFilled::TypeFilled mode);
    void drawGeometry(ModeTypeFilled::TypeFilled mode, int imageUnit);

    const std::vector<felnPrimitives::PrimitiveVertex>& getVertices() const { return m_Core.vertices; }
    const std::vector<GLushort>& getIndices() const { return m_Core.indices; }
    /// Index counts of the side and of each cap.
    std::size_t getSideIndexCount() const { return m_SideCount; }
    std::size_t getCapIndexCount() const { return m_CapCount; }
    std::uint32_t getInstanceCount() const { return m_Core.getInstanceCount(); }
    glm::mat4 getInstanceMatrix(std::size_t i) const { return m_Core.instanceMatrix(i); }
    bool isReady() const { return m_Core.isReady(); }
    bool isFrontDepthOn() const { return m_Core.depth.frontOn; }
    bool isBackDepthOn() const { return m_Core.depth.backOn; }

private:
    felnPrimitives::InstancedPrimitive m_Core;
    unsigned short m_Count = 0;
    std::size_t m_SideCount = 0;
    std::size_t m_CapCount = 0;
    std::vector<QLoadImage*> m_Images;
    int m_ImageMode = 0;
};
