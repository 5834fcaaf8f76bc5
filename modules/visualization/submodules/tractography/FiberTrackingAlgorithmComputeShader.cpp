/*
 * Traces the kept fiber halves again in a compute shader and writes their vertices and directions
 * into buffers that each cluster then owns. initialize() must succeed first: it prepares the
 * base's seed pass, links the tracking program and uploads the current parameters. Later setter
 * calls pass a value to the base and then to this program, so that both passes trace under the
 * same rules. startFiberTracking() leaves seed filtering and grouping to runTracking(), which
 * calls back into createFibers() to fill m_result one cluster at a time. Four buffer textures are
 * shared by all clusters and pointed at new buffers for each one.
 */
#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmComputeShader.h"

#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

#include <GL/glew.h>

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

FiberTrackingAlgorithmComputeShader::FiberTrackingAlgorithmComputeShader(const DTI* dti) : FiberTrackingAlgorithm(dti) {}

FiberTrackingAlgorithmComputeShader::~FiberTrackingAlgorithmComputeShader()
{
    reset();
    m_trackingProgram.reset();
    m_seedTexture.reset();
    m_startIndexTexture.reset();
    m_vertexTexture.reset();
    m_directionTexture.reset();
    m_vertexArrayObject.reset();
}

// glUniform* acts on the program in use, hence the bind and release around it. Before initialize()
// has made the program the call does nothing; the value is not lost where the base has stored it,
// because initialize() uploads the stored parameters.
void FiberTrackingAlgorithmComputeShader::setUniformOnTrackingProgram(const char* name, int value)
{
    if (!m_trackingProgram || !m_trackingProgram->binding())
        return;
    glUniform1i(glGetUniformLocation(m_trackingProgram->getProgram(), name), value);
    m_trackingProgram->releasing();
}

void FiberTrackingAlgorithmComputeShader::setUniformOnTrackingProgram(const char* name, float value)
{
    if (!m_trackingProgram || !m_trackingProgram->binding())
        return;
    glUniform1f(glGetUniformLocation(m_trackingProgram->getProgram(), name), value);
    m_trackingProgram->releasing();
}

bool FiberTrackingAlgorithmComputeShader::initialize()
{
    const std::pair<const char*, GLenum> limits[] = {
        {"GL_MAX_GEOMETRY_OUTPUT_VERTICES ", GL_MAX_GEOMETRY_OUTPUT_VERTICES},
        {"GL_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS ", GL_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS},
        {"GL_MAX_GEOMETRY_OUTPUT_COMPONENTS ", GL_MAX_GEOMETRY_OUTPUT_COMPONENTS}};
    // These limits are only printed; the work group counts read further down are kept, because
    // createFibers() checks each dispatch against them.
    for (const auto& limit : limits)
    {
        GLint value = 0;
        glGetIntegerv(limit.second, &value);
        std::cout << limit.first << value << std::endl;
    }
    for (GLuint axis = 0; axis < 3; ++axis)
    {
        GLint size = 0;
        glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, axis, &size);
        std::cout << "GL_MAX_COMPUTE_WORK_GROUP_SIZE " << axis << " " << size << std::endl;
    }
    GLint invocations = 0;
    glGetIntegerv(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &invocations);
    std::cout << "GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS " << invocations << std::endl;
    glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0, &m_maxWorkGroupCount[0]);
    glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 1, &m_maxWorkGroupCount[1]);

    // Vertex attribute state set while this array is bound is recorded in it, and
    // startFiberTracking() hands the same array to runTracking(). It is unbound before the result
    // is tested, so a failed start does not leave it bound.
    m_vertexArrayObject = GLVertexArray::make();
    glBindVertexArray(m_vertexArrayObject);
    const bool seeded = initialize_seed();
    glBindVertexArray(0);
    if (!seeded)
        return false;

    {
        // Both compute shaders are linked into one program, and the two resource objects stay in
        // scope until linking is done.
        QManagementResource main, rules;
        m_trackingProgram = std::make_unique<felnManagementShader>();
        m_trackingProgram->setShader(main.compileResourceFileShader(QManagementResource::COMPUTE, ":/fiber_tracking_comp"));
        m_trackingProgram->setShader(rules.compileResourceFileShader(QManagementResource::COMPUTE, ":/fiber_tracing_rules_comp"));
        if (!m_trackingProgram->linking())
            return refuse("The fiber-tracking program does not link.");
    }
    m_trackingProgram->binding();
    const GLuint program = m_trackingProgram->getProgram();
    // The uniform is a signed int, so the unsigned limit is capped at 2147483647; 3000000000 would
    // otherwise arrive as a negative number.
    glUniform1i(glGetUniformLocation(program, "maxSteps"), int(std::min<unsigned>(m_maxSteps, 0x7FFFFFFF)));
    glUniform1f(glGetUniformLocation(program, "stoppingCriterionFA"), m_stoppingFA);
    glUniform1f(glGetUniformLocation(program, "stoppingCriterionAngleCos"), m_stoppingAngleCos);
    glUniform1f(glGetUniformLocation(program, "w_punct"), m_wpunct);
    glUniform3fv(glGetUniformLocation(program, "phy_dimension"), 1, m_physicalDimension);
    m_trackingProgram->releasing();
    // Comes after releasing() because the setter binds and releases the program itself.
    setFiberStepFiberTracking();

    // Only the texture objects are made here; createFibers() attaches storage to them for each
    // cluster.
    m_seedTexture = GLTexture::make();
    m_startIndexTexture = GLTexture::make();
    m_vertexTexture = GLTexture::make();
    m_directionTexture = GLTexture::make();
    return true;
}

// The vertex counts that size each cluster's buffers come from the seed-filtering pass, so a limit
// that reached only one program would make the traced halves disagree with their reserved ranges.
void FiberTrackingAlgorithmComputeShader::setMaxSteps(unsigned steps)
{
    FiberTrackingAlgorithm::setMaxSteps(steps);
    setUniformOnTrackingProgram("maxSteps", int(std::min<unsigned>(steps, 0x7FFFFFFF)));
}

void FiberTrackingAlgorithmComputeShader::setStoppingCriterionFA(float fa)
{
    FiberTrackingAlgorithm::setStoppingCriterionFA(fa);
    setUniformOnTrackingProgram("stoppingCriterionFA", fa);
}

// The shader compares cosines, not degrees. The base call has to come first, since the getter then
// returns the cosine for the new angle; the defaults pair 11 degrees with 0.98162717.
void FiberTrackingAlgorithmComputeShader::setStoppingCriterionAngle(float degrees)
{
    FiberTrackingAlgorithm::setStoppingCriterionAngle(degrees);
    setUniformOnTrackingProgram("stoppingCriterionAngleCos", getFiberTrackingStoppingCriterionAngleCos());
}

// Stores through setFiberTrackingWpunct() because the base's setWpunct() is empty.
void FiberTrackingAlgorithmComputeShader::setWpunct(float wpunct)
{
    setFiberTrackingWpunct(wpunct);
    setUniformOnTrackingProgram("w_punct", wpunct);
}

void FiberTrackingAlgorithmComputeShader::setFiberStepFiberTracking()
{
    const float step = getFiberStepMillimetres();
    setFiberStep(step);
    setUniformOnTrackingProgram("fiberStep", step);
}

std::shared_ptr<FiberClusterSet> FiberTrackingAlgorithmComputeShader::startFiberTracking()
{
    return runTracking(m_trackingProgram != nullptr, m_vertexArrayObject, [this] { return createFibers(); });
}

// Expects m_result to hold the grouped clusters with their seeds and vertex counts. Stops at the
// first cluster that is refused and returns false, but still runs the cleanup after the loop.
bool FiberTrackingAlgorithmComputeShader::createFibers()
{
    if (!m_trackingProgram->binding())
        return refuse("The fiber-tracking program is not ready.");
    const GLuint program = m_trackingProgram->getProgram();
    // Texture units 2 and 3 are separate from the image units 1 to 4 used below, so the equal
    // numbers do not clash.
    bindTensorTextures(2, 3);
    glUniform1i(glGetUniformLocation(program, "tensorCoeffPart01"), 2);
    glUniform1i(glGetUniformLocation(program, "tensorCoeffPart02"), 3);
    const GLint numSeedLocation = glGetUniformLocation(program, "numSeed");

    bool ok = true;
    std::vector<GLint> starts;
    for (size_t c = 0; c < m_result->size() && ok; ++c)
    {
        FiberCluster& cluster = *(*m_result)[unsigned(c)];
        const unsigned halves = cluster.getNumSeeds();
        const unsigned vertices = cluster.getNumFiberSegmentPoints();
        const unsigned* counts = cluster.getNumVerticesPerFiber();
        // A running sum gives each half its first vertex: counts 5, 3, 4 become starts 0, 5, 8,
        // 12. The extra last entry is the total, so half h owns the range from starts[h] up to,
        // not including, starts[h + 1].
        starts.assign(size_t(halves) + 1, 0);
        for (unsigned h = 0; h < halves; ++h)
            starts[h + 1] = starts[h] + GLint(counts[h]);

        glUniform1i(numSeedLocation, GLint(halves));
        // Seeds, start indices, vertices, directions; those not handed to
        // the cluster go with the loop.
        GLBuffer buffers[4] = {GLBuffer::make(), GLBuffer::make(), GLBuffer::make(), GLBuffer::make()};
        glBindBuffer(GL_TEXTURE_BUFFER, buffers[0]);
        glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(halves) * 16, cluster.getSeedPositions(), GL_STATIC_DRAW);
        glBindBuffer(GL_TEXTURE_BUFFER, buffers[1]);
        glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(starts.size()) * 4, starts.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_TEXTURE_BUFFER, buffers[2]);
        // Allocated without contents, at four floats (16 bytes) per vertex; the compute shader
        // fills it.
        glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(vertices) * 16, nullptr, GL_STATIC_DRAW);
        glBindBuffer(GL_TEXTURE_BUFFER, buffers[3]);
        glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(vertices) * 16, nullptr, GL_STATIC_DRAW);
        glBindBuffer(GL_TEXTURE_BUFFER, 0);
        // glBufferData reports failure only through the error flag, so it is read before anything
        // is dispatched into these buffers.
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR)
        {
            ok = refuse("The buffers of cluster " + std::to_string(c) + " (" + std::to_string(vertices) +
                        " vertices) could not be made (OpenGL error " + std::to_string(error) +
                        (error == GL_OUT_OF_MEMORY ? ": out of GPU memory)." : ")."));
            break;
        }

        const feln::tracking::DispatchSize groups = feln::tracking::dispatchSize(halves);
        if (groups.x > 0)
        {
            // OpenGL rejects a dispatch beyond these counts without running it, which would leave
            // the cluster's buffers unfilled.
            if (GLint(groups.x) > m_maxWorkGroupCount[0] || GLint(groups.y) > m_maxWorkGroupCount[1])
            {
                ok = refuse("Cluster " + std::to_string(c) + " needs more work groups than the GPU dispatches.");
                break;
            }
            const GLuint textures[4] = {m_seedTexture, m_startIndexTexture, m_vertexTexture, m_directionTexture};
            const GLenum formats[4] = {GL_RGBA32F, GL_R32I, GL_RGBA32F, GL_RGBA32F};
            const GLenum access[4] = {GL_READ_ONLY, GL_READ_ONLY, GL_READ_WRITE, GL_READ_WRITE};
            for (int i = 0; i < 4; ++i)
            {
                glBindTexture(GL_TEXTURE_BUFFER, textures[i]);
                glTexBuffer(GL_TEXTURE_BUFFER, formats[i], buffers[i]);
                // Image unit i + 1 must match the shader's bindings: 1 seeds, 2 start indices, 3
                // vertices, 4 directions.
                glBindImageTexture(GLuint(i + 1), textures[i], 0, GL_FALSE, 0, access[i], formats[i]);
            }
            glBindTexture(GL_TEXTURE_BUFFER, 0);
            // No barrier is needed between clusters, because each dispatch writes only to its own
            // cluster's buffers; the one after the loop covers them all.
            glDispatchCompute(groups.x, groups.y, groups.z);
        }
        // The inputs can be let go right after the dispatch, as OpenGL keeps storage alive for
        // commands already issued.
        buffers[0].reset();
        buffers[1].reset();
        // Ownership moves to the cluster, even when groups.x was 0 and nothing was dispatched.
        cluster.setVBOFiberDirections(std::move(buffers[3]));
        cluster.setVBOFiberVertices(std::move(buffers[2]));
    }

    // The renderer draws these buffers and the export maps them.
    glMemoryBarrier(GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
    // Detach the buffer textures, so that a cluster's buffers die with it.
    const GLuint textures[4] = {m_seedTexture, m_startIndexTexture, m_vertexTexture, m_directionTexture};
    const GLenum formats[4] = {GL_RGBA32F, GL_R32I, GL_RGBA32F, GL_RGBA32F};
    for (int i = 0; i < 4; ++i)
    {
        // Reached after a refusal too, so no image unit keeps a binding from this run.
        glBindImageTexture(GLuint(i + 1), 0, 0, GL_FALSE, 0, GL_READ_ONLY, formats[i]);
        glBindTexture(GL_TEXTURE_BUFFER, textures[i]);
        glTexBuffer(GL_TEXTURE_BUFFER, formats[i], 0);
    }
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    m_trackingProgram->releasing();
    return ok;
}
