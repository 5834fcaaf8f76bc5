#include "modules/visualization/submodules/epi_correction/model/ModelEpiCorrection.h"

#include "acquisitions/model/FslBvecConvention.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "acquisitions/nifti/felnNiftiReader.h"
#include "utilities/Leftovers.h"
#include "utilities/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <Eigen/LU>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <utility>

using feln::epi::Image;
using feln::epi::ParameterMap;

namespace
{
QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

bool endsWith(const std::string& text, const char* ending)
{
    const std::string tail(ending);
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The keys this correction sets in both stages, with the value of each stage.
struct StageValue
{
    const char* key;
    feln::epi::ParameterValues rigid;   // empty: the library's starting value stays
    feln::epi::ParameterValues bspline; // empty: the library's starting value stays
};

const std::vector<StageValue>& stageValues()
{
    static const std::vector<StageValue> values = {
        {"UseMultiThreadingForMetrics", {"false"}, {"false"}},
        {"FixedInternalImagePixelType", {"float"}, {"float"}},
        {"MovingInternalImagePixelType", {"float"}, {"float"}},
        {"FixedImageDimension", {"3"}, {"3"}},
        {"MovingImageDimension", {"3"}, {"3"}},
        {"UseDirectionCosines", {"true"}, {"true"}},
        {"Registration", {"MultiResolutionRegistration"}, {"MultiResolutionRegistration"}},
        {"Interpolator", {"BSplineInterpolator"}, {"BSplineInterpolator"}},
        {"ResampleInterpolator", {"FinalBSplineInterpolator"}, {"FinalBSplineInterpolator"}},
        {"Resampler", {"DefaultResampler"}, {"DefaultResampler"}},
        {"FixedImagePyramid", {"FixedRecursiveImagePyramid"}, {"FixedRecursiveImagePyramid"}},
        {"MovingImagePyramid", {"MovingRecursiveImagePyramid"}, {"MovingRecursiveImagePyramid"}},
        {"Optimizer", {"AdaptiveStochasticGradientDescent"}, {"AdaptiveStochasticGradientDescent"}},
        {"AutomaticParameterEstimation", {}, {"false"}},
        {"ASGDParameterEstimationMethod", {}, {"DisplacementDistribution"}},
        {"Transform", {}, {"BSplineTransform"}},
        {"Metric", {"AdvancedMattesMutualInformation"}, {"AdvancedMattesMutualInformation"}},
        {"FinalGridSpacingInPhysicalUnits", {}, {"2", "1", "3"}},
        {"AutomaticScalesEstimation", {"true"}, {"true"}},
        // Both images come in their world placement: the rigid stage starts
        // where the scanner placed the series (centring the two fields of
        // view would throw that away whenever the scans cover different parts
        // of the head).
        {"AutomaticTransformInitialization", {"false"}, {"true"}},
        {"MovingImageDerivativeScales", {}, {"1.0", "1.5", "0.5"}},
        {"HowToCombineTransforms", {"Compose"}, {"Compose"}},
        {"ErodeMask", {"false"}, {"false"}},
        {"NumberOfHistogramBins", {"64"}, {"64"}},
        {"NumberOfResolutions", {"4"}, {"1"}},
        {"MaximumNumberOfIterations", {"500"}, {"7000"}},
        {"NumberOfSpatialSamples", {"20000"}, {"15000"}},
        {"CheckNumberOfSamples", {"false"}, {"false"}},
        {"NewSamplesEveryIteration", {"true"}, {"true"}},
        {"ImageSampler", {"RandomCoordinate"}, {"RandomCoordinate"}},
        {"BSplineInterpolationOrder", {"3"}, {"3"}},
        {"FinalBSplineInterpolationOrder", {"1"}, {"1"}},
        {"ResultImagePixelType", {"float"}, {"float"}},
        {"ResultImageFormat", {"nii"}, {"nii"}},
        {"MaximumNumberOfSamplingAttempts", {"100"}, {"5"}},
        {"MaximumStepLength", {}, {"0.5"}},
        {"GridSpacingSchedule", {}, {"3.0"}},
        {"SP_a", {}, {"800"}},
        {"RandomSeed", {"121212"}, {"121212"}},
    };
    return values;
}

ParameterMap stageMap(const char* kind, bool rigid)
{
    ParameterMap map = feln::epi::getDefaultParameterMap(kind, 4, 8.0);
    for (const StageValue& value : stageValues())
    {
        const feln::epi::ParameterValues& values = rigid ? value.rigid : value.bspline;
        if (!values.empty())
            map[value.key] = values;
    }
    return map;
}

// The three axis directions of an image, as the run's console lines show them.
void printDirection(const char* title, const Image& image)
{
    const std::array<double, 9> d = image.getDirection();
    std::cout << title << d.size() << "\n"
              << "anat x " << d[0] << " " << d[3] << " " << d[6] << "\n"
              << "anat y " << d[1] << " " << d[4] << " " << d[7] << "\n"
              << "anat z " << d[2] << " " << d[5] << " " << d[8] << std::endl;
}

void checkOutputFolder(const std::string& folder)
{
    if (folder.empty())
        throw std::runtime_error("No output folder was chosen.");
    const QFileInfo info(qt(folder));
    if (!info.isDir())
        throw std::runtime_error("The output folder " + folder + " does not exist.");
    if (!info.isWritable())
        throw std::runtime_error("The output folder " + folder + " cannot be written.");
}

void checkSeries(felnDiffAcquisition* source)
{
    if (source == nullptr)
        throw std::runtime_error("There is no diffusion series to correct.");
    const std::size_t voxels =
        std::size_t(source->getDimensions(0)) * source->getDimensions(1) * source->getDimensions(2);
    if (voxels == 0 || source->getDimensions(3) == 0)
        throw std::runtime_error("The diffusion series holds no volume.");
    if (source->getImageBufferLength() < 2 * voxels)
        throw std::runtime_error("The volumes of the diffusion series hold fewer voxels than its size.");
    for (uint16_t v = 0; v < source->getDimensions(3); ++v)
        if (source->getImageBuffer(v) == nullptr)
            throw std::runtime_error("Volume " + std::to_string(v) + " of the diffusion series has no voxels.");
}

void makeFolder(const std::string& folder)
{
    if (!QDir().mkpath(qt(folder)))
        throw std::runtime_error("The folder " + folder + " cannot be created.");
}

// Moves the finished files of the private folder to their places, all or
// none: a failure leaves the output folder's files of that name as they were
// (a target that is not a regular file is refused).
void publish(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string reason;
    if (SafeFile::replaceTogether(files, reason))
        return;
    std::string names;
    for (std::size_t i = 0; i < files.size(); ++i)
        names += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + ModelEpiCorrection::getFileName(files[i].second);
    const std::string folder = files.front().second.substr(0, files.front().second.size() -
                                                                  ModelEpiCorrection::getFileName(files.front().second).size() - 1);
    throw std::runtime_error("The corrected series cannot be saved: " + reason + ". The files " + names + " in " +
                             folder + " were left as they were.");
}

// Whether the NIfTI file a reader holds is the one the series was loaded
// from: the same voxel counts and voxel axes, in the loader's L, P, S order.
bool isFileOfSeries(const felnNiftiReader& reader, const felnDiffAcquisition& series)
{
    const felnNiftiReader::Header& h = reader.header();
    if (reader.nifti1Dim0() != 4 || h.dim[4] != series.getDimensions(3))
        return false;
    double linear[3][3], size[3];
    reader.orientation(linear);
    reader.voxelSize(size);
    // Each axis of the series is one axis of the file, maybe reversed.
    for (uint16_t a = 0; a < 3; ++a)
    {
        bool found = false;
        for (int f = 0; f < 3 && !found; ++f)
        {
            double length = 0, dot = 0;
            for (int r = 0; r < 3; ++r)
                length += linear[r][f] * linear[r][f];
            length = std::sqrt(length);
            if (!(length > 0))
                return false;
            // RAS columns against LPS rows.
            const double lps[3] = {-linear[0][f] / length, -linear[1][f] / length, linear[2][f] / length};
            for (int r = 0; r < 3; ++r)
                dot += lps[r] * series.getDirCos(a, uint16_t(r));
            found = std::abs(std::abs(dot) - 1.0) < 1e-4 && h.dim[f + 1] == series.getDimensions(a) &&
                    std::abs(float(size[f]) - series.getPixelSpacing(a)) <= 1e-4 * series.getPixelSpacing(a);
        }
        if (!found)
            return false;
    }
    return true;
}

// The world (LPS, mm) position of the centre of the series' first stored
// voxel. The NIfTI loader places a series without its file's translation
// (the file's voxel (0, 0, 0) at 0, then moved with each axis it reverses);
// the file's translation is added back here so that the series reaches
// elastix where the scanner placed it, as the anatomical volume does. A
// series read from DICOM is placed already.
std::array<double, 3> worldOrigin(const felnDiffAcquisition& series)
{
    std::array<double, 3> origin = {series.getOrigin(0), series.getOrigin(1), series.getOrigin(2)};
    felnNiftiReader reader;
    if (!reader.load(series.m_path))
        return origin;
    if (!isFileOfSeries(reader, series))
        throw std::runtime_error("The file " + series.m_path +
                                 " no longer holds the diffusion series opened from it: its placement in the "
                                 "scanner cannot be read. Open the series again.");
    double ras[3];
    reader.translation(ras);
    origin[0] -= ras[0];
    origin[1] -= ras[1];
    origin[2] += ras[2];
    return origin;
}

// The determinant of an image's direction matrix: the sign of its voxel-to-world
// matrix's (the voxel sizes are positive; RAS and LPS share it).
double determinantOf(const std::array<double, 9>& d)
{
    return d[0] * (d[4] * d[8] - d[5] * d[7]) - d[1] * (d[3] * d[8] - d[5] * d[6]) + d[2] * (d[3] * d[7] - d[4] * d[6]);
}

std::vector<std::array<double, 3>> headPoints(const feln::epi::Image& image, std::size_t most);

// The reference volume: the last one whose b-value is 0, -1 when none is.
int referenceVolumeOf(const felnDiffAcquisition& series)
{
    int b0 = -1;
    for (uint16_t i = 0; i < series.getDimensions(3); ++i)
        if (series.getBValue(i) == 0.0f)
            b0 = i;
    return b0;
}

std::string withoutNiftiEnding(const std::string& path)
{
    return path.size() >= 4 ? path.substr(0, path.size() - 4) : std::string();
}
} // namespace

ModelEpiCorrection::ModelEpiCorrection() = default;

ModelEpiCorrection::~ModelEpiCorrection() = default;

std::string ModelEpiCorrection::getFileName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

std::string ModelEpiCorrection::getOutputPath(const std::string& sourcePath, const std::string& outputFolder)
{
    std::string name = getFileName(sourcePath);
    if (endsWith(sourcePath, ".nii") || endsWith(sourcePath, ".dcm"))
        name = name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
    return outputFolder + "/" + name + "_epi_corr.nii";
}

ParameterMap ModelEpiCorrection::rigidParameterMap()
{
    return stageMap("rigid", true);
}

ParameterMap ModelEpiCorrection::bsplineParameterMap()
{
    return stageMap("bspline", false);
}

void ModelEpiCorrection::setParameterMaps(ParameterMap rigid, ParameterMap bspline)
{
    m_rigidMap = std::move(rigid);
    m_bsplineMap = std::move(bspline);
}

void ModelEpiCorrection::interruptionPoint() const
{
    if (m_check)
        m_check();
}

std::string ModelEpiCorrection::startEPICorrection(felnDiffAcquisition* source, std::string& anatomicalPath,
                                                   std::string& outputFolder)
{
    checkSeries(source);
    const std::string N = getFileName(source->m_path);
    std::cout << source->m_path << "\n" << anatomicalPath << "\n" << outputFolder << "\n" << N << "\n";
    std::string P = getOutputPath(source->m_path, outputFolder);
    std::cout << P << std::endl;

    // Everything that can be known to fail is checked before the long work.
    checkOutputFolder(outputFolder);
    feln::epi::requireElastixPrograms();
    Image read = feln::epi::readImage(anatomicalPath);
    Image T = reorient3DImageToLPS(read);
    read = Image();

    // The run's private folder (owner access only), removed however the run ends.
    // Its name holds this process's id: one left by a killed run is removed
    // when the program next starts (utilities/Leftovers).
    QTemporaryDir work(QDir::tempPath() + "/" + qt(Leftovers::workFolderStem(kWorkFolderPrefix)) + "XXXXXX");
    if (!work.isValid())
        throw std::runtime_error("No temporary folder can be created: " + work.errorString().toStdString());
    struct WorkFolder
    {
        std::string& folder;
        ~WorkFolder() { folder.clear(); }
    } workFolder{m_workFolder};
    m_workFolder = work.path().toStdString();
    const std::string staging = m_workFolder + "/result";
    const std::string transformixFolder = m_workFolder + "/transformix";
    makeFolder(staging);
    makeFolder(m_workFolder + "/elastix");
    makeFolder(transformixFolder);
    const std::string staged = staging + "/" + getFileName(P);

    m_motion = RigidMotion();
    m_resultCheck = ResultCheck();
    const uint16_t V = source->getDimensions(3);
    const int b0 = referenceVolumeOf(*source);
    std::cout << "b0_index " << b0 << std::endl;
    if (b0 < 0)
        throw std::runtime_error("The diffusion series has no volume with b = 0: the correction registers that "
                                 "volume to the anatomical one.");

    const unsigned X = source->getDimensions(0), Y = source->getDimensions(1), Z = source->getDimensions(2);
    Image reference(X, Y, Z, Image::FLOAT32);
    extractImagem(source, uint16_t(b0), reference);
    Image moving = reference;
    reference = Image();
    feln::epi::ElastixImageFilter R = performCorrection(moving, T);
    moving = Image();
    const std::string transform = R.getTransformParameterFiles().back();

    // Where the rigid stage found the series, and where the whole transform
    // takes points of the anatomy's head.
    interruptionPoint();
    const std::string elastixFolder = m_workFolder + "/elastix";
    m_motion = rigidMotionOf(R.getTransformParameterFiles().front(), T);
    const std::vector<std::array<double, 3>> points = headPoints(T, 2000);
    const std::vector<std::array<double, 3>> rigidAt =
        feln::epi::transformPoints(points, R.getTransformParameterFiles().front(), elastixFolder, m_check);
    const std::vector<std::array<double, 3>> wholeAt =
        feln::epi::transformPoints(points, transform, elastixFolder, m_check);
    std::cout << "Rigid stage: the series lies turned by " << m_motion.degrees() << " degrees and moved by ("
              << m_motion.shift[0] << ", " << m_motion.shift[1] << ", " << m_motion.shift[2]
              << ") mm from the anatomy; its gradient directions are turned back with it." << std::endl;
    // The series' content is turned onto the anatomy: its gradient
    // directions are turned with it.
    processBvalsAndBvecs(source->m_path, staged, source, T, m_motion.turn);

    std::vector<Image> L;
    L.reserve(V);
    for (uint16_t i = 0; i < V; ++i)
    {
        interruptionPoint();
        if (m_stageReport)
            m_stageReport("Correcting distortion: transformix " + std::to_string(i + 1) + " of " + std::to_string(V) +
                          " ...");
        std::cout << "processing image " << i << " ..." << std::endl;
        Image volume(X, Y, Z, Image::FLOAT32);
        extractImagem(source, i, volume);
        printDirection("befor transformation size origi ", volume);
        Image resampled = feln::epi::transformix(volume, transform, false, transformixFolder, m_check);
        std::cout << "\n";
        printDirection("after transformation size origi ", resampled);
        L.push_back(feln::epi::castToUInt16(resampled));
    }
    interruptionPoint();
    // The corrected b0 against the anatomy.
    m_resultCheck = checkResult(*source, uint16_t(b0), T, L[std::size_t(b0)], m_motion);
    addDeformationCheck(m_resultCheck, points, rigidAt, wholeAt, phaseAxisOf(*source, rigidAt, wholeAt));
    std::cout << "Result check: " << m_resultCheck.figures() << "." << std::endl;
    if (!m_resultCheck.warning.empty())
        std::cout << m_resultCheck.warning << std::endl;
    feln::epi::writeSeries(L, staged);

    // All three files are complete: they take their places together.
    const std::string stagedStem = withoutNiftiEnding(staged), stem = withoutNiftiEnding(P);
    publish({{stagedStem + ".bval", stem + ".bval"}, {stagedStem + ".bvec", stem + ".bvec"}, {staged, P}});

    createDiffusionAcquisitionFromSITKImage(L, V, T, P);
    felnDiffAcquisition* corrected = m_diffAcq.get();
    uint16_t b0Volumes = 0, gradientVolumes = 0;
    for (uint16_t i = 0; i < V; ++i)
    {
        corrected->setIsB0(i, source->isB0(i));
        corrected->setIsDWI(i, source->isDWI(i));
        if (source->isB0(i))
            ++b0Volumes;
        else if (source->isDWI(i))
            ++gradientVolumes;
    }
    corrected->setNumB0Vol(b0Volumes);
    corrected->setNumGradientVol(gradientVolumes);
    return P;
}

Image ModelEpiCorrection::reorient3DImageToLPS(Image& image)
{
    return feln::epi::reorientToLPS(image);
}

int ModelEpiCorrection::processBvalsAndBvecs(std::string sourcePath, std::string outputPath,
                                             felnDiffAcquisition* source, Image& anatomical, const Turn& turn)
{
    (void)sourcePath;
    const std::string stem = withoutNiftiEnding(outputPath);
    const std::string bvecPath = stem + ".bvec", bvalPath = stem + ".bval";
    std::ofstream bvec(bvecPath, std::ios::out | std::ios::trunc);
    std::ofstream bval(bvalPath, std::ios::out | std::ios::trunc);
    // Decimal points whatever the process locale is.
    bvec.imbue(std::locale::classic());
    bval.imbue(std::locale::classic());

    const uint16_t V = source->getDimensions(3);
    m_bValues.assign(V, 0.0f);
    for (uint16_t i = 0; i < V; ++i)
        m_bValues[i] = source->getBValue(i);
    for (float b : m_bValues)
        bval << b << " ";
    reorientAndSaveDiffusionGradient(source, anatomical, bvec, turn);
    bval.close();
    bvec.close();
    if (!bval)
        throw std::runtime_error("The file " + bvalPath + " cannot be written.");
    if (!bvec)
        throw std::runtime_error("The file " + bvecPath + " cannot be written.");
    return referenceVolumeOf(*source);
}

void ModelEpiCorrection::reorientAndSaveDiffusionGradient(felnDiffAcquisition* source, Image& anatomical,
                                                          std::ofstream& bvec, const Turn& turn)
{
    const uint16_t V = source->getDimensions(3);
    m_gradients.assign(V, {0.0f, 0.0f, 0.0f});
    for (uint16_t i = 0; i < V; ++i)
        source->getGradientOrientation(i, m_gradients[i][0], m_gradients[i][1], m_gradients[i][2]);

    // Components along the series' image axes to components in LPS space:
    // row r of M holds component r of each axis direction.
    double M[3][3];
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
            M[r][c] = source->getDirCos(uint16_t(c), uint16_t(r));
    // A direction d of the series shows along turn^T d in the corrected series.
    double W[3][3];
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
            W[r][c] = turn[0 + r] * M[0][c] + turn[3 + r] * M[1][c] + turn[6 + r] * M[2][c];
    for (std::array<float, 3>& g : m_gradients)
    {
        const double x = g[0], y = g[1], z = g[2];
        for (unsigned r = 0; r < 3; ++r)
            g[r] = float(W[r][0] * x + W[r][1] * y + W[r][2] * z);
    }
    std::cout << std::endl;

    // LPS components to components along the anatomical image's axes.
    const std::array<double, 9> D = anatomical.getDirection();
    for (std::array<float, 3>& g : m_gradients)
    {
        const double x = g[0], y = g[1], z = g[2];
        for (unsigned c = 0; c < 3; ++c)
            g[c] = float(D[c] * x + D[3 + c] * y + D[6 + c] * z);
    }

    // FSL's convention, as the loader, MRtrix and dcm2niix read it.
    const double determinant = determinantOf(D);
    std::vector<std::array<float, 3>> file(m_gradients.size());
    for (std::size_t i = 0; i < m_gradients.size(); ++i)
        fslbvec::voxelAxesToFile(m_gradients[i].data(), determinant, file[i].data());
    for (unsigned axis = 0; axis < 3; ++axis)
    {
        for (const std::array<float, 3>& g : file)
            bvec << g[axis] + 0.0f << " "; // + 0 writes a negative zero as "0"
        bvec << "\n";
    }
}

namespace
{
// Otsu's threshold of the values (256 bins between the smallest and largest).
double otsuThreshold(const std::vector<float>& values)
{
    if (values.empty())
        return 0.0;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double lowest = *low, width = (double(*high) - lowest) / 256.0;
    if (!(width > 0.0))
        return lowest;
    std::vector<double> count(256, 0.0);
    for (float v : values)
        count[std::min<std::size_t>(255, std::size_t((double(v) - lowest) / width))] += 1.0;
    double total = 0.0, sum = 0.0;
    for (std::size_t i = 0; i < 256; ++i)
    {
        total += count[i];
        sum += double(i) * count[i];
    }
    double below = 0.0, belowSum = 0.0, best = -1.0;
    std::size_t split = 0;
    for (std::size_t i = 0; i < 255; ++i)
    {
        below += count[i];
        belowSum += double(i) * count[i];
        const double above = total - below;
        if (below == 0.0 || above == 0.0)
            continue;
        const double difference = belowSum / below - (sum - belowSum) / above;
        const double between = below * above * difference * difference;
        if (between > best)
        {
            best = between;
            split = i;
        }
    }
    return lowest + width * double(split + 1);
}

// Dice's overlap of the voxels above Otsu's threshold of each list.
double headOverlap(const std::vector<float>& a, const std::vector<float>& b)
{
    const double ta = otsuThreshold(a), tb = otsuThreshold(b);
    double both = 0.0, inA = 0.0, inB = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const bool x = a[i] > ta, y = b[i] > tb;
        inA += x;
        inB += y;
        both += x && y;
    }
    return inA + inB > 0.0 ? 2.0 * both / (inA + inB) : 0.0;
}

// World positions of anatomical voxels where the anatomy has structure (its
// gradient among the largest fifth of the head's, the head being the voxels
// above Otsu's threshold), at most about `most`: where the registration is
// held by the images (in an even region the B-spline stage is free to keep
// whatever the rigid stage left).
std::vector<std::array<double, 3>> headPoints(const feln::epi::Image& image, std::size_t most)
{
    const std::array<unsigned, 3> size = image.getSize();
    const std::array<double, 3> spacing = image.getSpacing(), origin = image.getOrigin();
    const std::array<double, 9> D = image.getDirection();
    const float* voxels = image.getBufferAsFloat();
    const std::size_t X = size[0], Y = size[1], Z = size[2];
    if (X < 3 || Y < 3 || Z < 3)
        return {};
    const std::vector<float> all(voxels, voxels + image.getNumberOfPixels());
    const double threshold = otsuThreshold(all);
    // Gradient lengths (per millimetre) of the voxels well inside the head
    // (those up to kInside voxels away along each axis are in it too): at
    // the head's outline only one side is sampled, which holds the
    // registration little.
    constexpr std::size_t kInside = 2;
    std::vector<std::pair<float, std::size_t>> structure;
    const std::size_t stride[3] = {1, X, X * Y};
    for (std::size_t k = kInside; k + kInside < Z; ++k)
        for (std::size_t j = kInside; j + kInside < Y; ++j)
            for (std::size_t i = kInside; i + kInside < X; ++i)
            {
                const std::size_t at = i + X * (j + Y * k);
                bool inside = voxels[at] > threshold;
                for (unsigned a = 0; a < 3 && inside; ++a)
                    for (std::size_t d = 1; d <= kInside && inside; ++d)
                        inside = voxels[at - d * stride[a]] > threshold && voxels[at + d * stride[a]] > threshold;
                if (!inside)
                    continue;
                double squared = 0.0;
                for (unsigned a = 0; a < 3; ++a)
                {
                    const double g =
                        (double(voxels[at + stride[a]]) - double(voxels[at - stride[a]])) / (2.0 * spacing[a]);
                    squared += g * g;
                }
                structure.emplace_back(float(squared), at);
            }
    if (structure.empty())
        return {};
    const std::size_t keep = std::max<std::size_t>(1, structure.size() / 5);
    std::nth_element(structure.begin(), structure.begin() + std::ptrdiff_t(keep - 1), structure.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    structure.resize(keep);
    std::sort(structure.begin(), structure.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const std::size_t every = std::max<std::size_t>(1, (keep + most - 1) / most);
    std::vector<std::array<double, 3>> points;
    for (std::size_t n = 0; n < structure.size(); n += every)
    {
        const std::size_t at = structure[n].second;
        const double index[3] = {double(at % X), double((at / X) % Y), double(at / (X * Y))};
        std::array<double, 3> x;
        for (unsigned r = 0; r < 3; ++r)
            x[r] = origin[r] + D[3 * r] * spacing[0] * index[0] + D[3 * r + 1] * spacing[1] * index[1] +
                   D[3 * r + 2] * spacing[2] * index[2];
        points.push_back(x);
    }
    return points;
}
} // namespace

ModelEpiCorrection::ResultCheck ModelEpiCorrection::checkResult(const felnDiffAcquisition& series, uint16_t reference,
                                                                const Image& anatomical, const Image& corrected,
                                                                const RigidMotion& motion)
{
    // The series' grid in the world.
    const std::array<double, 3> origin = worldOrigin(series);
    const unsigned SX = series.getDimensions(0), SY = series.getDimensions(1), SZ = series.getDimensions(2);
    const auto* b0 = reinterpret_cast<const uint16_t*>(series.getImageBuffer(reference));
    // The anatomical grid.
    const std::array<unsigned, 3> size = anatomical.getSize();
    const std::array<double, 3> spacing = anatomical.getSpacing(), anatomicalOrigin = anatomical.getOrigin();
    const std::array<double, 9> D = anatomical.getDirection();
    const float* fixed = anatomical.getBufferAsFloat();
    const uint16_t* after = corrected.getBufferAsUInt16();
    ResultCheck check;
    if (b0 == nullptr || fixed == nullptr || after == nullptr)
        return check;
    // Where a world position lies in the series (voxel indices), nearest voxel; false outside.
    auto seriesVoxel = [&](const double world[3], std::size_t& at) {
        long index[3];
        const unsigned counts[3] = {SX, SY, SZ};
        for (uint16_t a = 0; a < 3; ++a)
        {
            double along = 0.0;
            for (uint16_t r = 0; r < 3; ++r)
                along += (world[r] - origin[r]) * series.getDirCos(a, r);
            index[a] = std::lround(along / series.getPixelSpacing(a));
            if (index[a] < 0 || index[a] >= long(counts[a]))
                return false;
        }
        at = std::size_t(index[0]) + std::size_t(SX) * (std::size_t(index[1]) + std::size_t(SY) * std::size_t(index[2]));
        return true;
    };
    // Only the anatomy the series covers once placed by the rigid stage counts.
    std::vector<float> anatomy, before, now;
    for (unsigned k = 0; k < size[2]; ++k)
        for (unsigned j = 0; j < size[1]; ++j)
            for (unsigned i = 0; i < size[0]; ++i)
            {
                double x[3];
                for (unsigned r = 0; r < 3; ++r)
                    x[r] = anatomicalOrigin[r] + D[3 * r] * spacing[0] * i + D[3 * r + 1] * spacing[1] * j +
                           D[3 * r + 2] * spacing[2] * k;
                double moved[3];
                for (unsigned r = 0; r < 3; ++r)
                    moved[r] = motion.turn[3 * r] * x[0] + motion.turn[3 * r + 1] * x[1] + motion.turn[3 * r + 2] * x[2] +
                               motion.shift[r];
                std::size_t at = 0;
                if (!seriesVoxel(moved, at))
                    continue;
                const std::size_t voxel = i + std::size_t(size[0]) * (j + std::size_t(size[1]) * k);
                anatomy.push_back(fixed[voxel]);
                now.push_back(float(after[voxel]));
                before.push_back(seriesVoxel(x, at) ? float(b0[at]) : 0.0f);
            }
    check.overlapBefore = headOverlap(anatomy, before);
    check.overlapAfter = headOverlap(anatomy, now);
    check.warning = check.warningText();
    return check;
}

std::string ModelEpiCorrection::ResultCheck::warningText() const
{
    const std::string check = " Check the corrected series before using it.";
    if (overlapAfter < kLeastOverlap)
        return "The corrected b0 hardly overlaps the anatomy (" + figures() + "): the registration did not converge." +
               check;
    if (overlapAfter < overlapBefore - kOverlapLoss)
        return "The corrected b0 overlaps the anatomy less than the uncorrected one (" + figures() +
               "): the registration did not converge." + check;
    if (crossDisplacement > kLargestCrossDisplacement && crossShare > kLargestCrossShare)
        return "The B-spline stage deforms the series across its phase-encoding axis, which no EPI distortion does (" +
               figures() +
               "): the rigid stage did not find where the series lies, and the gradient directions, turned with it, "
               "may be off." +
               check;
    return std::string();
}

std::array<double, 3> ModelEpiCorrection::phaseAxisOf(const felnDiffAcquisition& series,
                                                      const std::vector<std::array<double, 3>>& rigid,
                                                      const std::vector<std::array<double, 3>>& whole)
{
    double energy[3] = {0.0, 0.0, 0.0};
    for (std::size_t n = 0; n < rigid.size() && n < whole.size(); ++n)
        for (uint16_t a = 0; a < 3; ++a)
        {
            double along = 0.0;
            for (uint16_t r = 0; r < 3; ++r)
                along += (whole[n][r] - rigid[n][r]) * series.getDirCos(a, r);
            energy[a] += along * along;
        }
    const uint16_t axis = energy[1] >= energy[0] && energy[1] >= energy[2] ? 1 : energy[0] >= energy[2] ? 0 : 2;
    std::array<double, 3> direction;
    for (uint16_t r = 0; r < 3; ++r)
        direction[r] = series.getDirCos(axis, r);
    return direction;
}

void ModelEpiCorrection::addDeformationCheck(ResultCheck& check, const std::vector<std::array<double, 3>>& points,
                                             const std::vector<std::array<double, 3>>& rigid,
                                             const std::vector<std::array<double, 3>>& whole,
                                             const std::array<double, 3>& phase)
{
    // What the B-spline stage does beyond the rigid one, across and along the phase axis.
    const std::size_t n = std::min({points.size(), rigid.size(), whole.size()});
    if (n == 0)
        return;
    double across = 0.0, along = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        double d[3], onAxis = 0.0;
        for (unsigned r = 0; r < 3; ++r)
        {
            d[r] = whole[i][r] - rigid[i][r];
            onAxis += d[r] * phase[r];
        }
        along += onAxis * onAxis;
        across += d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - onAxis * onAxis;
    }
    across = std::max(0.0, across);
    check.crossDisplacement = std::sqrt(across / double(n));
    check.crossShare = across + along > 0.0 ? across / (across + along) : 0.0;
    check.warning = check.warningText();
}

std::string ModelEpiCorrection::ResultCheck::figures() const
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(2);
    text << std::fixed << "head overlap (Dice) with the anatomy " << overlapAfter << " after the correction, "
         << overlapBefore << " as the scanner placed the series; deformation across the phase-encoding axis "
         << crossDisplacement << " mm RMS, " << std::setprecision(0) << 100.0 * crossShare
         << " % of its motion";
    return text.str();
}

double ModelEpiCorrection::RigidMotion::degrees() const
{
    const double trace = turn[0] + turn[4] + turn[8];
    return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / M_PI;
}

ModelEpiCorrection::RigidMotion ModelEpiCorrection::rigidMotionOf(const std::string& transformParameterFile,
                                                                  const Image& fixed) const
{
    // The fixed image's centre and points 100 mm from it along the world axes.
    const std::array<unsigned, 3> size = fixed.getSize();
    const std::array<double, 3> spacing = fixed.getSpacing(), origin = fixed.getOrigin();
    const std::array<double, 9> D = fixed.getDirection();
    std::array<double, 3> centre = origin;
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
            centre[r] += D[3 * r + c] * spacing[c] * (double(size[c]) - 1.0) / 2.0;
    constexpr double kReach = 100.0;
    std::vector<std::array<double, 3>> points(4, centre);
    for (unsigned axis = 0; axis < 3; ++axis)
        points[axis + 1][axis] += kReach;
    const std::string folder = m_workFolder.empty() ? std::string(".") : m_workFolder + "/elastix";
    const std::vector<std::array<double, 3>> mapped =
        feln::epi::transformPoints(points, transformParameterFile, folder, m_check);

    Eigen::Matrix3d linear;
    for (unsigned axis = 0; axis < 3; ++axis)
        for (unsigned r = 0; r < 3; ++r)
            linear(r, axis) = (mapped[axis + 1][r] - mapped[0][r]) / kReach;
    // The nearest rotation (the file's numbers are printed with six decimals).
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(linear, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d turn = svd.matrixU() * svd.matrixV().transpose();
    if (turn.determinant() < 0.0)
        throw std::runtime_error("The rigid stage's transform is not a rotation (it mirrors the series).");
    RigidMotion motion;
    for (unsigned r = 0; r < 3; ++r)
    {
        for (unsigned c = 0; c < 3; ++c)
            motion.turn[3 * r + c] = turn(r, c);
        motion.shift[r] = mapped[0][r] - (turn.row(r) * Eigen::Vector3d(centre[0], centre[1], centre[2]))(0);
    }
    return motion;
}

void ModelEpiCorrection::extractImagem(felnDiffAcquisition* source, unsigned short volume, Image& image)
{
    const unsigned X = source->getDimensions(0), Y = source->getDimensions(1), Z = source->getDimensions(2);
    const std::array<unsigned, 3> size = image.getSize();
    float* out = image.getBufferAsFloat();
    if (out == nullptr || size[0] != X || size[1] != Y || size[2] != Z)
        throw std::invalid_argument("ModelEpiCorrection::extractImagem -> The image must be a float image of the "
                                    "series' size!");
    const auto* in = reinterpret_cast<const uint16_t*>(source->getImageBuffer(volume));
    if (in == nullptr)
        throw std::runtime_error("Volume " + std::to_string(volume) + " of the diffusion series has no voxels.");
    image.setSpacing({source->getPixelSpacing(0), source->getPixelSpacing(1), source->getPixelSpacing(2)});
    std::array<double, 9> direction;
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
            direction[3 * r + c] = source->getDirCos(uint16_t(c), uint16_t(r));
    image.setDirection(direction);
    image.setOrigin(worldOrigin(*source));
    const std::size_t count = std::size_t(X) * Y * Z;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = float(in[i]);
}

double ModelEpiCorrection::clipLevel(const Image& image, double maximum)
{
    const float* voxels = image.getBufferAsFloat();
    if (voxels == nullptr)
        throw std::invalid_argument("ModelEpiCorrection::clipLevel -> A float image is needed!");
    if (!(maximum >= 0.0) || !(maximum < 16777216.0))
        throw std::invalid_argument("ModelEpiCorrection::clipLevel -> The maximum must lie in [0, 2^24)!");
    const long top = long(std::floor(maximum));
    std::vector<std::uint64_t> count(std::size_t(top) + 1, 0);
    const std::size_t N = image.getNumberOfPixels();
    for (std::size_t i = 0; i < N; ++i)
    {
        const double bin = std::floor(double(voxels[i]));
        // Values outside [0, maximum] (none in a volume measured as such) fall into the end bins.
        count[bin <= 0.0 ? 0 : (bin >= double(top) ? std::size_t(top) : std::size_t(bin))] += 1;
    }
    // About 0.99 % of the voxels stay above the level.
    double r = std::trunc(double(N) * 0.99 / 100.0);
    long level = top;
    while (level > 0 && r > double(count[std::size_t(level)]))
    {
        r -= double(count[std::size_t(level)]);
        --level;
    }
    return double(level);
}

ModelEpiCorrection::RegistrationInputs ModelEpiCorrection::normaliseForRegistration(Image& moving, Image& fixed)
{
    const double maxF = feln::epi::minimumMaximum(fixed).second;
    if (!(maxF >= 5.0))
        throw std::runtime_error("The anatomical volume has no voxel of value 5 or more: there is nothing to "
                                 "register the series to.");
    RegistrationInputs inputs;
    inputs.fixedMask = feln::epi::binaryThreshold(fixed, 5.0, maxF, 1, 0);

    const double maxM = feln::epi::minimumMaximum(moving).second;
    if (!(maxM >= 1.0))
        throw std::runtime_error("The reference volume (b = 0) of the diffusion series holds no signal.");
    inputs.movingMask = feln::epi::binaryThreshold(moving, 1.0, maxM, 1, 0);

    const double level = clipLevel(moving, maxM);
    if (!(level > 0.0))
        throw std::runtime_error("The reference volume (b = 0) of the diffusion series holds too little signal "
                                 "to be registered.");
    moving = feln::epi::threshold(moving, 0.0, level, level);
    moving = feln::epi::multiply(feln::epi::divide(moving, level), 10000.0);
    fixed = feln::epi::multiply(feln::epi::divide(fixed, maxF), 10000.0);
    return inputs;
}

feln::epi::ElastixImageFilter ModelEpiCorrection::performCorrection(Image& moving, Image& fixed)
{
    if (m_workFolder.empty())
        throw std::logic_error("ModelEpiCorrection::performCorrection -> Runs only inside startEPICorrection!");
    std::cout << "start elastix register" << std::endl << "===== start elastix parametermap" << std::endl;
    ParameterMap rigid = m_rigidMap.empty() ? rigidParameterMap() : m_rigidMap;
    ParameterMap bspline = m_bsplineMap.empty() ? bsplineParameterMap() : m_bsplineMap;
    // A small series (dipy's 10 x 10 x 10 voxels) cannot take the rigid
    // stage's four levels: elastix would stop at once on the coarsest one.
    const std::vector<std::array<unsigned, 3>> sizes = {fixed.getSize(), moving.getSize()};
    for (auto [map, name] : {std::pair<ParameterMap*, const char*>{&rigid, "rigid"}, {&bspline, "B-spline"}})
    {
        const ParameterMap asked = *map;
        const unsigned levels = feln::epi::fitResolutionsToImages(*map, sizes);
        if (*map != asked)
            std::cout << "The " << name << " stage runs on " << levels
                      << " resolution levels: the images are too small for more." << std::endl;
    }
    feln::epi::printParameterMap(rigid, std::cout);
    feln::epi::printParameterMap(bspline, std::cout);
    std::cout << "===== end elastix parametermap" << std::endl;

    RegistrationInputs masks = normaliseForRegistration(moving, fixed);
    feln::epi::ElastixImageFilter filter;
    filter.setFixedImage(fixed);
    filter.setMovingImage(moving);
    filter.setFixedMask(masks.fixedMask);
    filter.setMovingMask(masks.movingMask);
    filter.setParameterMap(rigid);
    filter.addParameterMap(bspline);
    filter.setLogToConsole(true);
    filter.setOutputDirectory(m_workFolder + "/elastix");
    filter.setInterruptionCheck(m_check);
    if (m_stageReport)
    {
        m_stageReport("Correcting distortion: rigid registration (elastix) ...");
        filter.setStageWatcher([this](std::size_t stage) {
            m_stageReport(stage == 0 ? "Correcting distortion: rigid registration (elastix) ..."
                                     : "Correcting distortion: B-spline registration (elastix) ...");
        });
    }
    filter.execute();
    return filter;
}

void ModelEpiCorrection::createDiffusionAcquisitionFromSITKImage(std::vector<Image>& volumes, unsigned short count,
                                                                 Image& anatomical, std::string& path)
{
    // The file holds the volumes now; they need not stay in memory beside it.
    std::vector<Image>().swap(volumes);
    NiftiFileLoaderDiffusionAcquisition loader;
    std::unique_ptr<felnAcquisitionAbstract> loaded(loader.loadImage(path));
    auto* series = dynamic_cast<felnDiffAcquisition*>(loaded.get());
    if (series == nullptr)
        throw std::runtime_error("The corrected series " + path + " cannot be read back" +
                                 (loader.getError().empty() ? std::string(".") : ": " + loader.getError()));
    const std::array<unsigned, 3> size = anatomical.getSize();
    if (series->getDimensions(0) != size[0] || series->getDimensions(1) != size[1] ||
        series->getDimensions(2) != size[2] || series->getDimensions(3) != count)
        throw std::runtime_error("The corrected series " + path + " read back is not on the anatomical grid.");
    loaded.release();
    m_diffAcq.reset(series);
}
