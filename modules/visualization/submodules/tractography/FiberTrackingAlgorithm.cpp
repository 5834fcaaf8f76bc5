#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithm.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"
#include "utilities/MemoryAvailable.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <utility>

namespace
{
/// Seeds per seed-filtering draw: bounds the feedback buffer (28 bytes per
/// seed) whatever the seed count. Even, so that no pair straddles two draws.
constexpr unsigned kSeedBatch = 1u << 21;

void drainErrors()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
}
} // namespace

FiberTrackingAlgorithm::FiberTrackingAlgorithm(const DTI* dti) : m_dti(dti)
{
    if (m_dti != nullptr)
        for (uint16_t axis = 0; axis < 3; ++axis)
        {
            const float d = float(m_dti->getDimensions(axis));
            const float spacing = m_dti->getPixelSpacing(axis);
            m_voxelSize[axis] = d > 0.0f ? 1.0f / d : 0.0f;
            m_physicalDimension[axis] = d * spacing;
            // A step of a quarter of the finest spacing, in millimetres, so
            // that it samples every axis finely and is as long along z as
            // along x on anisotropic voxels.
            if (spacing > 0.0f && (m_fiberStepMillimetres == 0.0f || 0.25f * spacing < m_fiberStepMillimetres))
                m_fiberStepMillimetres = 0.25f * spacing;
        }
    reset();
}

FiberTrackingAlgorithm::~FiberTrackingAlgorithm()
{
    mSeedFilteringProgram.reset();
    m_feedbackBuffer.reset();
    m_seedBuffer.reset();
    m_textureIDTensorCoefficientPart01.reset();
    m_textureIDTensorCoefficientPart02.reset();
    m_result.reset();
}

void FiberTrackingAlgorithm::reset()
{
    m_numSeeds = 0;
    m_seeds.clear();
    m_seeds.shrink_to_fit();
    m_tracingOrder.clear();
    m_tracingOrder.shrink_to_fit();
    m_recordsInSeedOrder.clear();
    m_recordsInSeedOrder.shrink_to_fit();
    m_selection = feln::tracking::PairSelection();
    m_result = emptyResult();
}

std::shared_ptr<FiberClusterSet> FiberTrackingAlgorithm::emptyResult() const
{
    auto set = std::make_shared<FiberClusterSet>();
    set->setPhysicalDimension(m_physicalDimension);
    return set;
}

std::shared_ptr<FiberClusterSet> FiberTrackingAlgorithm::runTracking(bool ready, unsigned vertexArray,
                                                                     const std::function<bool()>& createFibers)
{
    if (m_numSeeds == 0)
        return std::make_shared<FiberClusterSet>();
    if (!ready)
    {
        refuse("The tracker is not initialised.");
        return emptyResult();
    }
    if (!m_filterRefused)
        m_lastError.clear();
    glBindVertexArray(vertexArray);
    const bool ok = filterSeeds() && fibersFitInMemory() && createFibers();
    glBindVertexArray(0);
    if (!ok)
        m_result = emptyResult();
    return m_result;
}

bool FiberTrackingAlgorithm::fibersFitInMemory()
{
    // Each vertex of the kept fibers gets a position and a direction of four
    // floats in buffers that the software GL keeps in process memory (and a
    // GPU in its own); the size is known once the seeds are filtered.
    const uint64_t bytes = m_selection.vertexTotal * 2 * 4 * sizeof(float);
    const std::string refusal = feln::memory::shortage(
        bytes, "the buffers of the " + std::to_string(m_selection.vertexTotal) + " fiber vertices of this tracking");
    return refusal.empty() || refuse(refusal);
}

bool FiberTrackingAlgorithm::refuse(const std::string& reason)
{
    m_lastError = reason;
    std::cerr << "FiberTrackingAlgorithm -->> " << reason << std::endl;
    return false;
}

void FiberTrackingAlgorithm::setUniformOnSeedProgram(const char* name, int value)
{
    if (!mSeedFilteringProgram || !mSeedFilteringProgram->binding())
        return;
    glUniform1i(glGetUniformLocation(mSeedFilteringProgram->getProgram(), name), value);
    mSeedFilteringProgram->releasing();
}

void FiberTrackingAlgorithm::setUniformOnSeedProgram(const char* name, float value)
{
    if (!mSeedFilteringProgram || !mSeedFilteringProgram->binding())
        return;
    glUniform1f(glGetUniformLocation(mSeedFilteringProgram->getProgram(), name), value);
    mSeedFilteringProgram->releasing();
}

void FiberTrackingAlgorithm::setSeeds(const float* seeds, unsigned n)
{
    reset();
    m_lastError.clear();
    if (seeds == nullptr)
        n = 0;
    try
    {
        m_seeds.assign(seeds, seeds + 4 * size_t(n));
    }
    catch (const std::bad_alloc&)
    {
        m_seeds.clear();
        n = 0;
        refuse("Not enough memory for a copy of the seeds.");
    }
    m_numSeeds = n;
}

void FiberTrackingAlgorithm::setMaxSteps(unsigned steps)
{
    m_maxSteps = steps;
    setUniformOnSeedProgram("maxSteps", int(std::min<unsigned>(steps, 0x7FFFFFFF)));
}

void FiberTrackingAlgorithm::setMinSteps(unsigned steps) { m_minSteps = steps; }

void FiberTrackingAlgorithm::setStoppingCriterionFA(float fa)
{
    m_stoppingFA = fa;
    setUniformOnSeedProgram("stoppingCriterionFA", fa);
}

void FiberTrackingAlgorithm::setStoppingCriterionAngle(float degrees)
{
    m_stoppingAngle = degrees;
    m_stoppingAngleCos = feln::tracking::cosineOfDegrees(degrees);
    setUniformOnSeedProgram("stoppingCriterionAngleCos", m_stoppingAngleCos);
}

void FiberTrackingAlgorithm::setFiberTrackingWpunct(float wpunct)
{
    m_wpunct = wpunct;
    setUniformOnSeedProgram("w_punct", wpunct);
}

void FiberTrackingAlgorithm::setROIPlaneAngle(float degrees)
{
    m_roiPlaneAngleCos = feln::tracking::cosineOfDegrees(degrees);
    setUniformOnSeedProgram("roiPlaneAngle", m_roiPlaneAngleCos);
}

void FiberTrackingAlgorithm::setActivatedROIPlaneFilter(bool on)
{
    m_roiPlaneFilter = on;
    int location = -1;
    if (mSeedFilteringProgram && mSeedFilteringProgram->binding())
    {
        location = glGetUniformLocation(mSeedFilteringProgram->getProgram(), "isROIPlaneFilterActivated");
        glUniform1i(location, on ? 1 : 0);
        mSeedFilteringProgram->releasing();
    }
    std::cout << "setActivatedROIPlaneFilter " << location << std::endl;
}

void FiberTrackingAlgorithm::setFiberStep(float step) { setUniformOnSeedProgram("fiberStep", step); }

void FiberTrackingAlgorithm::setDimensions()
{
    if (m_dti == nullptr)
        return;
    setUniformOnSeedProgram("dim_x", int(m_dti->getDimensions(0)));
    setUniformOnSeedProgram("dim_y", int(m_dti->getDimensions(1)));
    setUniformOnSeedProgram("dim_z", int(m_dti->getDimensions(2)));
}

void FiberTrackingAlgorithm::resetRestrictionSize()
{
    setUniformOnSeedProgram("number_filter_not", 0);
    setUniformOnSeedProgram("number_filter_and", 0);
}

void FiberTrackingAlgorithm::bindTensorTextures(int firstUnit, int secondUnit)
{
    glActiveTexture(GLenum(GL_TEXTURE0 + firstUnit));
    glBindTexture(GL_TEXTURE_3D, m_textureIDTensorCoefficientPart01);
    glActiveTexture(GLenum(GL_TEXTURE0 + secondUnit));
    glBindTexture(GL_TEXTURE_3D, m_textureIDTensorCoefficientPart02);
    glActiveTexture(GL_TEXTURE0);
}

namespace
{
void uploadTensorTexture(GLuint texture, int unit, const uint16_t* dims, const float* rgba)
{
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER);
    const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glTexParameterfv(GL_TEXTURE_3D, GL_TEXTURE_BORDER_COLOR, border);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA32F, dims[0], dims[1], dims[2], 0, GL_RGBA, GL_FLOAT, rgba);
    glActiveTexture(GL_TEXTURE0);
}
} // namespace

bool FiberTrackingAlgorithm::initialize_seed()
{
    m_lastError.clear();
    if (m_dti == nullptr || m_dti->getTensorCoefficients() == nullptr)
        return refuse("The tracker has no tensor field.");
    drainErrors();

    {
        QManagementResource main, rules;
        mSeedFilteringProgram = std::make_unique<felnManagementShader>();
        mSeedFilteringProgram->setShader(main.compileResourceFileShader(QManagementResource::VERTEX, ":/seed_filtering_vert"));
        mSeedFilteringProgram->setShader(
            rules.compileResourceFileShader(QManagementResource::VERTEX, ":/fiber_tracing_rules_vert"));
        mSeedFilteringProgram->linking();
        const char* outputs[4] = {"fiberSeedPos", "fiberFinalLength", "fiberEnable", "fiberStopRule"};
        glTransformFeedbackVaryings(mSeedFilteringProgram->getProgram(), 4, outputs, GL_INTERLEAVED_ATTRIBS);
        if (!mSeedFilteringProgram->linking())
            return refuse("The seed-filtering program does not link.");
    }

    mSeedFilteringProgram->binding();
    const GLuint program = mSeedFilteringProgram->getProgram();
    m_seedAttributeLocation = glGetAttribLocation(program, "seed_position");
    glUniform1i(glGetUniformLocation(program, "maxSteps"), int(std::min<unsigned>(m_maxSteps, 0x7FFFFFFF)));
    glUniform1f(glGetUniformLocation(program, "stoppingCriterionFA"), m_stoppingFA);
    glUniform1f(glGetUniformLocation(program, "stoppingCriterionAngleCos"), m_stoppingAngleCos);
    glUniform1f(glGetUniformLocation(program, "w_punct"), m_wpunct);
    glUniform1f(glGetUniformLocation(program, "roiPlaneAngle"), m_roiPlaneAngleCos);
    glUniform1i(glGetUniformLocation(program, "isROIPlaneFilterActivated"), m_roiPlaneFilter ? 1 : 0);
    mSeedFilteringProgram->releasing();

    m_seedBuffer = GLBuffer::make();
    m_feedbackBuffer = GLBuffer::make();
    setDimensions();
    if (mSeedFilteringProgram->binding())
    {
        glUniform3fv(glGetUniformLocation(program, "phy_dimension"), 1, m_physicalDimension);
        mSeedFilteringProgram->releasing();
    }

    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &m_maxTextureBufferSize);

    // Tensor textures.
    const uint16_t dims[3] = {m_dti->getDimensions(0), m_dti->getDimensions(1), m_dti->getDimensions(2)};
    GLint max3D = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3D);
    if (dims[0] > max3D || dims[1] > max3D || dims[2] > max3D)
        return refuse("The tensor field (" + std::to_string(dims[0]) + " x " + std::to_string(dims[1]) + " x " +
                      std::to_string(dims[2]) + ") is larger than the GPU's 3D textures (" + std::to_string(max3D) +
                      " per axis).");
    const size_t voxels = size_t(dims[0]) * dims[1] * dims[2];
    const float* c = m_dti->getTensorCoefficients();
    std::vector<float> part02;
    try
    {
        m_part01.assign(4 * voxels, 0.0f);
        part02.assign(4 * voxels, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        return refuse("Not enough memory for the tensor textures.");
    }
    for (size_t v = 0; v < voxels; ++v)
    {
        std::memcpy(&m_part01[4 * v], c + 6 * v, 3 * sizeof(float));
        std::memcpy(&part02[4 * v], c + 6 * v + 3, 3 * sizeof(float));
    }
    m_textureIDTensorCoefficientPart01 = GLTexture::make();
    m_textureIDTensorCoefficientPart02 = GLTexture::make();
    uploadTensorTexture(m_textureIDTensorCoefficientPart01, 2, dims, m_part01.data());
    GLenum error = glGetError();
    std::cout << "mTextureIDTensorCoefficientPart01 " << error << std::endl;
    uploadTensorTexture(m_textureIDTensorCoefficientPart02, 3, dims, part02.data());
    const GLenum error2 = glGetError();
    std::cout << "mTextureIDTensorCoefficientPart02 " << error2 << std::endl;
    if (error != GL_NO_ERROR || error2 != GL_NO_ERROR)
        return refuse("The tensor textures could not be made (OpenGL error " +
                      std::to_string(error != GL_NO_ERROR ? error : error2) + ").");
    resetRestrictionSize();
    m_texturesReady = true;
    return true;
}

bool FiberTrackingAlgorithm::setFilterOnTexture(const int* notIndices, unsigned notCount, const int* notSizes,
                                                unsigned notRegions, const int* andIndices, unsigned andCount,
                                                const int* andSizes, unsigned andRegions)
{
    resetRestrictionSize();
    m_filterRefused = false;
    if (!m_texturesReady)
        return refuse("The tracker is not initialised.");
    const uint16_t dims[3] = {m_dti->getDimensions(0), m_dti->getDimensions(1), m_dti->getDimensions(2)};
    const feln::tracking::RegionList notList{notIndices, notCount, notSizes, notRegions};
    const feln::tracking::RegionList andList{andIndices, andCount, andSizes, andRegions};
    const auto flags = feln::tracking::writeFilterFlags(dims, notList, andList, m_part01.data(), 4, 3);
    if (flags.skippedVoxels > 0)
        std::cout << "FiberTrackingAlgorithm::setFilterOnTexture -->> " << flags.skippedVoxels
                  << " region voxels lie outside the field and were skipped." << std::endl;
    setUniformOnSeedProgram("number_filter_not", int(flags.notRegions));
    setUniformOnSeedProgram("number_filter_and", int(flags.andRegions));

    drainErrors();
    uploadTensorTexture(m_textureIDTensorCoefficientPart01, 2, dims, m_part01.data());
    const GLenum error = glGetError();
    std::cout << "mTextureIDTensorCoefficientPart01 " << error << std::endl;
    if (!flags.error.empty())
    {
        m_filterRefused = true;
        return refuse(flags.error);
    }
    if (error != GL_NO_ERROR)
    {
        m_filterRefused = true;
        return refuse("The region filters could not be uploaded (OpenGL error " + std::to_string(error) + ").");
    }
    m_lastError.clear();
    return true;
}

uint64_t FiberTrackingAlgorithm::clusterVertexBudget() const
{
    uint64_t budget = std::max<uint64_t>(m_requestedBudget, 1);
    // A cluster's halves and vertices are both read through buffer textures,
    // whose start-index list has one entry more than the cluster's halves.
    if (m_maxTextureBufferSize > 1)
        budget = std::min<uint64_t>(budget, uint64_t(m_maxTextureBufferSize) - 1);
    return budget;
}

bool FiberTrackingAlgorithm::filterSeeds()
{
    m_selection = feln::tracking::PairSelection();
    if (m_filterRefused)
        return refuse(m_lastError.empty() ? std::string("The region filters were refused.") : m_lastError);
    if (!mSeedFilteringProgram || !mSeedFilteringProgram->binding())
        return refuse("The seed-filtering program is not ready.");
    if (m_maxTextureBufferSize > 1 && uint64_t(m_maxSteps) > clusterVertexBudget() / 2)
    {
        mSeedFilteringProgram->releasing();
        return refuse("The maximum of " + std::to_string(m_maxSteps) +
                      " steps per half is more than one GPU buffer can hold for a pair.");
    }
    const GLuint program = mSeedFilteringProgram->getProgram();
    bindTensorTextures(2, 3);
    glUniform1i(glGetUniformLocation(program, "tensorCoeffPart01"), 2);
    glUniform1i(glGetUniformLocation(program, "tensorCoeffPart02"), 3);
    drainErrors();

    try
    {
        const size_t batch = std::min(kSeedBatch, m_numSeeds);
        m_tracingOrder.reserve(4 * batch);
        m_recordsInSeedOrder.reserve(batch);
    }
    catch (const std::bad_alloc&)
    {
        mSeedFilteringProgram->releasing();
        return refuse("Not enough memory for the seed-filtering pass.");
    }
    bool ok = true;
    for (unsigned first = 0; first < m_numSeeds && ok; first += kSeedBatch)
    {
        const unsigned count = std::min(kSeedBatch, m_numSeeds - first);
        countNumVerticesPerFiber(first, count);
        ok = filterSeedsAndSave(count);
    }
    mSeedFilteringProgram->releasing();
    if (!ok)
        return false;

    std::cout << "DEBUG CS - Num Created Seeds Filter Seeds and Save: " << m_numSeeds << std::endl;
    std::cout << "DEBUG CS - Min Steps: " << m_minSteps << std::endl;
    std::cout << "DEBUG CS - Max Steps: " << m_maxSteps << std::endl;
    std::cout << "num_vertice " << m_selection.vertexTotal << " num_valid_seeds " << m_selection.kept.size()
              << " max_fiber_length " << m_selection.longestPair << std::endl;
    std::cout << "mNumFiberSegmentPoints " << m_selection.vertexTotal << std::endl;
    createFiberGroupsVector();
    return true;
}

void FiberTrackingAlgorithm::countNumVerticesPerFiber(unsigned first, unsigned count)
{
    // The seeds go up in tracing order (forward halves first); the records
    // are put back into seed order when they are read.
    m_tracingOrder.resize(4 * size_t(count));
    feln::tracking::seedsInTracingOrder(m_seeds.data() + 4 * size_t(first), count, m_tracingOrder.data());
    glBindBuffer(GL_ARRAY_BUFFER, m_seedBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * 16, m_tracingOrder.data(), GL_STATIC_DRAW);
    if (m_seedAttributeLocation >= 0)
    {
        glVertexAttribPointer(GLuint(m_seedAttributeLocation), 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(GLuint(m_seedAttributeLocation));
    }
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, m_feedbackBuffer);
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, GLsizeiptr(count) * GLsizeiptr(sizeof(feln::tracking::SeedRecord)),
                 nullptr, GL_STREAM_READ);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, m_feedbackBuffer);

    glEnable(GL_RASTERIZER_DISCARD);
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, 0, GLsizei(count));
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);

    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    if (m_seedAttributeLocation >= 0)
        glDisableVertexAttribArray(GLuint(m_seedAttributeLocation));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

bool FiberTrackingAlgorithm::filterSeedsAndSave(unsigned count)
{
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
    {
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
        return refuse("The seed-filtering pass failed for " + std::to_string(m_numSeeds) + " seeds (OpenGL error " +
                      std::to_string(error) + (error == GL_OUT_OF_MEMORY ? ": out of GPU memory)." : ")."));
    }
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, m_feedbackBuffer);
    const auto* records = static_cast<const feln::tracking::SeedRecord*>(glMapBufferRange(
        GL_TRANSFORM_FEEDBACK_BUFFER, 0, GLsizeiptr(count) * GLsizeiptr(sizeof(feln::tracking::SeedRecord)),
        GL_MAP_READ_BIT));
    if (records == nullptr)
    {
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
        return refuse("The seed-filtering results cannot be read back (OpenGL error " + std::to_string(glGetError()) +
                      ").");
    }
    bool ok = true;
    try
    {
        m_recordsInSeedOrder.resize(count);
        feln::tracking::recordsInSeedOrder(records, count, m_recordsInSeedOrder.data());
        feln::tracking::selectPairs(m_recordsInSeedOrder.data(), count, m_minSteps, m_maxSteps, m_selection);
    }
    catch (const std::bad_alloc&)
    {
        ok = false;
    }
    glUnmapBuffer(GL_TRANSFORM_FEEDBACK_BUFFER);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
    if (!ok)
        return refuse("Not enough memory for the kept seeds.");
    return true;
}

void FiberTrackingAlgorithm::createFiberGroupsVector()
{
    auto set = emptyResult();
    const auto& kept = m_selection.kept;
    const auto ranges = feln::tracking::groupHalves(kept.data(), kept.size(), clusterVertexBudget());
    unsigned number = 0;
    for (const auto& range : ranges)
    {
        auto cluster = std::make_shared<FiberCluster>();
        std::unique_ptr<FiberCluster::my_vec4[]> seeds(new FiberCluster::my_vec4[std::max<size_t>(range.halves, 1)]);
        std::unique_ptr<unsigned[]> counts(new unsigned[std::max<size_t>(range.halves, 1)]);
        for (size_t h = 0; h < range.halves; ++h)
        {
            const auto& record = kept[range.firstHalf + h];
            seeds[h] = {record.position[0], record.position[1], record.position[2], record.position[3]};
            counts[h] = unsigned(record.length);
        }
        cluster->setSeedPositions(std::move(seeds), unsigned(range.halves));
        cluster->setNumVerticesPerFiber(std::move(counts));
        cluster->setNumFibers(unsigned(range.halves));
        cluster->setNumFiberSegmentPoints(unsigned(range.vertices));
        set->add(cluster);
        std::cout << "num_buffer " << ++number << " subset_num_seed_point " << range.halves
                  << " subset_num_fiber_segments " << range.vertices << std::endl;
    }
    m_result = set;
}
