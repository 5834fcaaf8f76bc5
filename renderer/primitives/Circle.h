#pragma once

#include "renderer/primitives/InstancedPrimitive.h"

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <vector>

struct QLoadImage;

/// Flat discs, rings or dot circles of radius 1 in the xy plane, scaled per
/// instance, all drawn by one instanced draw with the program
/// ":/primitive_object_vert" + ":/primitive_object_frag". The fill mode is
/// chosen once by initializePrimitive and decides both the mesh and the draw.
///
/// Order of use: initializePrimitive(mode), addFirstCircleSettingResolution
/// (the first call builds the mesh), setInitialPositionForAll; then per frame
/// bindingRender, setIDTextureActivated, setTranslateForAll,
/// setGlobalTransformations, primitiveRender, releasingRender. The user sets
/// blending. GUI thread only, with the view's context current.
class Circle
{
public:
    enum TypeFilled
    {
        FILLED = 0,
        OUTLINE = 1,
        POINTS = 2,
        WIREFRAME = 3
    };

    Circle();
    ~Circle();
    Circle(const Circle&) = delete;
    Circle& operator=(const Circle&) = delete;

    void initializePrimitive(TypeFilled mode);
    void defaultResourceFile();
    void createBuffers();
    void initPrimitive();

    /// Adds one instance of radius `size`; the first call builds the mesh of
    /// `resolution` sides, later calls keep it. A mesh too large for 16-bit
    /// indices is refused, with a message, and no instance is added.
    void addFirstCircleSettingResolution(float size, unsigned short resolution, glm::vec4 colour);
    /// Disc of n triangles (3n vertices) in modes FILLED, POINTS and
    /// WIREFRAME, else a ring of n points. No OpenGL call. False when too large.
    bool makeCircle(unsigned short n);
    void createAndInitializeNewMatrix();
    void createAndInitializeNewSetting(glm::vec4 colour, float size);
    void updatingBuffersPrimitive();
    void updatingInstance();

    void setInitialPositionForAll(glm::vec3 p);
    void setTranslateForAll(glm::vec3 t);
    void setGlobalTransformations(glm::mat4 projection, glm::mat4 modelView);
    void setIDTextureActivated(int unit);
    bool bindingRender();
    void releasingRender();
    void primitiveRender();
    void drawPrimitive(int imageUnit);

    TypeFilled getMode() const { return m_Mode; }
    const std::vector<felnPrimitives::PrimitiveVertex>& getVertices() const { return m_Core.vertices; }
    const std::vector<GLushort>& getIndices() const { return m_Core.indices; }
    std::uint32_t getInstanceCount() const { return m_Core.getInstanceCount(); }
    glm::mat4 getInstanceMatrix(std::size_t i) const { return m_Core.instanceMatrix(i); }
    bool isReady() const { return m_Core.isReady(); }

private:
    felnPrimitives::InstancedPrimitive m_Core;
    TypeFilled m_Mode = FILLED;
    std::vector<QLoadImage*> m_Images;
};
