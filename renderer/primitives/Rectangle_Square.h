#pragma once

#include "renderer/primitives/InstancedPrimitive.h"

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <vector>

struct QLoadImage;

/// Flat rectangles (bars) in the xy plane: a square from -1 to 1 scaled by a
/// half-width and a half-height, each instance with its own initial position
/// and rotation, all drawn by one instanced draw with the program
/// ":/primitive_object_vert" + ":/primitive_object_frag".
///
/// Order of use: addRectanglesDefaultForAll (the first call builds the mesh
/// and the GL objects), the per-instance positions and rotations; then per
/// frame bindingRender, setIDTextureActivated, setTranslateForAll,
/// setGlobalTransformations, geometryRender, releasingRender. GUI thread only,
/// with the view's context current.
class Rectangle_Square
{
public:
    enum TypeFilled
    {
        FILLED = 0,
        OUTLINE = 1,
        POINTS = 2,
        WIREFRAME = 3
    };

    Rectangle_Square();
    ~Rectangle_Square();
    Rectangle_Square(const Rectangle_Square&) = delete;
    Rectangle_Square& operator=(const Rectangle_Square&) = delete;

    /// Replaces all instances by `count` bars of half-width `width` and
    /// half-height `height`, at the origin and unrotated.
    void addRectanglesDefaultForAll(unsigned short count, float width, float height, glm::vec4 colour);
    /// Four corners (1, 1), (-1, 1), (-1, -1), (1, -1). No OpenGL call.
    void makeRectangle();
    void initializePrimitive();
    void defaultResourceFile();
    void createBuffers();
    void initPrimitive();
    void createAndInitializeMatrices();
    void createAndInitializeSettings(glm::vec4 colour, float width, float height);

    void setInitialPositionForEach(unsigned int index, glm::vec3 p);
    void setInitialRotateForEach(unsigned int index, glm::vec3 degrees);
    void setTranslateForAll(glm::vec3 t);
    void setGlobalTransformations(glm::mat4 projection, glm::mat4 modelView);
    void setIDTextureActivated(unsigned int unit);
    bool bindingRender();
    void releasingRender();
    void geometryRender(TypeFilled mode);
    void drawGeometry(TypeFilled mode, unsigned int imageUnit);
    /// Attaches no image (no part of the program supplies one).
    void createLoadImageToTexture(QLoadImage* image);

    const std::vector<felnPrimitives::PrimitiveVertex>& getVertices() const { return m_Core.vertices; }
    const std::vector<GLushort>& getIndices() const { return m_Core.indices; }
    std::uint32_t getInstanceCount() const { return m_Core.getInstanceCount(); }
    glm::mat4 getInstanceMatrix(std::size_t i) const { return m_Core.instanceMatrix(i); }
    bool isReady() const { return m_Core.isReady(); }

private:
    felnPrimitives::InstancedPrimitive m_Core;
    unsigned short m_Count = 0;
    QLoadImage* m_Image = nullptr;
};
