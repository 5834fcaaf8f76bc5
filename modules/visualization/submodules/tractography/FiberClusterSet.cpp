#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "utilities/Diagnostics.h"
#include "utilities/SafeFile.h"

#include <GL/glew.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

FiberClusterSet::FiberClusterSet() { checkEndianess(); }

FiberCluster* FiberClusterSet::operator[](unsigned i) const
{
    if (i >= m_clusters.size())
        throw std::out_of_range("FiberClusterSet::operator [] -->> Out of Range error: " + std::to_string(i));
    return m_clusters[i].get();
}

void FiberClusterSet::setPhysicalDimension(const float* xyz)
{
    for (int a = 0; a < 3; ++a)
        m_physicalDimension[a] = xyz[a];
}

void FiberClusterSet::checkEndianess()
{
    const uint32_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    m_hostBigEndian = first == 0;
    std::cout << "FiberTrackingAlgorithmComputeShader::checkEndianess() -->> System is "
              << (m_hostBigEndian ? "Big-Endian!" : "Little-Endian!") << std::endl;
}

void FiberClusterSet::toBigEndian(unsigned char* dst, const unsigned char* src) const
{
    for (int i = 0; i < 4; ++i)
        dst[i] = m_hostBigEndian ? src[i] : src[3 - i];
}

bool FiberClusterSet::retrieveFibersFromGPU()
{
    bool complete = true;
    bool bound = false;
    for (size_t c = 0; c < m_clusters.size(); ++c)
    {
        FiberCluster& cluster = *m_clusters[c];
        if (cluster.getFiberVerticeStorageLocation() != FiberCluster::GPU)
            continue;
        glBindBuffer(GL_ARRAY_BUFFER, cluster.getVBOFiberVertices());
        bound = true;
        std::cout << "group " << c << std::endl;
        const size_t count = cluster.getNumFiberSegmentPoints();
        if (count == 0)
            continue; // nothing to copy, and an empty buffer cannot be mapped
        const void* mapped = glMapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY);
        if (mapped == nullptr)
        {
            std::cerr << "FiberClusterSet::retrieveFibersFromGPU -->> The vertex buffer of cluster " << c
                      << " cannot be read (OpenGL error " << glGetError() << ")!" << std::endl;
            complete = false;
            continue;
        }
        std::unique_ptr<FiberCluster::my_vec4[]> copy(new (std::nothrow) FiberCluster::my_vec4[count]);
        if (copy != nullptr)
            std::memcpy(copy.get(), mapped, count * sizeof(FiberCluster::my_vec4));
        glUnmapBuffer(GL_ARRAY_BUFFER);
        if (copy == nullptr)
        {
            std::cerr << "FiberClusterSet::retrieveFibersFromGPU -->> Not enough memory for the " << count
                      << " vertices of cluster " << c << "!" << std::endl;
            complete = false;
            continue;
        }
        cluster.setFiberVertices(std::move(copy));
    }
    if (bound)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    return complete;
}

std::string FiberClusterSet::fileNameFor(const std::string& base) const
{
    return base + (m_orientation == RAS ? "_RAS.vtk" : "_LPS.vtk");
}

namespace
{
/// Points of pair (F, S): the first half reversed, then the second without its seed.
uint64_t pairPoints(unsigned first, unsigned second) { return uint64_t(first) + (second > 0 ? second - 1 : 0); }

/// A refused export: its line (location, " -->> ", text) on standard output,
/// and the text alone, the user's words, for the caller.
bool fail(std::string* error, const char* location, const std::string& text)
{
    if (error != nullptr)
        *error = text;
    feln::console::out(location, feln::arrow::kLong, text);
    return false;
}
} // namespace

bool FiberClusterSet::saveFibers(const std::string& base, std::string* error)
{
    if (m_clusters.empty())
        return true;
    const std::string name = fileNameFor(base);
    // A device, a folder or a pipe under that name is refused before the
    // bundle is read out into the file's bytes.
    if (const std::string refusal = SafeFile::refusal(name); !refusal.empty())
        return fail(error, "FiberTrackingAlgorithmComputeShader",
                    "Unable to create file " + base + "! (" + name + ": " + refusal + ")");
    std::string bytes;
    if (!fibersFile(base, bytes, error))
        return false;
    // Written beside the file and moved over it once complete: a failure
    // leaves the file that was there as it was.
    std::string reason;
    if (!SafeFile::write(name, bytes, reason))
        return fail(error, "FiberTrackingAlgorithmComputeShader",
                    "Unable to create file " + base + "! (" + name + ": " + reason + ")");
    return true;
}

bool FiberClusterSet::fibersFile(const std::string& base, std::string& out, std::string* error)
{
    out.clear();
    if (m_clusters.empty())
        return true;
    if (!retrieveFibersFromGPU())
        return fail(error, "FiberClusterSet::saveFibers", "The fibers could not be read back from the GPU!");

    // Every cluster must hold what its counts promise before a byte is written.
    uint64_t numPoints = 0, numLines = 0;
    for (const auto& cluster : m_clusters)
    {
        const unsigned halves = cluster->getNumFibers();
        const unsigned* counts = cluster->getNumVerticesPerFiber();
        if (halves / 2 == 0)
            continue;
        if (counts == nullptr || cluster->getFiberVertices() == nullptr)
            return fail(error, "FiberClusterSet::saveFibers", "A cluster holds no vertices to export!");
        uint64_t sum = 0;
        for (unsigned h = 0; h < halves / 2 * 2; ++h)
            sum += counts[h];
        if (sum > cluster->getNumFiberSegmentPoints())
            return fail(error, "FiberClusterSet::saveFibers", "A cluster's vertex counts exceed its vertices!");
        for (unsigned k = 0; k < halves / 2; ++k)
            numPoints += pairPoints(counts[2 * k], counts[2 * k + 1]);
        numLines += halves / 2;
    }
    if (numPoints + numLines > uint64_t(std::numeric_limits<int32_t>::max()))
        return fail(error, "FiberClusterSet::saveFibers", "The bundle has too many points for one VTK file!");

    out.reserve(static_cast<std::size_t>(200 + 12 * numPoints + 4 * (numPoints + numLines)));

    auto putFloat = [&](float value) {
        unsigned char bytes[4], big[4];
        std::memcpy(bytes, &value, 4);
        toBigEndian(big, bytes);
        out.append(reinterpret_cast<const char*>(big), 4);
    };
    auto putInt = [&](int32_t value) {
        unsigned char bytes[4], big[4];
        std::memcpy(bytes, &value, 4);
        toBigEndian(big, bytes);
        out.append(reinterpret_cast<const char*>(big), 4);
    };

    out += "# vtk DataFile Version 1.0\n"
           "vtk output\n"
           "BINARY\n"
           "DATASET POLYDATA\n"
           "POINTS " + std::to_string(numPoints) + " float\n";
    const float sign = m_orientation == RAS ? -1.0f : 1.0f;
    auto putPoint = [&](const FiberCluster::my_vec4& v) {
        putFloat(v.x * m_physicalDimension[0] * sign);
        putFloat(v.y * m_physicalDimension[1] * sign);
        putFloat(v.z * m_physicalDimension[2]);
    };
    for (const auto& cluster : m_clusters)
    {
        const unsigned* counts = cluster->getNumVerticesPerFiber();
        const FiberCluster::my_vec4* vertices = cluster->getFiberVertices();
        uint64_t offset = 0;
        for (unsigned k = 0; k < cluster->getNumFibers() / 2; ++k)
        {
            const unsigned F = counts[2 * k], S = counts[2 * k + 1];
            for (uint64_t i = F; i-- > 0;)
                putPoint(vertices[offset + i]);
            for (uint64_t i = 1; i < S; ++i)
                putPoint(vertices[offset + F + i]);
            offset += uint64_t(F) + S;
        }
    }
    out += "\nLINES " + std::to_string(numLines) + " " + std::to_string(numPoints + numLines) + "\n";
    int32_t index = 0;
    for (const auto& cluster : m_clusters)
    {
        const unsigned* counts = cluster->getNumVerticesPerFiber();
        for (unsigned k = 0; k < cluster->getNumFibers() / 2; ++k)
        {
            const int32_t count = int32_t(pairPoints(counts[2 * k], counts[2 * k + 1]));
            putInt(count);
            for (int32_t i = 0; i < count; ++i)
                putInt(index++);
        }
    }
    return true;
}
