/*
 * Turns clusters of polylines into GL buffers and multi-draw records, then draws them as line
 * strips with one shader program. setFiberClusters prepares the data: it takes over each cluster's
 * buffer names, or uploads the points itself, and builds one record per cluster, which
 * renderFibers later walks in step with the buffers. Matrices set before initialize are stored and
 * uploaded once the program has linked; later ones go straight to the shader as well. Uniform
 * writes need the program bound, so the setters bind it and release it again. After a failed link
 * m_program is null, which turns drawing and uniform updates off.
 */
#include "modules/visualization/submodules/dti/renderer/FiberRenderer.h"

#include "modules/visualization/submodules/tractography/FiberCluster.h"
#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

// Three scale factors are copied, so the caller's array need not live on; null keeps the defaults
// of 1. The field is not owned, and initialize merely tests it for null.
FiberRenderer::FiberRenderer(const DTI* dti, const float* scaleFactors) : m_dti(dti)
{
    if (scaleFactors != nullptr)
        std::copy(scaleFactors, scaleFactors + 3, m_scaleFactors);
}

FiberRenderer::~FiberRenderer()
{
    // reset binds the program to clear its step range, so it has to run while m_program is still
    // alive; the program itself goes afterwards with the other members.
    reset();
    m_vertexArray.reset();
}

// The translation acts first: a point in [0, 1] is centred on the origin, then stretched to [-s,
// s] on each axis. With s = 0.8, 0 goes to -0.8, 0.5 to 0 and 0.75 to 1.6 * 0.25 = 0.4.
glm::mat4 FiberRenderer::reorientMatrix(const float* s)
{
    return glm::scale(glm::mat4(1.0f), glm::vec3(2.0f * s[0], 2.0f * s[1], 2.0f * s[2])) *
           glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f));
}

// Gives the same product as reorientMatrix for the stored factors, but keeps the parts in members;
// m_identity leaves the result unchanged.
void FiberRenderer::set3DViewMatrix()
{
    m_scale = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f * m_scaleFactors[0], 2.0f * m_scaleFactors[1],
                                                    2.0f * m_scaleFactors[2]));
    m_identity = glm::mat4(1.0f);
    m_translation = glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f));
    m_reorient = m_scale * m_identity * m_translation;
}

// Writes to the bound program, so the caller binds m_program first. A name that is not an active
// uniform gives location -1, which GL ignores without an error.
void FiberRenderer::setUniform(const char* name, const glm::mat4& matrix)
{
    glUniformMatrix4fv(glGetUniformLocation(m_program->getProgram(), name), 1, GL_FALSE, glm::value_ptr(matrix));
}

void FiberRenderer::initialize()
{
    if (m_initialized || m_dti == nullptr)
        return;
    // Set before the link is tried, so a program that fails is not compiled again at every render.
    m_initialized = true;
    set3DViewMatrix();
    m_vertexArray = GLVertexArray::make();
    glBindVertexArray(m_vertexArray);
    m_program = std::make_unique<felnManagementShader>();
    QManagementResource vertex, fragment;
    m_program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/render_fiber_vert"));
    m_program->setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/diff_particles_frag"));
    const bool linked = m_program->linkingForPass("FiberRenderer");
    std::cout << "mTractRenderingProgram->linking " << glGetError() << std::endl;
    if (!linked)
    {
        m_program.reset();
        glBindVertexArray(0);
        return;
    }
    m_program->binding();
    setUniform("reorient_matrix", m_reorient);
    // An attribute the linked program does not use gives -1. renderFibers draws nothing without a
    // position and skips the direction setup without a direction.
    m_positionLocation = static_cast<short>(glGetAttribLocation(m_program->getProgram(), "position"));
    m_directionLocation = static_cast<short>(glGetAttribLocation(m_program->getProgram(), "direction"));
    setUniform("projectionMatrix", m_projection);
    setUniform("modelViewMatrix", m_modelView);
    glUniform2i(glGetUniformLocation(m_program->getProgram(), "step_range"), 0, 0);
    glUniform1i(glGetUniformLocation(m_program->getProgram(), "is_paint_activated"), 0);
    m_program->releasing();
    glBindVertexArray(0);
}

void FiberRenderer::resize(int width, int height)
{
    glViewport(0, 0, width, height);
}

// The fibers of a cluster lie back to back in one buffer, so each strip starts where the one
// before it ended: counts {4, 3, 5} give first {0, 4, 7}. Null counts give an empty record
// whatever the number of fibers, and renderFibers skips it.
FiberRenderer::multi_draw_array_info FiberRenderer::multiDrawRecord(const unsigned* counts, unsigned fibers)
{
    multi_draw_array_info info;
    info.numFibers = counts != nullptr ? fibers : 0;
    info.first.resize(info.numFibers);
    info.count.resize(info.numFibers);
    GLint first = 0;
    for (unsigned k = 0; k < info.numFibers; ++k)
    {
        info.first[k] = first;
        info.count[k] = static_cast<GLsizei>(counts[k]);
        first += static_cast<GLint>(counts[k]);
    }
    return info;
}

// Bundles, sources and own buffers are cleared together because the bundles hold plain buffer
// names, which must not outlast the buffers. The painting switch is left as it is.
void FiberRenderer::reset()
{
    m_bundles.clear();
    m_sources.clear();
    m_ownBuffers.clear();
    m_stepRange[0] = m_stepRange[1] = 0;
    if (m_program)
    {
        m_program->binding();
        glUniform2i(glGetUniformLocation(m_program->getProgram(), "step_range"), 0, 0);
        m_program->releasing();
    }
}

namespace
{
/// Directions of a cluster kept only on the CPU: the unit step from each
/// point to the next along its half (the last point repeats its
/// predecessor's), as the tracker would have written them.
std::vector<FiberCluster::my_vec4> directionsOf(const FiberCluster& cluster)
{
    const unsigned points = cluster.getNumFiberSegmentPoints();
    std::vector<FiberCluster::my_vec4> directions(points, FiberCluster::my_vec4{0, 0, 0, 0});
    const FiberCluster::my_vec4* v = cluster.getFiberVertices();
    const unsigned* counts = cluster.getNumVerticesPerFiber();
    unsigned start = 0;
    for (unsigned f = 0; counts != nullptr && f < cluster.getNumFibers(); ++f)
    {
        const unsigned n = counts[f];
        // The second test keeps the index inside the point array should the counts add up to more
        // than the stored points.
        for (unsigned i = 0; i < n && start + i < points; ++i)
        {
            // With start = 10 and n = 3, points 10 and 11 take the steps to 11 and 12, and the
            // last point 12 takes the step from 11 to 12 again, so that it does not point into the
            // next fiber.
            const unsigned a = i + 1 < n ? start + i : (i > 0 ? start + i - 1 : start + i);
            const unsigned b = std::min(a + 1, points - 1);
            float dx = v[b].x - v[a].x, dy = v[b].y - v[a].y, dz = v[b].z - v[a].z;
            const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Two coinciding points have length 0; their direction stays (0, 0, 0), where a
            // division would give NaN.
            if (length > 0.0f)
                dx /= length, dy /= length, dz /= length;
            directions[start + i] = {dx, dy, dz, 0.0f};
        }
        start += n;
    }
    return directions;
}
} // namespace

// The list is taken by value and holds its own references, so reset can drop m_sources without
// destroying clusters that are passed in again. The step range is cleared too, so set it after the
// clusters.
void FiberRenderer::setFiberClusters(std::vector<std::shared_ptr<FiberClusterSet>> bundles)
{
    reset();
    if (bundles.empty())
        return;
    const size_t bundleCount = std::min<size_t>(bundles.size(), std::numeric_limits<unsigned short>::max());
    for (size_t b = 0; b < bundleCount; ++b)
    {
        m_bundles.emplace_back();
        const std::shared_ptr<FiberClusterSet>& bundle = bundles[b];
        if (!bundle)
            continue;
        _fiber_rendering_data& data = m_bundles.back();
        // numClusters is an unsigned short, so clusters beyond 65535 are left out; without the
        // limit 65536 would wrap to 0.
        const size_t clusters = std::min<size_t>(bundle->size(), std::numeric_limits<unsigned short>::max());
        data.numClusters = static_cast<unsigned short>(clusters);
        data.vertexBuffers.assign(clusters, 0);
        data.directionBuffers.assign(clusters, 0);
        for (size_t j = 0; j < clusters; ++j)
        {
            const FiberCluster* cluster = (*bundle)[static_cast<unsigned>(j)];
            if (cluster == nullptr)
            {
                // Every cluster gets exactly one record, empty if need be, because renderFibers
                // uses the same index for the draws and both buffer lists.
                data.draws.emplace_back();
                continue;
            }
            // These names are borrowed from the cluster. Just the buffers made below go into
            // m_ownBuffers and are deleted by this class.
            GLuint vertices = cluster->getVBOFiberVertices();
            GLuint directions = cluster->getVBOFiberDirections();
            if (vertices == 0 && cluster->getFiberVertices() != nullptr && cluster->getNumFiberSegmentPoints() > 0)
            {
                // A cluster kept on the CPU only: uploaded once, with the
                // directions of its polylines when it has none either.
                const GLsizeiptr bytes = static_cast<GLsizeiptr>(cluster->getNumFiberSegmentPoints()) * 16;
                m_ownBuffers.push_back(GLBuffer::make());
                vertices = m_ownBuffers.back();
                glBindBuffer(GL_ARRAY_BUFFER, vertices);
                // Both uploads take 16 bytes per point, the stride renderFibers declares: 1000
                // points make 16000 bytes.
                glBufferData(GL_ARRAY_BUFFER, bytes, cluster->getFiberVertices(), GL_STATIC_DRAW);
                if (directions == 0)
                {
                    const std::vector<FiberCluster::my_vec4> steps = directionsOf(*cluster);
                    m_ownBuffers.push_back(GLBuffer::make());
                    directions = m_ownBuffers.back();
                    glBindBuffer(GL_ARRAY_BUFFER, directions);
                    glBufferData(GL_ARRAY_BUFFER, bytes, steps.data(), GL_STATIC_DRAW);
                }
                glBindBuffer(GL_ARRAY_BUFFER, 0);
            }
            data.vertexBuffers[j] = vertices;
            data.directionBuffers[j] = directions;
            if (vertices == 0)
                data.draws.emplace_back();
            else
                data.draws.push_back(multiDrawRecord(cluster->getNumVerticesPerFiber(), cluster->getNumFibers()));
        }
    }
    // Moved last, since the loop above still reads the list.
    m_sources = std::move(bundles);
}

// Needs a linked program: without one the range is dropped, not stored as the matrices are.
void FiberRenderer::setFiberStepRange(int low, int high)
{
    if (!m_program)
        return;
    m_stepRange[0] = low;
    m_stepRange[1] = high;
    m_program->binding();
    glUniform2i(glGetUniformLocation(m_program->getProgram(), "step_range"), low, high);
    m_program->releasing();
}

// The switch lives in the shader's uniform alone; no member records it.
void FiberRenderer::setFiberPaintingActivated(bool on)
{
    if (!m_program)
        return;
    m_program->binding();
    glUniform1i(glGetUniformLocation(m_program->getProgram(), "is_paint_activated"), on ? 1 : 0);
    m_program->releasing();
}

void FiberRenderer::setModelViewMatrix(const glm::mat4& matrix)
{
    m_modelView = matrix;
    if (!m_initialized || !m_program)
        return;
    m_program->binding();
    setUniform("modelViewMatrix", matrix);
    m_program->releasing();
}

void FiberRenderer::setProjectionMatrix(const glm::mat4& matrix)
{
    m_projection = matrix;
    if (!m_initialized || !m_program)
        return;
    m_program->binding();
    setUniform("projectionMatrix", matrix);
    m_program->releasing();
}

void FiberRenderer::render()
{
    if (!m_initialized)
    {
        std::cerr << "FiberRenderer::render ->> It was not initialized!" << std::endl;
        initialize();
        // Still false only when there is no tensor field, and then there is nothing to draw with.
        if (!m_initialized)
            return;
    }
    if (!m_program)
        return;
    glBindVertexArray(m_vertexArray);
    m_program->binding();
    glEnable(GL_DEPTH_TEST);
    renderFibers();
    glDisable(GL_DEPTH_TEST);
    m_program->releasing();
    glBindVertexArray(0);
}

void FiberRenderer::renderFibers()
{
    if (m_positionLocation < 0)
        return;
    const GLuint position = static_cast<GLuint>(m_positionLocation);
    for (const _fiber_rendering_data& bundle : m_bundles)
        for (size_t j = 0; j < bundle.draws.size(); ++j)
        {
            const multi_draw_array_info& draw = bundle.draws[j];
            if (draw.numFibers == 0 || bundle.vertexBuffers[j] == 0)
                continue;
            // glVertexAttribPointer records the buffer bound at that moment, so each bind has to
            // come before its pointer call.
            glBindBuffer(GL_ARRAY_BUFFER, bundle.vertexBuffers[j]);
            glVertexAttribPointer(position, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
            glEnableVertexAttribArray(position);
            if (m_directionLocation >= 0)
            {
                const GLuint direction = static_cast<GLuint>(m_directionLocation);
                if (bundle.directionBuffers[j] != 0)
                {
                    glBindBuffer(GL_ARRAY_BUFFER, bundle.directionBuffers[j]);
                    glVertexAttribPointer(direction, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
                    glEnableVertexAttribArray(direction);
                }
                else
                {
                    // No direction data: the fibers are drawn white.
                    glDisableVertexAttribArray(direction);
                    // With its array disabled, the attribute takes this one constant for all
                    // vertices of the draw.
                    glVertexAttrib4f(direction, 1.0f, 1.0f, 1.0f, 0.0f);
                }
            }
            glMultiDrawArrays(GL_LINE_STRIP, draw.first.data(), draw.count.data(),
                              static_cast<GLsizei>(draw.numFibers));
            glDisableVertexAttribArray(position);
            if (m_directionLocation >= 0)
                glDisableVertexAttribArray(static_cast<GLuint>(m_directionLocation));
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        }
}
