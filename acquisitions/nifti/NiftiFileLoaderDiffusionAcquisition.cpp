#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"

#include "acquisitions/model/FslBvecConvention.h"
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/model/felnReorientImageVolumeToLPS.h"
#include "acquisitions/model/felnVoxelStorage.h"
#include "acquisitions/nifti/felnNiftiGeometry.h"
#include "acquisitions/nifti/felnNiftiReader.h"
#include "utilities/Diagnostics.h"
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
#include <string_view>
#include <system_error>
#include <thread>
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

// Converts one volume from a buffer of T (which may be the output itself):
// mapped, each value x slope + intercept, times scale, to the nearest level.
template <typename T>
Range convertVolume(const T* in, uint16_t* out, std::size_t count, bool mapped, double slope, double intercept,
                    double scale)
{
    Range range;
    uint16_t lowest = 65535, highest = 0;
    if (mapped) {
        for (std::size_t i = 0; i < count; ++i) {
            const uint16_t u = toStored((double(in[i]) * slope + intercept) * scale + 0.5);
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

// Runs work(w) for w = 0 .. workers - 1, each on a thread of its own but
// the first, which runs on the calling thread with every share no thread
// could be had for. Returns when all have finished.
template <typename Work>
void runWorkers(unsigned workers, Work& work)
{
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
}

// The largest positive value of a series (each element x slope + intercept)
// and whether every positive value is a whole number; false when its voxels
// cannot be read. Volumes are read by a few workers.
template <typename T>
bool scanSeries(const felnNiftiReader& reader, std::size_t voxels, unsigned volumes, double slope, double intercept,
                double& largest, bool& wholeNumbers)
{
    const unsigned workers = std::max(1u, std::min({kLoadWorkers, std::thread::hardware_concurrency(), volumes}));
    std::vector<double> highest(workers, 0.0);
    std::vector<char> whole(workers, 1), read(workers, 1), outOfMemory(workers, 0);
    auto scan = [&](unsigned worker) {
        try {
            std::vector<T> in(voxels);
            for (unsigned v = worker; v < volumes; v += workers) {
                if (reader.readElementsAt(in.data(), sizeof(T), voxels, uint64_t(v) * voxels * sizeof(T)) != voxels) {
                    read[worker] = 0;
                    return;
                }
                for (const T element : in) {
                    const double value = double(element) * slope + intercept;
                    if (value > 0.0 && value <= std::numeric_limits<double>::max()) {
                        highest[worker] = std::max(highest[worker], value);
                        if (value != std::floor(value))
                            whole[worker] = 0;
                    }
                }
            }
        } catch (const std::bad_alloc&) {
            outOfMemory[worker] = 1;
        }
    };
    runWorkers(workers, scan);
    if (std::count(outOfMemory.begin(), outOfMemory.end(), 1) > 0)
        throw std::bad_alloc();
    largest = *std::max_element(highest.begin(), highest.end());
    wholeNumbers = std::count(whole.begin(), whole.end(), 0) == 0;
    return std::count(read.begin(), read.end(), 0) == 0;
}

// Who speaks in a diagnostic line, and the arrow after it.
struct Where
{
    const char* location;
    std::string_view arrow;
};

enum class Stream
{
    Out,
    Err
};

// Prints "<location><arrow><reason>" on the stream and keeps the reason for
// the caller's message.
bool refuse(std::string& error, Stream stream, const Where& where, const std::string& reason)
{
    if (stream == Stream::Err)
        feln::console::err(where.location, where.arrow, reason);
    else
        feln::console::out(where.location, where.arrow, reason);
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

constexpr Where kLoad{"NiftiFileLoaderDiffusionAcquisition::loadImage", feln::arrow::kLong};
constexpr Where kLoader{"NiftiFileLoaderDiffusionAcquisition", feln::arrow::kLong};
constexpr Where kGradients{"NiftiFileLoaderDiffusionAcquisition", feln::arrow::kFile};

// Reads every number of whitespace-separated text. False with the reason on
// standard error when a token is not a number.
bool readNumbers(std::istream& text, const std::string& path, std::vector<float>& numbers, std::string& error)
{
    numbers.clear();
    std::string token;
    while (text >> token) {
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
            return refuse(error, Stream::Err, kGradients,
                          "The file " + path + " holds a value that is not a number: \"" + token + "\"!");
        }
        numbers.push_back(float(value)); // beyond float range: infinity or 0
    }
    return true;
}

// FSL writes b-vectors as three rows (x, y, z) of one number per volume;
// dipy and many converters write one line of three numbers per volume.
struct BvecLayout
{
    bool oneLinePerVolume = false;
    bool regular = false;        // one of the two layouts
    std::size_t directions = 0;  // of a regular layout
};

// Three non-empty lines of equal length are rows; any other number of lines
// of three numbers each is one line per volume. Three lines of three read as
// rows, as FSL writes three directions.
BvecLayout bvecLayout(const std::string& text)
{
    std::vector<std::size_t> lengths;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream tokens(line);
        std::size_t count = 0;
        for (std::string token; tokens >> token;)
            ++count;
        if (count > 0)
            lengths.push_back(count);
    }
    BvecLayout layout;
    if (lengths.size() == 3 && lengths[0] == lengths[1] && lengths[1] == lengths[2]) {
        layout.regular = true;
        layout.directions = lengths[0];
    } else if (!lengths.empty() && std::all_of(lengths.begin(), lengths.end(), [](std::size_t l) { return l == 3; })) {
        layout.regular = layout.oneLinePerVolume = true;
        layout.directions = lengths.size();
    }
    return layout;
}

// dipy's largest b-value of a b = 0 volume: a volume weighted beyond it
// without a direction (a trace image left in the series) cannot enter a fit.
constexpr float kLargestUndirectedB = 50.0f;
// Lengths of b-vectors that count as 1.
constexpr float kUnitLengthTolerance = 0.01f;

} // namespace

felnAcquisitionAbstract* NiftiFileLoaderDiffusionAcquisition::loadImage(std::string path)
{
    m_error.clear();
    m_missedGradientFile = false;
    feln::console::out(kLoader.location, kLoader.arrow, "load file...");
    felnNiftiReader reader;
    reader.setCancelCheck(m_cancelled);
    if (!reader.load(path)) {
        feln::console::out(kLoad.location, kLoad.arrow, "load file failed");
        m_error = reader.errorText();
        return nullptr;
    }
    if (reader.nifti1Dim0() != 4)
        return nullptr;

    const int16_t datatype = reader.nifti1Datatype();
    feln::console::outLine(std::to_string(datatype));
    switch (datatype) {
    case 2: case 4: case 8: case 16: case 512: break;
    default:
        refuse(m_error, Stream::Out, kLoader,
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
        refuse(m_error, Stream::Out, kLoad,
               joined("Unable to handle dimensions (", h.dim[1], ",", h.dim[2], ",", h.dim[3], ",", h.dim[4], ")!"));
        return nullptr;
    }
    if (const std::string refusal = reader.geometryRefusal(); !refusal.empty()) {
        refuse(m_error, Stream::Out, kLoad, refusal);
        return nullptr;
    }
    // The 16-bit volumes of the series, compared with what the machine has
    // before they are taken.
    if (const std::string refusal = feln::memory::shortage(
            2 * uint64_t(h.dim[1]) * uint64_t(h.dim[2]) * uint64_t(h.dim[3]) * uint64_t(h.dim[4]),
            "the " + std::to_string(h.dim[4]) + " volumes of " + path);
        !refusal.empty()) {
        refuse(m_error, Stream::Out, kLoad, refusal);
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
        refuse(m_error, Stream::Out, kLoad,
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
        refuse(m_error, Stream::Out, kLoad,
               joined("The file ", reader.dataPath(), " holds ", reader.dataBytesAvailable(), " bytes of voxels, ",
                    needed, " needed!"));
        return nullptr;
    }

    auto acquisition = std::make_unique<felnDiffAcquisition>();
    acquisition->m_type = MRI_DIFFUSION_ACQUISITION;
    acquisition->m_path = path;
    acquisition->m_modality = "MRI-DIFFUSION";
    const felnNiftiGeometry::Grid grid = felnNiftiGeometry::lpsGrid(reader);
    acquisition->setGeometry(grid.geometry);
    acquisition->setDimensions(3, N);
    acquisition->setPixelRepresentation(0);
    acquisition->setSamplesPerPixel(1);
    acquisition->setBitsAllocated(16);
    acquisition->setBitsStored(16);
    acquisition->setHighBit(15);
    feln::console::outLine(feln::console::joined("setBitsAllocated ", acquisition->getBitsAllocated()));
    feln::console::outLine(feln::console::joined("setBitsStored ", acquisition->getBitsStored()));
    feln::console::outLine(feln::console::joined("setHighBit ", acquisition->getHighBit()));

    // Voxel axes (columns) in world axes (rows), per millimetre of voxel:
    // RAS as read, then LPS (the grid's direction rows).
    const felnVolumeGeometry::Matrix3& lps = grid.geometry.direction;
    const char* labels[3] = {"x: ", "y: ", "z: "};
    feln::console::outLine("");
    feln::console::outLine("nifti RAS coordinate system");
    for (int c = 0; c < 3; ++c)
        feln::console::outLine(feln::console::joined(labels[c], grid.rasPerMillimetre[0][c], " ",
                                                     grid.rasPerMillimetre[1][c], " ", grid.rasPerMillimetre[2][c]));
    feln::console::outLine("");
    feln::console::outLine("dicom LPS coordinate system");
    for (std::size_t c = 0; c < 3; ++c)
        feln::console::outLine(
            feln::console::joined(labels[c], float(lps[c][0]), " ", float(lps[c][1]), " ", float(lps[c][2])));
    acquisition->setRescaleSlope(1.0f);
    acquisition->setRescaleIntercept(0.0f);

    if (!loadBvalsAndBvecs(acquisition.get(), path))
        return nullptr;
    // The file's directions follow FSL's convention: onto the image's own
    // voxel axes before they are turned into the world (the directions the
    // turns leave as read stay so).
    const double determinant = grid.determinant;
    for (uint16_t v = 0; v < N; ++v) {
        float file[3], voxelAxes[3];
        acquisition->getGradientOrientation(v, file[0], file[1], file[2]);
        if (!(acquisition->getBValue(v) > 0.0f) || (file[0] == 0.0f && file[1] == 0.0f && file[2] == 0.0f))
            continue;
        fslbvec::fileToVoxelAxes(file, determinant, voxelAxes);
        acquisition->setGradientOrientation(v, voxelAxes[0], voxelAxes[1], voxelAxes[2]);
    }
    // Row r, column c: LPS axis r per millimetre along voxel axis c.
    float toLPS[9];
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            toLPS[3 * r + c] = float(lps[c][r]);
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
    const double slope = rescale ? h.sclSlope : 1.0, intercept = rescale ? h.sclInter : 0.0;
    constexpr bool sixteenBits = sizeof(T) == 2;
    // Whole numbers that fit 16 bits are stored as they are. A series of
    // fractions (normalised or simulated signals, a fractional scl_slope) or
    // of values beyond 65535 is scaled as a whole, without an offset: its
    // largest value becomes 65535 and every ratio between its values (each
    // signal to its b0) stays as the file gives it.
    double scale = 1.0;
    if (rescale || std::is_same_v<T, float> || std::is_same_v<T, int>) {
        double largest = 0.0;
        bool wholeNumbers = true;
        if (!scanSeries<T>(reader, voxels, N, slope, intercept, largest, wholeNumbers)) {
            refuse(m_error, Stream::Out, kLoad, joined("Failed to read the voxels of ", reader.dataPath(), "!"));
            return nullptr;
        }
        if ((!wholeNumbers || largest > 65535.0) && largest > 0.0)
            scale = 65535.0 / largest;
    }
    const bool mapped = rescale || scale != 1.0;
    acquisition->setRescaleSlope(float(1.0 / scale));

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
                ranges[v] = mapped ? convertVolume(in, out, voxels, true, slope, intercept, scale)
                                   : convertInPlace(in, voxels);
            else
                ranges[v] = convertVolume(in, out, voxels, mapped, slope, intercept, scale);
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
    runWorkers(workers, work);
    if (outOfMemory)
        throw std::bad_alloc();
    if (failed) {
        refuse(m_error, Stream::Out, kLoad, joined("Failed to read the voxels of ", reader.dataPath(), "!"));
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

    feln::console::outLine("");
    feln::console::outLine("after reorient");
    for (uint16_t r = 0; r < 3; ++r)
        feln::console::outLine(feln::console::joined(acquisition->getDirCos(r, 0), " ", acquisition->getDirCos(r, 1),
                                                     " ", acquisition->getDirCos(r, 2)));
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
        return refuse(m_error, Stream::Err, kGradients, "It was not possible to open the file " + bvalPath);
    }
    if (!bvecFile.is_open()) {
        return refuse(m_error, Stream::Err, kGradients, "It was not possible to open the file " + bvecPath + "!");
    }

    const uint16_t n = acquisition->getDimensions(3);
    std::vector<float> bvalues, bvectors;
    if (!readNumbers(bvalFile, bvalPath, bvalues, m_error))
        return false;
    // A count that differs from the volumes' is refused: the entries would
    // shift against the volumes.
    if (bvalues.size() != n) {
        return refuse(m_error, Stream::Err, kGradients,
                      joined("The file ", bvalPath, " holds ", bvalues.size(), " b-values for the ", n,
                             " volumes of the series!"));
    }
    const std::string bvecText((std::istreambuf_iterator<char>(bvecFile)), std::istreambuf_iterator<char>());
    std::istringstream bvecStream(bvecText);
    if (!readNumbers(bvecStream, bvecPath, bvectors, m_error))
        return false;
    const BvecLayout layout = bvecLayout(bvecText);
    if (layout.regular && layout.directions != n) {
        return refuse(m_error, Stream::Err, kGradients,
                      joined("The file ", bvecPath, " holds ", layout.directions, " directions (",
                             layout.oneLinePerVolume ? "lines of three numbers" : "three rows", ") for the ", n,
                             " volumes of the series!"));
    }
    if (bvectors.size() != 3 * std::size_t(n)) {
        return refuse(m_error, Stream::Err, kGradients,
                      joined("The file ", bvecPath, " holds ", bvectors.size(), " numbers, ", 3 * std::size_t(n),
                             " (three per volume) needed for the ", n, " volumes of the series!"));
    }
    if (layout.oneLinePerVolume && n != 3) {
        const std::vector<float> lines = bvectors;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t axis = 0; axis < 3; ++axis)
                bvectors[axis * n + i] = lines[3 * i + axis];
    }

    for (uint16_t i = 0; i < n; ++i) {
        if (!std::isfinite(bvalues[i])) {
            return refuse(m_error, Stream::Err, kGradients,
                          joined("The file ", bvalPath, " gives volume ", i, " the b-value ", bvalues[i], "!"));
        }
        // A weighting below 0 does not exist; one beyond the acquisition's
        // 32-bit b-values would be changed on the way in.
        if (bvalues[i] < 0.0f) {
            return refuse(m_error, Stream::Err, kGradients,
                          joined("The file ", bvalPath, " gives volume ", i, " the b-value ", bvalues[i],
                                 ": b-values are 0 or more!"));
        }
        if (bvalues[i] >= 2147483648.0f) {
            return refuse(m_error, Stream::Err, kGradients,
                          joined("The file ", bvalPath, " gives volume ", i, " the b-value ", bvalues[i],
                                 ": b-values above 2147483647 cannot be held!"));
        }
    }

    uint16_t b0Volumes = 0, weightedVolumes = 0;
    std::size_t nonUnit = 0, directed = 0;
    float shortest = std::numeric_limits<float>::max(), longest = 0.0f;
    for (uint16_t i = 0; i < n; ++i) {
        float g[3] = {bvectors[i], bvectors[n + i], bvectors[2 * std::size_t(n) + i]};
        const bool finite = std::isfinite(g[0]) && std::isfinite(g[1]) && std::isfinite(g[2]);
        if (!finite && bvalues[i] >= 1.0f) {
            return refuse(m_error, Stream::Err, kGradients,
                          joined("The file ", bvecPath, " gives volume ", i, " no finite direction!"));
        }
        const bool none = g[0] == 0.0f && g[1] == 0.0f && g[2] == 0.0f;
        const float length = float(std::sqrt(double(g[0]) * g[0] + double(g[1]) * g[1] + double(g[2]) * g[2]));
        if (none && bvalues[i] > kLargestUndirectedB) {
            return refuse(m_error, Stream::Err, kGradients,
                          joined("The file ", bvecPath, " gives volume ", i, " (b-value ", bvalues[i],
                                 " in ", bvalPath, ") the direction 0 0 0: a volume weighted beyond b = ",
                                 kLargestUndirectedB, " needs a direction!"));
        }
        if (finite && !none && bvalues[i] >= 1.0f) {
            ++directed;
            if (std::fabs(length - 1.0f) > kUnitLengthTolerance)
                ++nonUnit;
            shortest = std::min(shortest, length);
            longest = std::max(longest, length);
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
    if (nonUnit > 0) {
        feln::console::out(kGradients.location, kGradients.arrow,
                           feln::console::joined("The file ", bvecPath, " gives ", nonUnit, " of ", directed,
                                                 " weighted volumes a direction whose length is not 1 (", shortest,
                                                 " to ", longest,
                                                 "): each is read as the b-value times the squared length along "
                                                 "the unit direction."));
    }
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
