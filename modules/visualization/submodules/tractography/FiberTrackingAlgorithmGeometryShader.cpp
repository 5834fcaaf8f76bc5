/*
 * Traces the kept fiber halves on the GPU with a geometry shader and transform feedback, then
 * assembles them on the host into vertex and direction buffers for each cluster. initialize must
 * succeed before startFiberTracking, which hands createFibers to the base class's run as a
 * callback. createFibers keeps the tracking program bound while trackFibers sends batches of
 * starts through it and reads the points back; each pass continues from what the previous one left
 * in the entries. The setters store a value in the base class first and then upload it to the
 * tracking program.
 */
#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmGeometryShader.h"

#include "modules/visualization/submodules/tractography/GeometryShaderPasses.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

#include <GL/glew.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <utility>

using feln::tracking::PassEntry;

FiberTrackingAlgorithmGeometryShader::FiberTrackingAlgorithmGeometryShader(const DTI* dti) : FiberTrackingAlgorithm(dti) {}

FiberTrackingAlgorithmGeometryShader::~FiberTrackingAlgorithmGeometryShader()
{
    reset();
    m_trackingProgram.reset();
    m_vertexArrayObject.reset();
    m_query.reset();
}

void FiberTrackingAlgorithmGeometryShader::setUniformOnTrackingProgram(const char* name, float value)
{
    // Before initialize has made the program there is nothing to upload to, so the value is
    // dropped here; initialize later uploads the settings held by the base class.
    if (!m_trackingProgram || !m_trackingProgram->binding())
        return;
    // glUniform1f acts on the bound program, hence the binding above. A name the linker removed
    // gives location -1, which OpenGL ignores without an error.
    glUniform1f(glGetUniformLocation(m_trackingProgram->getProgram(), name), value);
    // The program is unbound on return, so a caller that had it bound must bind it again before
    // setting more uniforms or drawing.
    m_trackingProgram->releasing();
}

bool FiberTrackingAlgorithmGeometryShader::initialize()
{
    const std::pair<const char*, GLenum> limits[] = {
        {"GL_MAX_GEOMETRY_OUTPUT_VERTICES ", GL_MAX_GEOMETRY_OUTPUT_VERTICES},
        {"GL_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS ", GL_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS},
        {"GL_MAX_GEOMETRY_OUTPUT_COMPONENTS ", GL_MAX_GEOMETRY_OUTPUT_COMPONENTS}};
    // Zeros stay in place if a query fails, so the check below then refuses instead of reading
    // garbage. Only the first two limits decide; the third is just printed.
    GLint values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
    {
        glGetIntegerv(limits[i].second, &values[i]);
        std::cout << limits[i].first << values[i] << std::endl;
    }
    // A pass emits up to 256 vertices of 4 components.
    if (values[0] < 256 || values[1] < 1024)
        return refuse("The GPU's geometry shaders emit fewer than 256 vertices of 4 floats (" +
                      std::to_string(values[0]) + " vertices, " + std::to_string(values[1]) + " components).");

    m_vertexArrayObject = GLVertexArray::make();
    // The vertex array stays bound while the seed pass is set up and is unbound before the result
    // is tested, so the failing path leaves no binding behind either.
    glBindVertexArray(m_vertexArrayObject);
    const bool seeded = initialize_seed();
    glBindVertexArray(0);
    if (!seeded)
        return false;

    {
        // The three resource objects live until the end of this block and so outlast the linking.
        // Both geometry sources go into the same program and are linked as one stage.
        QManagementResource vertex, geometry, rules;
        m_trackingProgram = std::make_unique<felnManagementShader>();
        m_trackingProgram->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/diff_particles_vert"));
        m_trackingProgram->setShader(
            geometry.compileResourceFileShader(QManagementResource::GEOMETRY, ":/diff_particles_geom"));
        m_trackingProgram->setShader(
            rules.compileResourceFileShader(QManagementResource::GEOMETRY, ":/fiber_tracing_rules_geom"));
        const char* outputs[1] = {"fiber_point"};
        // The list of captured outputs takes effect only at the next link, so this call has to
        // come before linking.
        glTransformFeedbackVaryings(m_trackingProgram->getProgram(), 1, outputs, GL_INTERLEAVED_ATTRIBS);
        if (!m_trackingProgram->linking())
            return refuse("The geometry-shader tracking program does not link.");
    }
    const GLuint program = m_trackingProgram->getProgram();
    m_trackingProgram->binding();
    // Uploads the current settings, because setters called before this point found no program to
    // write to.
    glUniform1f(glGetUniformLocation(program, "w_punct"), getFiberTrackingWpunct());
    glUniform1f(glGetUniformLocation(program, "stoppingCriterionFA"), getFiberTrackingStoppingCriterionFA());
    glUniform1f(glGetUniformLocation(program, "stoppingCriterionAngleCos"), getFiberTrackingStoppingCriterionAngleCos());
    m_trackingProgram->releasing();
    // This call binds and releases the program itself, which is why the program is released before
    // it and bound again after it.
    setFiberStepGeometryShader();
    m_trackingProgram->binding();
    // The locations are fixed by the link and are kept for trackFibers. Either one being -1 makes
    // initialize refuse below, since the later casts to GLuint would turn -1 into a huge index.
    m_seedAttributeLocation = glGetAttribLocation(program, "seed_position");
    mAttribLocDirection = glGetAttribLocation(program, "direction");
    if (mAttribLocDirection < 0)
        std::cout << "mAttribLocDirection Negative..." << std::endl;
    glUniform3fv(glGetUniformLocation(program, "phy_dimension"), 1, getPhysicalDimension());
    m_trackingProgram->releasing();
    if (m_seedAttributeLocation < 0 || mAttribLocDirection < 0)
        return refuse("The geometry-shader tracking program lacks its inputs.");

    m_query = GLQuery::make();
    return true;
}

void FiberTrackingAlgorithmGeometryShader::setStoppingCriterionFA(float fa)
{
    FiberTrackingAlgorithm::setStoppingCriterionFA(fa);
    setUniformOnTrackingProgram("stoppingCriterionFA", fa);
}

void FiberTrackingAlgorithmGeometryShader::setStoppingCriterionAngle(float degrees)
{
    FiberTrackingAlgorithm::setStoppingCriterionAngle(degrees);
    // The cosine is read back only after the base class has taken the new angle; the shader
    // compares cosines, not degrees.
    const float cosine = getFiberTrackingStoppingCriterionAngleCos();
    std::cout << "GS setStoppingCriterionAngle " << cosine << " err " << glGetError() << std::endl;
    setUniformOnTrackingProgram("stoppingCriterionAngleCos", cosine);
}

void FiberTrackingAlgorithmGeometryShader::setWpunct(float wpunct)
{
    setFiberTrackingWpunct(wpunct);
    std::cout << "w_punct " << wpunct << " err " << glGetError() << std::endl;
    setUniformOnTrackingProgram("w_punct", wpunct);
}

void FiberTrackingAlgorithmGeometryShader::setFiberStepGeometryShader()
{
    // The same step length goes to the base class and to the tracking program, so that the pass
    // that counts vertices and the pass that traces them advance by equal steps. Different steps
    // would make the counted lengths wrong for the traced points.
    m_fiberStep = getFiberStepMillimetres();
    setFiberStep(m_fiberStep);
    setUniformOnTrackingProgram("fiberStep", m_fiberStep);
}

std::shared_ptr<FiberClusterSet> FiberTrackingAlgorithmGeometryShader::startFiberTracking()
{
    // The first argument tells the base class whether a tracking program exists at all. The
    // callback runs createFibers on this object and reports failure through its bool.
    return runTracking(m_trackingProgram != nullptr, m_vertexArrayObject, [this] { return createFibers(); });
}

bool FiberTrackingAlgorithmGeometryShader::trackFibers(unsigned count, std::vector<float>& records)
{
    // Room for the most a pass can emit: with 256 records of 16 bytes per half, 1000 halves need
    // 4,096,000 bytes. Transform feedback drops primitives that do not fit, so a smaller buffer
    // would lose points.
    const GLsizeiptr capacity = GLsizeiptr(count) * 2 * feln::tracking::kPointsPerPass * 16;
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, mTractsVBO);
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, capacity, nullptr, GL_STATIC_READ);
    // Binding to index 0 is what directs the captured output here. It also sets the general
    // binding point, which the readback below uses.
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, mTractsVBO);

    glBindBuffer(GL_ARRAY_BUFFER, mSeedsVBO);
    // Each start is 32 bytes: four floats of seed position, then four floats of direction at byte
    // 16. createFibers fills the buffer in exactly this layout.
    glVertexAttribPointer(GLuint(m_seedAttributeLocation), 4, GL_FLOAT, GL_FALSE, 32, nullptr);
    glVertexAttribPointer(GLuint(mAttribLocDirection), 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(16));
    glEnableVertexAttribArray(GLuint(m_seedAttributeLocation));
    glEnableVertexAttribArray(GLuint(mAttribLocDirection));

    // Only the captured records are wanted, so primitives are discarded before rasterization. The
    // state is global and must be switched off again after the draw.
    glEnable(GL_RASTERIZER_DISCARD);
    // A geometry shader emits a varying number of points, so the query is the way to learn how
    // many records were written. With point primitives, one primitive is one record.
    glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, m_query);
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, 0, GLsizei(count));
    glEndTransformFeedback();
    glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
    glDisable(GL_RASTERIZER_DISCARD);
    glFlush();

    GLuint written = 0;
    // Asking for the result waits until the GPU has finished the pass, so the readback that
    // follows sees complete data.
    glGetQueryObjectuiv(m_query, GL_QUERY_RESULT, &written);
    const GLenum error = glGetError();
    bool ok = error == GL_NO_ERROR && GLsizeiptr(written) * 16 <= capacity;
    if (ok)
    {
        // Four floats per record; the vector shrinks to zero when nothing was written, so points
        // of an earlier batch cannot be taken for this one's.
        records.resize(size_t(written) * 4);
        if (written > 0)
            glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, GLsizeiptr(written) * 16, records.data());
    }
    // Runs on success and on failure alike, before the refusal, so the bindings do not leak into
    // later drawing.
    glDisableVertexAttribArray(GLuint(m_seedAttributeLocation));
    glDisableVertexAttribArray(GLuint(mAttribLocDirection));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
    if (!ok)
        return refuse("A geometry-shader pass over " + std::to_string(count) + " halves failed (OpenGL error " +
                      std::to_string(error) + (error == GL_OUT_OF_MEMORY ? ": out of GPU memory)." : ")."));
    return true;
}

namespace
{
/// Entries of pass `pass`: those whose counted length needs it and whose trace
/// has not stopped (a prefix of the sorted list while the GPU agrees with the
/// counts).
std::vector<size_t> activeEntries(const std::vector<PassEntry>& entries, unsigned pass)
{
    // Returns indices rather than copies, because the points that come back must be stored in the
    // original entries. Pass 0 takes every entry; later passes leave out those marked finished,
    // even when their counted length would ask for more.
    std::vector<size_t> active;
    for (size_t i = 0; i < entries.size(); ++i)
        if (feln::tracking::extraPasses(entries[i].length) >= pass && (pass == 0 || !entries[i].finished))
            active.push_back(i);
    return active;
}

/// Most halves one pass takes: the feedback buffer holds 256 records of 16
/// bytes for each.
constexpr size_t kPassBatch = 1u << 16;
} // namespace

bool FiberTrackingAlgorithmGeometryShader::createFibers()
{
    // The program stays bound from here to the end of the method. Calling one of the uniform
    // setters in between would unbind it and break the following draws.
    if (!m_trackingProgram->binding())
        return refuse("The geometry-shader tracking program is not ready.");
    const GLuint program = m_trackingProgram->getProgram();
    // The two tensor textures sit on units 0 and 1, and the sampler uniforms below must name the
    // same units.
    bindTensorTextures(0, 1);
    glUniform1i(glGetUniformLocation(program, "tensorCoeffPart01"), 0);
    glUniform1i(glGetUniformLocation(program, "tensorCoeffPart02"), 1);

    bool ok = true;
    std::vector<float> records, starts;
    for (size_t c = 0; c < m_result->size() && ok; ++c)
    {
        FiberCluster& cluster = *(*m_result)[unsigned(c)];
        const unsigned halves = cluster.getNumFibers();
        GLBuffer out[2] = {GLBuffer::make(), GLBuffer::make()}; // vertices, directions
        if (halves == 0)
        {
            // An empty cluster still gets two buffers of zero bytes, so that it owns both like any
            // other cluster.
            for (GLuint name : out)
            {
                glBindBuffer(GL_ARRAY_BUFFER, name);
                glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
            }
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            cluster.setVBOFiberDirections(std::move(out[1]));
            cluster.setVBOFiberVertices(std::move(out[0]));
            continue;
        }

        GLBuffer pass[2] = {GLBuffer::make(), GLBuffer::make()};
        // These members are plain names that trackFibers reads; ownership stays with the local
        // `pass` objects.
        mSeedsVBO = pass[0];
        mTractsVBO = pass[1];
        const unsigned n = halves / 2;
        std::vector<PassEntry> lists[2];
        for (int side = 0; side < 2; ++side)
        {
            // Side 0 holds the even halves and side 1 the odd ones. Pair 3, for example, is half 6
            // in the first list and half 7 in the second.
            lists[side].resize(n);
            for (unsigned m = 0; m < n; ++m)
            {
                const auto& seed = cluster.getSeedPositions()[2 * m + unsigned(side)];
                PassEntry& e = lists[side][m];
                e.length = cluster.getNumVerticesPerFiber()[2 * m + unsigned(side)];
                // Sorting will move the entry, so it carries its pair number to find its way back.
                e.pair = m;
                e.seed = {seed.x, seed.y, seed.z, seed.w};
                e.direction = feln::tracking::kStartMarker;
            }
            feln::tracking::orderSeedsBySizeInsertionSort(lists[side]);
            // The first entry stands for the whole list here, which requires the sort to put the
            // longest half first; any other order could end the passes too early.
            const unsigned passes = lists[side].empty() ? 0 : feln::tracking::extraPasses(lists[side][0].length);
            for (unsigned p = 0; p <= passes && ok; ++p)
            {
                const std::vector<size_t> active = activeEntries(lists[side], p);
                for (size_t first = 0; first < active.size() && ok; first += kPassBatch)
                {
                    // Splits the active entries so that one feedback buffer stays bounded: 65536
                    // halves need 256 MiB. With 100000 active entries the batches hold 65536 and
                    // 34464.
                    const std::vector<size_t> batch(active.begin() + std::ptrdiff_t(first),
                                                    active.begin() + std::ptrdiff_t(std::min(active.size(), first + kPassBatch)));
                    // Eight floats per entry, in batch order: the seed, then the direction. This
                    // gives the 32-byte stride that trackFibers sets up.
                    starts.clear();
                    for (size_t index : batch)
                    {
                        starts.insert(starts.end(), lists[side][index].seed.begin(), lists[side][index].seed.end());
                        starts.insert(starts.end(), lists[side][index].direction.begin(),
                                      lists[side][index].direction.end());
                    }
                    glBindBuffer(GL_ARRAY_BUFFER, mSeedsVBO);
                    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(starts.size() * sizeof(float)), starts.data(), GL_STATIC_DRAW);
                    glBindBuffer(GL_ARRAY_BUFFER, 0);
                    ok = trackFibers(unsigned(batch.size()), records);
                    // Must follow each batch before the next pass is chosen, since that pass reads
                    // seed, direction and finished from these same entries. The batch maps the
                    // records back to the list.
                    if (ok)
                        feln::tracking::organizeRetrievedPoints(records.data(), records.size() / 4, batch, p, lists[side]);
                }
            }
        }
        for (GLBuffer& name : pass)
            name.reset();
        // The buffers are gone at this point, so the plain names are cleared rather than left
        // naming deleted objects.
        mSeedsVBO = mTractsVBO = 0;
        // A cluster that failed keeps no buffer: `out` goes with the loop.
        if (!ok)
            break;

        // Back in pair order; each half at most as long as counted.
        std::vector<const PassEntry*> byPair[2];
        for (int side = 0; side < 2; ++side)
        {
            byPair[side].assign(n, nullptr);
            for (auto& e : lists[side])
            {
                // Duplicates go before the cut to the counted length; otherwise they would use up
                // places that belong to real points. Points and directions are cut together
                // because they are read by the same index below.
                feln::tracking::removeDuplicatePoints(e);
                if (e.points.size() > e.length)
                {
                    e.points.resize(e.length);
                    e.directions.resize(e.length);
                }
                // The pointers refer into `lists`, which must not be resized or sorted again until
                // the buffers are filled. Each pair number occurs once per side, so no slot stays
                // null.
                byPair[side][e.pair] = &e;
            }
        }
        std::unique_ptr<unsigned[]> counts(new unsigned[halves]);
        std::vector<float> points, directions;
        // Writes both halves of a pair next to each other: pair 0 gives halves 0 and 1, pair 1
        // gives halves 2 and 3. This is the order the counts are indexed by.
        for (unsigned m = 0; m < n; ++m)
            for (int side = 0; side < 2; ++side)
            {
                const PassEntry& e = *byPair[side][m];
                counts[2 * m + unsigned(side)] = unsigned(e.points.size());
                for (size_t j = 0; j < e.points.size(); ++j)
                {
                    points.insert(points.end(), {e.points[j][0], e.points[j][1], e.points[j][2], e.points[j][3]});
                    directions.insert(directions.end(),
                                      {e.directions[j][0], e.directions[j][1], e.directions[j][2], e.directions[j][3]});
                }
            }
        // Replaces the counted lengths with the lengths really traced, which may be shorter; the
        // counts must match the packed buffers, because they mark where each half begins.
        cluster.setNumVerticesPerFiber(std::move(counts));
        cluster.setNumFiberSegmentPoints(unsigned(points.size() / 4));
        glBindBuffer(GL_ARRAY_BUFFER, out[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points.size() * sizeof(float)), points.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, out[1]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(directions.size() * sizeof(float)), directions.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // Read after both uploads, so running out of memory in either one is noticed before the
        // cluster receives the buffers.
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR)
        {
            ok = refuse("The buffers of cluster " + std::to_string(c) + " could not be made (OpenGL error " +
                        std::to_string(error) + ").");
            break;
        }
        cluster.setVBOFiberDirections(std::move(out[1]));
        cluster.setVBOFiberVertices(std::move(out[0]));
    }
    // Reached after a failed cluster too, because the loop is left with break and not with return.
    m_trackingProgram->releasing();
    return ok;
}
