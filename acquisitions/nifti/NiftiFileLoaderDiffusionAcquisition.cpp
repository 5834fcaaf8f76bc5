#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"

#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/model/felnReorientImageVolumeToLPS.h"
#include "acquisitions/model/felnVoxelStorage.h"
#include "acquisitions/nifti/felnNiftiReader.h"
#include "utilities/MemoryAvailable.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// Threads that read and convert the volumes of one series.
constexpr unsigned kLoadWorkers = 4;

// Stored value of one element: negative values and NaN give 0, others the
// largest integer not above them, clamped at 65535.
inline uint16_t toStored(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= 65535.0 ? uint16_t(65535) : uint16_t(v);
}

template <typename T>
inline uint16_t toStoredDirect(T v)
{
    if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>) {
        return uint16_t(v);
    } else if constexpr (std::is_same_v<T, short>) {
        return v < 0 ? uint16_t(0) : uint16_t(v);
    } else {
        return toStored(double(v));
    }
}

struct Range
{
    uint16_t lowest = 65535;
    uint16_t highest = 0;
};

// In-place form for 16-bit data read straight into the volume buffer: one
// pointer for reading and writing, so the loop vectorises without an
// aliasing check that would fail.
template <typename T>
Range convertInPlace(T* data, std::size_t count)
{
    static_assert(sizeof(T) == 2, "16-bit elements only");
    Range range;
    T lowest = std::numeric_limits<T>::max(), highest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const T v = std::max<T>(data[i], 0);
        data[i] = v;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    // Every value is now >= 0, so it reads the same as an unsigned 16-bit one.
    range.lowest = uint16_t(lowest);
    range.highest = uint16_t(highest);
    if (count == 0)
        range = Range();
    return range;
}

// Converts one volume from a separate buffer of T.
template <typename T>
Range convertVolume(const T* in, uint16_t* out, std::size_t count, bool rescale, double slope, double intercept)
{
    Range range;
    uint16_t lowest = 65535, highest = 0;
    if (rescale) {
        for (std::size_t i = 0; i < count; ++i) {
            const uint16_t u = toStored(double(in[i]) * slope + intercept);
            out[i] = u;
            lowest = std::min(lowest, u);
            highest = std::max(highest, u);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const uint16_t u = toStoredDirect(in[i]);
            out[i] = u;
            lowest = std::min(lowest, u);
            highest = std::max(highest, u);
        }
    }
    range.lowest = lowest;
    range.highest = highest;
    return range;
}

// Prints "<where><reason>" on `out` and keeps the reason for the caller's message.
bool refuse(std::string& error, std::ostream& out, const char* where, const std::string& reason)
{
    out << where << reason << std::endl;
    error = reason;
    return false;
}

template <typename... Parts>
std::string joined(const Parts&... parts)
{
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

constexpr const char* kLoad = "NiftiFileLoaderDiffusionAcquisition::loadImage -->> ";
constexpr const char* kGradients = "NiftiFileLoaderDiffusionAcquisition --> ";

// Reads `count` numbers from whitespace-separated text. False with the
// reason on standard error when there are fewer or one is not a number.
bool readNumbers(std::istream& text, const std::string& path, std::size_t count, std::vector<float>& numbers,
                 std::string& error)
{
    numbers.clear();
    numbers.reserve(count);
    std::string token;
    while (numbers.size() < count && text >> token) {
        // from_chars ignores the process locale (Qt sets it from the
        // environment, and a decimal comma would break strtof). "nan" parses:
        // FSL tools write it for the direction of b = 0 volumes; the caller
        // decides where a non-finite value is acceptable.
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (first != last && *first == '+')
            ++first;
        double value = 0.0;
        const std::from_chars_result parsed = std::from_chars(first, last, value);
        if (parsed.ec != std::errc() || parsed.ptr != last) {
            return refuse(error, std::cerr, kGradients,
                          "The file " + path + " holds a value that is not a number: \"" + token + "\"!");
        }
        numbers.push_back(float(value)); // beyond float range: infinity or 0
    }
    if (numbers.size() < count) {
        return refuse(error, std::cerr, kGradients,
                      joined("The file ", path, " holds ", numbers.size(), " numbers, ", count, " needed!"));
    }
    return true;
}

// FSL writes b-vectors as three rows (x, y, z) of one number per volume;
// dipy and many converters write one line of three numbers per volume.
// Exactly n non-empty lines of three tokens (n != 3) is the second layout.
bool isOneLinePerVolume(const std::string& text, std::size_t n)
{
    if (n == 3)
        return false;
    std::istringstream lines(text);
    std::size_t filled = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream tokens(line);
        std::size_t count = 0;
        for (std::string token; tokens >> token;)
            ++count;
        if (count == 0)
            continue;
        if (count != 3)
            return false;
        ++filled;
    }
    return filled == n;
}

} // namespace

felnAcquisitionAbstract* NiftiFileLoaderDiffusionAcquisition::loadImage(std::string path)
{
    m_error.clear();
    m_missedGradientFile = false;
    std::cout << "NiftiFileLoaderDiffusionAcquisition -->> load file..." << std::endl;
    felnNiftiReader reader;
    reader.setCancelCheck(m_cancelled);
    if (!reader.load(path)) {
        std::cout << "NiftiFileLoaderDiffusionAcquisition::loadImage -->> load file failed" << std::endl;
        m_error = reader.errorText();
        return nullptr;
    }
    if (reader.nifti1Dim0() != 4)
        return nullptr;

    const int16_t datatype = reader.nifti1Datatype();
    std::cout << datatype << std::endl;
    switch (datatype) {
    case 2: case 4: case 8: case 16: case 512: break;
    default:
        refuse(m_error, std::cout, "NiftiFileLoaderDiffusionAcquisition -->> ",
               joined("Unable to handle datatype = ", datatype, "!"));
        return nullptr;
    }

    const felnNiftiReader::Header& h = reader.header();
    bool dimensionsFit = true;
    for (int axis = 1; axis <= 4; ++axis)
        dimensionsFit = dimensionsFit && h.dim[axis] >= 1 && h.dim[axis] <= 65535;
    dimensionsFit = dimensionsFit && 2 * uint64_t(h.dim[1]) * uint64_t(h.dim[2]) * uint64_t(h.dim[3]) <=
                                         std::numeric_limits<uint32_t>::max();
    if (!dimensionsFit) {
        refuse(m_error, std::cout, kLoad,
               joined("Unable to handle dimensions (", h.dim[1], ",", h.dim[2], ",", h.dim[3], ",", h.dim[4], ")!"));
        return nullptr;
    }
    if (const std::string refusal = reader.geometryRefusal(); !refusal.empty()) {
        refuse(m_error, std::cout, kLoad, refusal);
        return nullptr;
    }
    // The 16-bit volumes of the series, compared with what the machine has
    // before they are taken.
    if (const std::string refusal = feln::memory::shortage(
            2 * uint64_t(h.dim[1]) * uint64_t(h.dim[2]) * uint64_t(h.dim[3]) * uint64_t(h.dim[4]),
            "the " + std::to_string(h.dim[4]) + " volumes of " + path);
        !refusal.empty()) {
        refuse(m_error, std::cout, kLoad, refusal);
        return nullptr;
    }

    try {
        switch (datatype) {
        case 2: return extractDiffusionImage<unsigned char>(reader, path);
        case 4: return extractDiffusionImage<short>(reader, path);
        case 8: return extractDiffusionImage<int>(reader, path);
        case 16: return extractDiffusionImage<float>(reader, path);
        default: return extractDiffusionImage<unsigned short>(reader, path);
        }
    } catch (const std::bad_alloc&) {
        const uint64_t bytes = 2 * uint64_t(h.dim[1]) * uint64_t(h.dim[2]) * uint64_t(h.dim[3]) * uint64_t(h.dim[4]);
        refuse(m_error, std::cout, kLoad,
               joined("Not enough memory for ", path, ": its ", h.dim[4], " volumes take ", (bytes + 999999) / 1000000,
                      " MB!"));
        return nullptr;
    }
}

template <typename T>
felnAcquisitionAbstract* NiftiFileLoaderDiffusionAcquisition::extractDiffusionImage(felnNiftiReader& reader,
                                                                                    std::string& path)
{
    const felnNiftiReader::Header& h = reader.header();
    const uint16_t X = uint16_t(h.dim[1]), Y = uint16_t(h.dim[2]), Z = uint16_t(h.dim[3]);
    const uint16_t N = uint16_t(h.dim[4]);
    const std::size_t voxels = std::size_t(X) * Y * Z;

    // A file shorter than its dimensions is refused: zeros in place of the
    // missing voxels would pass for signal.
    const uint64_t needed = uint64_t(voxels) * N * sizeof(T);
    if (reader.dataBytesAvailable() < needed) {
        refuse(m_error, std::cout, kLoad,
               joined("The file ", reader.dataPath(), " holds ", reader.dataBytesAvailable(), " bytes of voxels, ",
                    needed, " needed!"));
        return nullptr;
    }

    auto acquisition = std::make_unique<felnDiffAcquisition>();
    acquisition->m_type = MRI_DIFFUSION_ACQUISITION;
    acquisition->m_path = path;
    acquisition->m_modality = "MRI-DIFFUSION";
    acquisition->setDimensions(0, X);
    acquisition->setDimensions(1, Y);
    acquisition->setDimensions(2, Z);
    acquisition->setDimensions(3, N);
    double voxelSize[3];
    reader.voxelSize(voxelSize);
    for (uint16_t a = 0; a < 3; ++a) {
        acquisition->setOrigin(a, 0.0);
        acquisition->setPixelSpacing(a, double(float(voxelSize[a])));
    }
    acquisition->setPixelRepresentation(0);
    acquisition->setSamplesPerPixel(1);
    acquisition->setBitsAllocated(16);
    acquisition->setBitsStored(16);
    acquisition->setHighBit(15);
    std::cout << "setBitsAllocated " << acquisition->getBitsAllocated() << "\n"
              << "setBitsStored " << acquisition->getBitsStored() << "\n"
              << "setHighBit " << acquisition->getHighBit() << "\n";

    // R: voxel axes (columns) in world axes (rows), per millimetre of voxel.
    double A[3][3];
    reader.orientation(A);
    float R[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            R[r][c] = float(A[r][c]) / float(voxelSize[c]);
    const char* labels[3] = {"x: ", "y: ", "z: "};
    std::cout << "\nnifti RAS coordinate system\n";
    for (int c = 0; c < 3; ++c)
        std::cout << labels[c] << R[0][c] << " " << R[1][c] << " " << R[2][c] << "\n";
    for (int c = 0; c < 3; ++c) {
        // Adding 0 turns the -0 of a negated 0 into 0.
        R[0][c] = -R[0][c] + 0.0f;
        R[1][c] = -R[1][c] + 0.0f;
    }
    std::cout << "\ndicom LPS coordinate system\n";
    for (int c = 0; c < 3; ++c)
        std::cout << labels[c] << R[0][c] << " " << R[1][c] << " " << R[2][c] << "\n";
    std::cout.flush();
    for (uint16_t i = 0; i < 3; ++i)
        for (uint16_t j = 0; j < 3; ++j)
            acquisition->setDirCos(i, j, double(R[j][i]));
    acquisition->setRescaleSlope(1.0f);
    acquisition->setRescaleIntercept(0.0f);

    if (!loadBvalsAndBvecs(acquisition.get(), path))
        return nullptr;
    const float toLPS[9] = {R[0][0], R[0][1], R[0][2], R[1][0], R[1][1], R[1][2], R[2][0], R[2][1], R[2][2]};
    recalculateGradients(acquisition.get(), toLPS);

    // All volumes in one block mapped for huge pages: the first touch of the
    // voxels is what bounds the load speed.
    const std::size_t volumeBytes = 2 * voxels;
    std::shared_ptr<unsigned char> storage = felnVoxelStorage::allocate(volumeBytes * N);
    if (!storage)
        throw std::bad_alloc();
    acquisition->setVoxelStorage(storage);
    acquisition->setImageBufferLength(uint32_t(volumeBytes));

    const bool rescale = h.sclSlope != 0.0 && std::isfinite(h.sclSlope) && std::isfinite(h.sclInter);
    constexpr bool sixteenBits = sizeof(T) == 2;

    // Volumes are independent: a few workers each read, convert and reorient
    // whole volumes while they are still in the cache. A scratch acquisition
    // per worker borrows the volume's buffer and restarts from the series'
    // geometry, so every volume is reordered the same way. Workers only read
    // the series; its records are written after they have finished. Each
    // worker takes the next volume not yet taken, so a worker that shares its
    // core with another process takes fewer volumes instead of holding up
    // the others at the end.
    const unsigned workers = std::max(1u, std::min({kLoadWorkers, std::thread::hardware_concurrency(), unsigned(N)}));
    std::vector<std::unique_ptr<felnAcquisition>> scratches;
    for (unsigned w = 0; w < workers; ++w)
        scratches.push_back(std::make_unique<felnAcquisition>());
    std::vector<Range> ranges(N);
    std::atomic<bool> failed{false};
    const felnDiffAcquisition& series = *acquisition;
    std::atomic<bool> outOfMemory{false};
    std::atomic<unsigned> nextVolume{0};
    std::vector<char> reorientedAny(workers, 0); // per worker: has its scratch the series' geometry
    auto convertShare = [&](unsigned worker) {
        std::vector<T> converted(sixteenBits ? 0 : voxels);
        felnAcquisition& reoriented = *scratches[worker];
        for (unsigned v = nextVolume.fetch_add(1, std::memory_order_relaxed); v < N && !failed;
             v = nextVolume.fetch_add(1, std::memory_order_relaxed)) {
            unsigned char* buffer = storage.get() + std::size_t(v) * volumeBytes;
            uint16_t* out = reinterpret_cast<uint16_t*>(buffer);
            T* in = sixteenBits ? reinterpret_cast<T*>(buffer) : converted.data();
            if (reader.readElementsAt(in, sizeof(T), voxels, uint64_t(v) * voxels * sizeof(T)) != voxels) {
                failed = true;
                return;
            }
            if constexpr (sixteenBits)
                ranges[v] = rescale ? convertVolume(in, out, voxels, true, h.sclSlope, h.sclInter)
                                    : convertInPlace(in, voxels);
            else
                ranges[v] = convertVolume(in, out, voxels, rescale, h.sclSlope, h.sclInter);
            felnReorientImageVolumeToLPS::copySeriesGeometry(series, reoriented);
            reoriented.setBorrowedImageBuffer(buffer);
            felnReorientImageVolumeToLPS::reorient(&reoriented);
            reorientedAny[worker] = 1;
        }
    };
    auto work = [&](unsigned worker) {
        // An exception must not leave a worker thread.
        try {
            convertShare(worker);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            failed = true;
        }
    };
    std::vector<std::thread> threads;
    unsigned started = 1;
    try {
        for (; started < workers; ++started)
            threads.emplace_back(work, started);
    } catch (const std::system_error&) {
        // No thread to be had: the calling thread does that share itself.
    }
    work(0);
    for (unsigned w = started; w < workers; ++w)
        work(w);
    for (std::thread& t : threads)
        t.join();
    if (outOfMemory)
        throw std::bad_alloc();
    if (failed) {
        refuse(m_error, std::cout, kLoad, joined("Failed to read the voxels of ", reader.dataPath(), "!"));
        return nullptr;
    }

    int32_t overallMin = acquisition->getUmin(), overallMax = acquisition->getUmax();
    for (uint16_t v = 0; v < N; ++v) {
        acquisition->setStorageImageBuffer(v, storage.get() + std::size_t(v) * volumeBytes);
        acquisition->setUmin(v, std::min<int32_t>(acquisition->getUmin(v), ranges[v].lowest));
        acquisition->setUmax(v, std::max<int32_t>(acquisition->getUmax(v), ranges[v].highest));
        overallMin = std::min<int32_t>(overallMin, ranges[v].lowest);
        overallMax = std::max<int32_t>(overallMax, ranges[v].highest);
    }
    acquisition->setUmin(overallMin);
    acquisition->setUmax(overallMax);
    // Any worker that reoriented a volume holds the reoriented geometry (the
    // same for every volume).
    unsigned geometryWorker = 0;
    while (geometryWorker + 1 < workers && !reorientedAny[geometryWorker])
        ++geometryWorker;
    felnReorientImageVolumeToLPS::takeSeriesGeometry(*scratches[geometryWorker], *acquisition);

    std::cout << "\nafter reorient\n";
    for (uint16_t r = 0; r < 3; ++r)
        std::cout << acquisition->getDirCos(r, 0) << " " << acquisition->getDirCos(r, 1) << " "
                  << acquisition->getDirCos(r, 2) << "\n";
    std::cout.flush();
    float D[9];
    for (uint16_t i = 0; i < 3; ++i)
        for (uint16_t j = 0; j < 3; ++j)
            D[3 * i + j] = float(acquisition->getDirCos(i, j));
    recalculateGradients(acquisition.get(), D);
    return acquisition.release();
}

bool NiftiFileLoaderDiffusionAcquisition::loadBvalsAndBvecs(felnDiffAcquisition* acquisition, std::string path)
{
    std::string bvalPath, bvecPath;
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".nii") == 0) {
        const std::string stem = path.substr(0, path.size() - 3);
        bvalPath = stem + "bval";
        bvecPath = stem + "bvec";
    } else {
        bvalPath = path + ".bval";
        bvecPath = path + ".bvec";
    }
    std::ifstream bvecFile(bvecPath);
    std::ifstream bvalFile(bvalPath);
    m_missedGradientFile = !bvalFile.is_open() || !bvecFile.is_open();
    if (!bvalFile.is_open()) {
        return refuse(m_error, std::cerr, kGradients, "It was not possible to open the file " + bvalPath);
    }
    if (!bvecFile.is_open()) {
        return refuse(m_error, std::cerr, kGradients, "It was not possible to open the file " + bvecPath + "!");
    }

    const uint16_t n = acquisition->getDimensions(3);
    std::vector<float> bvalues, bvectors;
    if (!readNumbers(bvalFile, bvalPath, n, bvalues, m_error))
        return false;
    const std::string bvecText((std::istreambuf_iterator<char>(bvecFile)), std::istreambuf_iterator<char>());
    std::istringstream bvecStream(bvecText);
    if (!readNumbers(bvecStream, bvecPath, 3 * std::size_t(n), bvectors, m_error))
        return false;
    if (isOneLinePerVolume(bvecText, n)) {
        const std::vector<float> lines = bvectors;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t axis = 0; axis < 3; ++axis)
                bvectors[axis * n + i] = lines[3 * i + axis];
    }

    for (uint16_t i = 0; i < n; ++i) {
        if (!std::isfinite(bvalues[i])) {
            return refuse(m_error, std::cerr, kGradients,
                          joined("The file ", bvalPath, " gives volume ", i, " the b-value ", bvalues[i], "!"));
        }
        // A weighting below 0 does not exist; one beyond the acquisition's
        // 32-bit b-values would be changed on the way in.
        if (bvalues[i] < 0.0f) {
            return refuse(m_error, std::cerr, kGradients,
                          joined("The file ", bvalPath, " gives volume ", i, " the b-value ", bvalues[i],
                                 ": b-values are 0 or more!"));
        }
        if (bvalues[i] >= 2147483648.0f) {
            return refuse(m_error, std::cerr, kGradients,
                          joined("The file ", bvalPath, " gives volume ", i, " the b-value ", bvalues[i],
                                 ": b-values above 2147483647 cannot be held!"));
        }
    }

    uint16_t b0Volumes = 0, weightedVolumes = 0;
    for (uint16_t i = 0; i < n; ++i) {
        float g[3] = {bvectors[i], bvectors[n + i], bvectors[2 * std::size_t(n) + i]};
        const bool finite = std::isfinite(g[0]) && std::isfinite(g[1]) && std::isfinite(g[2]);
        if (!finite && bvalues[i] >= 1.0f) {
            return refuse(m_error, std::cerr, kGradients,
                          joined("The file ", bvecPath, " gives volume ", i, " no finite direction!"));
        }
        // A reference volume without a direction gets none: a NaN would poison
        // every product with its b = 0.
        if (!finite)
            g[0] = g[1] = g[2] = 0.0f;
        acquisition->setGradientOrientation(i, g[0], g[1], g[2]);
        acquisition->setBValue(i, bvalues[i]);
        // The weighting decides: a b-value below 1 s/mm^2 is a reference
        // volume whatever direction is listed for it. The acquisition holds
        // whole b-values, so these are the volumes whose b-value is 0, the
        // fitter's reference measures.
        if (acquisition->getBValue(i) > 0.0f) {
            acquisition->setIsDWI(i, true);
            ++weightedVolumes;
        } else {
            acquisition->setIsB0(i, true);
            ++b0Volumes;
        }
    }
    acquisition->setNumB0Vol(b0Volumes);
    acquisition->setNumGradientVol(weightedVolumes);
    return true;
}

void NiftiFileLoaderDiffusionAcquisition::recalculateGradients(felnDiffAcquisition* acquisition, const float matrix[9])
{
    double M[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            M[r][c] = matrix[3 * r + c];
    felnReorientImageVolumeToLPS::turnGradients(acquisition, M);
}

void NiftiFileLoaderDiffusionAcquisition::reorientVolumes(felnDiffAcquisition* acquisition)
{
    felnReorientImageVolumeToLPS::reorient(acquisition);
}

template felnAcquisitionAbstract*
NiftiFileLoaderDiffusionAcquisition::extractDiffusionImage<unsigned char>(felnNiftiReader&, std::string&);
template felnAcquisitionAbstract*
NiftiFileLoaderDiffusionAcquisition::extractDiffusionImage<short>(felnNiftiReader&, std::string&);
template felnAcquisitionAbstract*
NiftiFileLoaderDiffusionAcquisition::extractDiffusionImage<int>(felnNiftiReader&, std::string&);
template felnAcquisitionAbstract*
NiftiFileLoaderDiffusionAcquisition::extractDiffusionImage<float>(felnNiftiReader&, std::string&);
template felnAcquisitionAbstract*
NiftiFileLoaderDiffusionAcquisition::extractDiffusionImage<unsigned short>(felnNiftiReader&, std::string&);
