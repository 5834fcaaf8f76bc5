/*
 * Renders triangle lists, built from the layer and loop slots, into three offscreen targets of
 * which only the depth is written. initialize must have made the program, the vertex buffer and
 * the targets, and the slots, selected layer and matrices must be set, before a map is drawn. A
 * map method brackets its draws with beginMap and endMap, picks the faces to cull and sends its
 * points through renderMesh, which uploads them to one shared buffer.
 */
#include "modules/visualization/submodules/CR/render/VolumeMeshShader.h"

#include "modules/visualization/submodules/CR/mesh/felnHalfMesh.h"
#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/render/CRDrawingGeometry.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnGeneralFunctions.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/type_ptr.hpp>

namespace
{
constexpr int INITIAL_TARGET_SIZE = 400;
} // namespace

VolumeMeshShader::VolumeMeshShader(const float* scaleFactors)
{
    // A null array gives four factors of 1. Otherwise four floats are copied, so the caller's
    // array may go afterwards.
    for (int i = 0; i < 4; ++i)
        m_ScaleFactors[i] = scaleFactors != nullptr ? scaleFactors[i] : 1.0f;
}

VolumeMeshShader::~VolumeMeshShader()
{
    deleteTargets();
    m_Program.reset();
    m_VertexArray.reset();
    m_VertexBuffer.reset();
}

void VolumeMeshShader::deleteTargets()
{
    m_Front.reset();
    m_Back.reset();
    m_InnerBack.reset();
}

void VolumeMeshShader::createTargets(int width, int height)
{
    // The old targets go first, so that two full sets never take up memory at once. Pointers taken
    // earlier from the FBO getters dangle after this.
    deleteTargets();
    auto make = [&] {
        return std::make_unique<felnFrameBufferObject>(width, height, 1, felnFrameBufferObject::DEPTH_TEXTURE,
                                                       GL_TEXTURE_2D, GL_RGBA32F);
    };
    m_Front = make();
    m_Back = make();
    m_InnerBack = make();
}

void VolumeMeshShader::initialize()
{
    // Before the first resize the targets have a size of their own; after it
    // they follow the view.
    if (m_Width > 0 && m_Height > 0)
        createTargets(static_cast<int>(m_SizeFactor * m_Width), static_cast<int>(m_SizeFactor * m_Height));
    else
        createTargets(INITIAL_TARGET_SIZE, INITIAL_TARGET_SIZE);
    // The targets above are replaced on each call, but the program and vertex state are built
    // once; m_Program doubles as the flag for that.
    if (m_Program != nullptr)
        return;
    m_Program = std::make_unique<felnManagementShader>();
    {
        QManagementResource vertex;
        QManagementResource fragment;
        m_Program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/mesh_vert"));
        m_Program->setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/mesh_frag"));
        m_Program->linkingForPass("VolumeMeshShader");
    }
    m_VertexArray = GLVertexArray::make();
    m_VertexBuffer = GLBuffer::make();
    glBindVertexArray(m_VertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    glEnableVertexAttribArray(0);
    // The vertex array records the buffer bound at this moment along with the layout, so the
    // buffer has to be bound first and may be unbound afterwards.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void VolumeMeshShader::resize(int width, int height)
{
    // The size is stored even when no target exists yet, so a resize before initialize is not
    // lost. Scaled sizes are cut to whole pixels: factor 0.5 and width 401 give 200.
    m_Width = width;
    m_Height = height;
    // Targets are GL objects: they are made again only once they exist (the
    // first initialize makes them at this size).
    if (m_Front != nullptr)
        createTargets(static_cast<int>(m_SizeFactor * width), static_cast<int>(m_SizeFactor * height));
}

glm::ivec4 VolumeMeshShader::squareViewport() const
{
    return felnGeneralFunctions::squareViewport(m_Width, m_Height);
}

const std::vector<float>* VolumeMeshShader::layer(int k) const
{
    // Null stands both for slots that were never set and for an index outside 0 to kSlots - 1; the
    // callers then draw nothing.
    if (m_Layers == nullptr || k < 0 || k >= ModelCR::kSlots)
        return nullptr;
    return &m_Layers[k];
}

const std::vector<float>* VolumeMeshShader::loop(int k) const
{
    if (m_Loops == nullptr || k < 0 || k >= ModelCR::kSlots)
        return nullptr;
    return &m_Loops[k];
}

void VolumeMeshShader::beginMap(felnFrameBufferObject* target)
{
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glEnable(GL_DEPTH_TEST);
    glClearDepth(1.0);
    // With the depth cleared to 1, the far end, the nearest fragment wins, so a map holds the
    // closest of the faces that culling lets through.
    glDepthFunc(GL_LEQUAL);
    target->binding();
    const glm::ivec4 square = squareViewport();
    glViewport(square.x, square.y, square.z, square.w);
    // The crop caster reads only the depth of a map: its colour texture is
    // neither cleared nor drawn (clearing three float RGBA targets of the
    // view's size cost more than drawing the three maps).
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void VolumeMeshShader::endMap(felnFrameBufferObject* target)
{
    // The colour mask is global GL state: left off, later passes would write no colour. Culling
    // and depth test are set to fixed values, not to those found by beginMap.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    target->releasing();
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glDisable(GL_DEPTH_TEST);
}

void VolumeMeshShader::frontVolumeMesh(bool)
{
    if (m_Front == nullptr)
        return;
    beginMap(m_Front.get());
    // Culling is reversed between the two draws, but they share one depth buffer, so a pixel keeps
    // the nearer of layer 0 and the band.
    glCullFace(GL_BACK);
    renderTrianglesMeshes(0);
    glCullFace(GL_FRONT);
    renderBoundaryMesh(m_SelectedLayer, 0);
    endMap(m_Front.get());
}

void VolumeMeshShader::backVolumeMesh(bool)
{
    if (m_Back == nullptr)
        return;
    beginMap(m_Back.get());
    glCullFace(GL_BACK);
    renderTrianglesMeshes(m_SelectedLayer);
    renderBoundaryMesh(m_SelectedLayer, 0);
    endMap(m_Back.get());
}

void VolumeMeshShader::createInnerMeshBackDepthmap()
{
    if (m_InnerBack == nullptr)
        return;
    beginMap(m_InnerBack.get());
    // Culling the front faces leaves the side of layer k that is turned away from the viewer. The
    // band is not part of this map.
    glCullFace(GL_FRONT);
    renderTrianglesMeshes(m_SelectedLayer);
    endMap(m_InnerBack.get());
}

void VolumeMeshShader::renderTrianglesMeshes(int k)
{
    const std::vector<float>* slot = layer(k);
    if (slot == nullptr || slot->empty())
        return;
    const std::vector<glm::vec4> points = crdrawing::layerPoints(*slot);
    renderMesh(static_cast<int>(points.size()), m_Projection * m_ModelView, points.data(), 0);
}

void VolumeMeshShader::renderBoundaryMesh(int k, int type)
{
    const std::vector<float>* outer = loop(0);
    const std::vector<float>* inner = loop(k);
    if (outer == nullptr || inner == nullptr)
        return;
    // The band runs from loop 0 to loop k, so k picks only the inner border. An empty band is
    // dropped by the count check in renderMesh.
    const std::vector<glm::vec4> band = crdrawing::bandPoints(*outer, *inner);
    renderMesh(static_cast<int>(band.size()), m_Projection * m_ModelView, band.data(), type);
}

void VolumeMeshShader::renderTrianglesMesh(int type)
{
    if (m_Mesh == nullptr)
        return;
    glEnable(GL_CULL_FACE);
    std::vector<long> faces;
    m_Mesh->getAllFaces(&faces);
    std::vector<glm::vec4> points;
    // The mesh is flattened without an index buffer, so a vertex shared by several faces is
    // repeated: two triangles take 6 points.
    points.reserve(faces.size() * 3);
    std::vector<long> corners;
    for (long face : faces)
    {
        corners.clear();
        m_Mesh->getFVertices(face, &corners);
        for (long vertex : corners)
            if (const felnHalfMesh::Point3D* p = m_Mesh->getVGeomPtr(vertex))
                points.emplace_back(p->x, p->y, p->z, 1.0f);
    }
    renderMesh(static_cast<int>(points.size()), m_Projection * m_ModelView, points.data(), type);
    glDisable(GL_CULL_FACE);
}

void VolumeMeshShader::renderMesh(int count, const glm::mat4& mvp, const glm::vec4* points, int type)
{
    // Uniforms go to the program in use, so binding must succeed before they are set. Without
    // points, or before initialize, nothing is drawn.
    if (count <= 0 || m_Program == nullptr || !m_Program->binding())
        return;
    const GLuint program = m_Program->getProgram();
    glBindVertexArray(m_VertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    // 16 is the size of a glm::vec4, so 3 points take 48 bytes. The store is replaced on each
    // draw, which lets one buffer serve lists of different lengths.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * 16, points, GL_DYNAMIC_DRAW);
    glUniform1i(glGetUniformLocation(program, "type"), type);
    glUniformMatrix4fv(glGetUniformLocation(program, "mvp_matrix"), 1, GL_FALSE, glm::value_ptr(mvp));
    glUniform4fv(glGetUniformLocation(program, "scaleFactors"), 1, m_ScaleFactors);
    glDrawArrays(GL_TRIANGLES, 0, count);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_Program->releasing();
}
