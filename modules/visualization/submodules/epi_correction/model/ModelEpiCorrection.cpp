#include "modules/visualization/submodules/epi_correction/model/ModelEpiCorrection.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "utilities/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <iostream>
#include <locale>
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
        {"AutomaticTransformInitialization", {"true"}, {"true"}},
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

// Moves a finished file of the private folder to its place, replacing a file
// of that name only once the new one is complete there (a copy when the two
// folders lie on different file systems); a target that is not a regular
// file is refused and stays as it was.
void publish(const std::string& staged, const std::string& target)
{
    std::string reason;
    if (!SafeFile::moveOver(staged, target, reason))
        throw std::runtime_error("The file " + target + " cannot be written: " + reason + ".");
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
    QTemporaryDir work(QDir::tempPath() + "/feln_epi_XXXXXX");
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

    const uint16_t V = source->getDimensions(3);
    const int b0 = processBvalsAndBvecs(source->m_path, staged, source, T);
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
    feln::epi::writeSeries(L, staged);

    // All three files are complete: they take their places together.
    const std::string stagedStem = withoutNiftiEnding(staged), stem = withoutNiftiEnding(P);
    publish(stagedStem + ".bval", stem + ".bval");
    publish(stagedStem + ".bvec", stem + ".bvec");
    publish(staged, P);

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
                                             felnDiffAcquisition* source, Image& anatomical)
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
    int b0 = -1;
    for (uint16_t i = 0; i < V; ++i)
    {
        m_bValues[i] = source->getBValue(i);
        if (m_bValues[i] == 0.0f)
            b0 = i;
    }
    for (float b : m_bValues)
        bval << b << " ";
    reorientAndSaveDiffusionGradient(source, anatomical, bvec);
    bval.close();
    bvec.close();
    if (!bval)
        throw std::runtime_error("The file " + bvalPath + " cannot be written.");
    if (!bvec)
        throw std::runtime_error("The file " + bvecPath + " cannot be written.");
    return b0;
}

void ModelEpiCorrection::reorientAndSaveDiffusionGradient(felnDiffAcquisition* source, Image& anatomical,
                                                          std::ofstream& bvec)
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
    for (std::array<float, 3>& g : m_gradients)
    {
        const double x = g[0], y = g[1], z = g[2];
        for (unsigned r = 0; r < 3; ++r)
            g[r] = float(M[r][0] * x + M[r][1] * y + M[r][2] * z);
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

    for (unsigned axis = 0; axis < 3; ++axis)
    {
        for (const std::array<float, 3>& g : m_gradients)
            bvec << g[axis] + 0.0f << " "; // + 0 writes a negative zero as "0"
        bvec << "\n";
    }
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
    image.setOrigin({0.0, 0.0, 0.0});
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
