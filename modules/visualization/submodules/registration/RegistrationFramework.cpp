/*
 * Drives a rigid registration of a floating volume onto a reference volume, from settings to
 * report files. The constructor builds the metric, the optimizer and one transform per named
 * level; loadImages must follow, since it fills the volumes, spacings and axis strings that run
 * needs. For each pyramid level, run hands this object to the optimizer, which evaluates candidate
 * parameters on the current transform and level images. The floating volume is permuted and
 * mirrored on loading, so preAlignmentFor carries the initial matrix into that grid and
 * computeMatrix carries the result back to voxels as loaded.
 */
#include "modules/visualization/submodules/registration/RegistrationFramework.h"

#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/RegistrationError.h"
#include "modules/visualization/submodules/registration/RegistrationObserver.h"
#include "modules/visualization/submodules/registration/metrics/Metric.h"
#include "modules/visualization/submodules/registration/metrics/NCCMetric.h"
#include "modules/visualization/submodules/registration/optimizers/Optimizer.h"
#include "modules/visualization/submodules/registration/transformations/Transform.h"
#include "modules/visualization/submodules/registration/transformations/TransformFactory.h"
#include "modules/visualization/submodules/registration/util/DelimitedList.h"
#include "modules/visualization/submodules/registration/util/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>

using cimg_library::CImg;

// Returns the 1-based position of the component with the largest magnitude. The comparisons are
// strict, so a tie goes to the later component: (0.7, -0.7, 0.1) gives 2, and three equal
// magnitudes give 3.
int absLargestOfThree(double a, double b, double c)
{
    const double fa = std::fabs(a), fb = std::fabs(b), fc = std::fabs(c);
    if (fa > fb && fa > fc)
        return 1;
    if (fb > fc)
        return 2;
    return 3;
}

// Codes outside 1 to 3 are skipped, so a flip list {0, 2, 0} becomes "y" and an axis order {2, 1,
// 3} becomes "yxz".
std::string axis_code_to_str(const int* codes)
{
    static const char letters[] = "xyz";
    std::string text;
    for (int i = 0; i < 3; ++i)
        if (codes[i] > 0 && codes[i] <= 3)
            text += letters[codes[i] - 1];
    return text;
}

// Reorders the spacings as the axes are permuted: entry k of the result is the spacing of the axis
// named by letter k. With "yzx", {0.5, 0.6, 3} becomes {0.6, 3, 0.5}.
std::vector<double> flipVoxelSize(const std::vector<double>& spacing, const std::string& order)
{
    std::vector<double> result = spacing;
    for (int axis = 0; axis < 3; ++axis)
    {
        // A letter missing from the order gives npos, which fails the range test and leaves the
        // original entry in place.
        const std::size_t position = order.find("xyz"[axis]);
        if (position < 3 && static_cast<std::size_t>(axis) < spacing.size())
            result[position] = spacing[static_cast<std::size_t>(axis)];
    }
    return result;
}

RegistrationFramework::RegistrationFramework(const RegistrationConfig& config)
{
    try
    {
        init(config);
    }
    catch (...)
    {
        // A refused configuration: no destructor runs for a constructor that
        // throws, so what was built before the refusal goes here.
        release();
        throw;
    }
}

RegistrationFramework::~RegistrationFramework() { release(); }

// Called by the destructor and by the constructor's catch block, so it has to cope with members
// that were not built yet.
void RegistrationFramework::release()
{
    metric.reset();
    optimizer.reset();
    // The last transform first.
    while (!transforms.empty())
        transforms.pop_back();
    // This pointer does not own its target; it pointed into the list just emptied and must not
    // outlive it.
    transform = nullptr;
}

// parseConfig has to come first because it creates the metric, optimizer and transforms that the
// following calls configure. The pyramid checks at the end read values the optimizer has parsed,
// so they cannot move ahead of its parseConfig.
void RegistrationFramework::init(const RegistrationConfig& config)
{
    parseConfig(config);
    transform = transforms.empty() ? nullptr : transforms.front().get();
    optimizer->parseConfig(config);
    optimizer->setLevelCount(static_cast<int>(floatingLevels.size()));
    metric->parseConfig(config);
    if (transform != nullptr)
        transform->parseConfig(config);
    observer = nullptr;

    const std::vector<int>& budgets = optimizer->getMaxCallsPyramid();
    if (budgets.empty() || std::any_of(budgets.begin(), budgets.end(), [](int calls) { return calls < 1; }))
        throw RegistrationError("The optimizer needs an evaluation budget of at least 1 for every level.");
    if (const auto* newuoa = dynamic_cast<const NEWUOAOptimizer*>(optimizer.get()))
    {
        const std::vector<double>& radii = newuoa->getStepPyramid();
        // The negated comparison also refuses NaN, which a plain r <= 0 test would let through.
        if (radii.empty() || std::any_of(radii.begin(), radii.end(), [](double r) { return !(r > 0.0); }))
            throw RegistrationError("The optimizer needs a positive initial radius for every level.");
    }
}

// Copies the settings and creates the objects they name. It appends to the transform list without
// clearing it, so it relies on being run once, on a new object.
void RegistrationFramework::parseConfig(const RegistrationConfig& config)
{
    isMultiResolution = config.isMultiResolution();
    initCentered = config.initCentered();
    verbose = config.verbose() ? 1 : 0;
    logFileName = config.logFileName();
    outputFileName = config.outputFileName();
    saveImages = config.saveImages();
    saveOverlay = config.saveOverlay();
    displayResult = config.displayResult();
    overlayMethod = config.overlayMethod();
    saveHistory = config.saveHistory();
    saveLogFlag = config.saveLog();
    saveOutputFlag = config.saveOutput();
    fuseImagesFlag = config.fuseImages();
    delimstr_to_vecT(config.floatingPyramidLevels(), floatingLevels);
    delimstr_to_vecT(config.referencePyramidLevels(), referenceLevels);
    std::vector<std::string> names;
    delimstr_to_vecT(config.transformPyramid(), names);
    for (std::string& name : names)
        transforms.push_back(std::unique_ptr<Transform>(TransformFactory::getTransform(name)));
    // An empty list falls back to one rigid transform, so the front() and back() calls here and in
    // run have an element to return.
    if (transforms.empty())
    {
        std::string rigid = "Rigid";
        transforms.push_back(std::unique_ptr<Transform>(TransformFactory::getTransform(rigid)));
    }
    std::string metricName = config.metric();
    metric.reset(MetricFactory::getMetric(metricName));
    std::string optimizerName = config.optimizer();
    // The optimizer is sized by the first level's transform, so the transforms must exist before
    // this line.
    optimizer.reset(OptimizerFactory::getOptimizer(optimizerName, transforms.front()->getDimension()));

    auto belowOne = [](int factor) { return factor < 1; };
    // The factors divide the image size in downsampleImage, so 0 would be a division by zero.
    if (std::any_of(floatingLevels.begin(), floatingLevels.end(), belowOne) ||
        std::any_of(referenceLevels.begin(), referenceLevels.end(), belowOne))
        throw RegistrationError("Pyramid downsampling factors must be whole numbers of at least 1.");
    // The reference list may be shorter than the floating one, because its last factor is
    // repeated, but it needs one entry to repeat.
    if (!floatingLevels.empty() && referenceLevels.empty())
        throw RegistrationError("The reference volume needs a downsampling factor for the pyramid.");
}

void RegistrationFramework::setObserver(RegistrationObserver* progress) { observer = progress; }

// Widens the raw voxels to int, x fastest. The buffer must hold width x height x depth voxels of
// the given depth in bits; a depth other than 8 or 16 leaves the volume filled with 0.
void RegistrationFramework::loadDicom(RegistrationImage& image, unsigned short bits, const unsigned short* dimensions,
                                      const double* spacing, const char* data)
{
    image.assign(dimensions[0], dimensions[1], dimensions[2], 1, 0);
    image.setSpacing(spacing[0], spacing[1], spacing[2]);
    const std::size_t count = image.size();
    int* voxels = image.data();
    if (bits == 8)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < count; ++i)
            voxels[i] = bytes[i];
    }
    else if (bits == 16)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            // The buffer comes in as char and may not be aligned for a 16-bit read, so each word
            // is copied out in the machine's byte order.
            unsigned short word;
            std::memcpy(&word, data + 2 * i, sizeof word);
            voxels[i] = word;
        }
    }
}

// Finds which floating axis runs along each reference axis, and whether it runs the opposite way.
// Column i of A and of B is the direction of image axis i. With A the identity, floating x along
// patient -y and floating y along patient +x, the order becomes "yxz" and the flip "y".
void RegistrationFramework::getFloatingPermutation(double (*A)[3], double (*B)[3])
{
    int perm[3] = {1, 2, 3};
    int flip[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
    {
        const int k = absLargestOfThree(A[0][i], A[1][i], A[2][i]);
        for (int j = 0; j < 3; ++j)
        {
            // A reference axis without a match keeps its own number from the initial perm, and
            // with several matches the last one wins; applyFloatingPermutation refuses both cases.
            if (absLargestOfThree(B[0][j], B[1][j], B[2][j]) != k)
                continue;
            perm[i] = j + 1;
            // The flip is recorded under the reference axis i, not the floating axis j, so its
            // letters name axes of the grid after permutation.
            if ((A[k - 1][i] > 0) != (B[k - 1][j] > 0))
                flip[i] = i + 1;
        }
    }
    floatingPermuteAxes = axis_code_to_str(perm);
    floatingFlipAxes = axis_code_to_str(flip);
}

// Brings the floating volume into the reference's axis order and directions, and keeps its spacing
// and dimensions in step. A is the reference's directions and B the floating volume's.
void RegistrationFramework::applyFloatingPermutation(double (*A)[3], double (*B)[3])
{
    getFloatingPermutation(A, B);
    // Each axis of either volume must run mainly along its own patient axis,
    // so that every floating axis is matched with exactly one reference axis.
    auto distinctAxes = [](double (*D)[3]) {
        bool seen[4] = {false, false, false, false};
        for (int c = 0; c < 3; ++c)
        {
            const int k = absLargestOfThree(D[0][c], D[1][c], D[2][c]);
            if (seen[k])
                return false;
            seen[k] = true;
        }
        return true;
    };
    std::string sorted = floatingPermuteAxes;
    std::sort(sorted.begin(), sorted.end());
    // The sorted letters alone are not enough: if floating x and y both run along patient y and z
    // along z, with A the identity, the unmatched default still yields "xyz", and only
    // distinctAxes refuses it.
    if (sorted != "xyz" || !distinctAxes(A) || !distinctAxes(B))
        throw RegistrationError("The axes of the floating volume cannot be matched one to one with those of the "
                                "reference volume (axis order \"" +
                                floatingPermuteAxes + "\"): their orientations differ too much to register.");
    if (floatingPermuteAxes != "xyz")
    {
        if (verbose)
            std::cout << "floatingPermuteAxes = " << floatingPermuteAxes << std::endl;
        // CImg expects an order of four axes, so the channel axis is appended in its own place.
        floatingImage.permute_axes((floatingPermuteAxes + "c").c_str());
        floatingSpacing = flipVoxelSize(floatingSpacing, floatingPermuteAxes);
        floatingImage.setSpacing(floatingSpacing[0], floatingSpacing[1], floatingSpacing[2]);
    }
    // Taken after the permutation, as the mirror offsets in preAlignmentFor and computeMatrix are
    // counted along the permuted axes.
    floatingDimensions = {static_cast<double>(floatingImage.width()), static_cast<double>(floatingImage.height()),
                          static_cast<double>(floatingImage.depth())};
    if (!floatingFlipAxes.empty())
    {
        if (verbose)
            std::cout << "floatingFlipAxes = " << floatingFlipAxes << std::endl;
        // Mirroring follows the permutation because the flip letters refer to the permuted axes;
        // swapping the two steps would mirror the wrong axis.
        for (const char axis : floatingFlipAxes)
            floatingImage.mirror(axis);
    }
}

// Converts the centre from reference voxels to millimetres, for example voxel 128 at 0.5 mm to 64
// mm, and gives it to every level's transform so that they all turn about the same point. It needs
// referenceSpacing to be set already.
void RegistrationFramework::setTransformsCenter(double centreX, double centreY, double centreZ)
{
    const double x = centreX * referenceSpacing[0], y = centreY * referenceSpacing[1],
                 z = centreZ * referenceSpacing[2];
    for (const std::unique_ptr<Transform>& t : transforms)
        t->setTransformCenter(x, y, z);
}

// Prepares both volumes in a fixed order: spacings, voxels, axis matching, transform centre,
// metric preprocessing, then the first pyramid level. Refused input raises RegistrationError.
void RegistrationFramework::loadImages(unsigned short referenceBits, unsigned short* referenceDimensions,
                                       double* referenceSpacingIn, double (*referenceDirection)[3], double centreX,
                                       double centreY, double centreZ, char* referenceData,
                                       unsigned short floatingBits, unsigned short* floatingDimensionsIn,
                                       double* floatingSpacingIn, double (*floatingDirection)[3], char* floatingData,
                                       std::vector<double>&)
{
    // The negated comparison catches NaN as well as zero and negative sizes, and isfinite catches
    // infinity.
    for (int a = 0; a < 3; ++a)
        if (!(referenceSpacingIn[a] > 0.0) || !(floatingSpacingIn[a] > 0.0) || !std::isfinite(referenceSpacingIn[a]) ||
            !std::isfinite(floatingSpacingIn[a]))
            throw RegistrationError("Both volumes need a positive, finite voxel size along every axis.");
    for (int a = 0; a < 3; ++a)
        referenceSpacing[a] = referenceSpacingIn[a];

    loadDicom(referenceImage, referenceBits, referenceDimensions, referenceSpacingIn, referenceData);
    loadDicom(floatingImage, floatingBits, floatingDimensionsIn, floatingSpacingIn, floatingData);
    if (verbose)
        std::cout << "preprocessando..." << std::endl;
    floatingSpacing.assign(floatingSpacingIn, floatingSpacingIn + 3);
    applyFloatingPermutation(referenceDirection, floatingDirection);
    setTransformsCenter(centreX, centreY, centreZ);
    metric->preprocessImages(referenceImage, floatingImage);
    // Tested on the volumes as preprocessing leaves them. A reference of a single slice is
    // accepted, while the floating volume needs at least two.
    if (floatingImage.width() < 2 || floatingImage.height() < 2 || floatingImage.depth() < 2 ||
        referenceImage.width() < 2 || referenceImage.height() < 2 || referenceImage.depth() < 1)
        throw RegistrationError("The volumes are too small to register: a few voxels along every axis are needed.");
    generatePyramidLevel(0);
}

// Reduces width and height only, by whole-number division: a width of 511 with factor 2 becomes
// 255. A factor of 1 returns a copy of the source.
RegistrationImage RegistrationFramework::downsampleImage(const RegistrationImage& source, int factor)
{
    if (factor == 1)
        return source;
    const int width = source.width() / factor, height = source.height() / factor;
    // A new width or height of 1 would make the divisor of the spacing formula below zero.
    if (width < 2 || height < 2)
        throw RegistrationError("The volumes are too small for the coarse pyramid level.");
    // Nearest neighbour at the positions the new spacing describes (the first
    // and last voxel centres kept): (width - 1) sx / (new width - 1).
    return resample::nearestInPlane(source, width, height);
}

// Rebuilds both level images from the full-size volumes, so levels can be made in any order
// without adding up resampling losses.
void RegistrationFramework::generatePyramidLevel(int level)
{
    auto factorOf = [level](const std::vector<int>& factors) {
        if (factors.empty())
            return 1;
        // Levels past the end of the list use its last factor: "2 1" gives 2, 1, 1 and so on. A
        // negative level counts as 0.
        return factors[std::min(static_cast<std::size_t>(level < 0 ? 0 : level), factors.size() - 1)];
    };
    referenceLevelImage = downsampleImage(referenceImage, factorOf(referenceLevels));
    floatingLevelImage = downsampleImage(floatingImage, factorOf(floatingLevels));
    // The level's reference stays as it is until the next level is made.
    if (metric)
        metric->holdReference(&referenceLevelImage);
}

// Expresses the initial matrix, which maps floating millimetres as loaded to reference
// millimetres, for the permuted and mirrored grid the level images use. It expects 16 values row
// by row; the last is forced to 1.
std::vector<double> RegistrationFramework::preAlignmentFor(const std::vector<double>& initialMatrix) const
{
    std::vector<double> pre(16, 0.0);
    for (std::size_t i = 0; i < 16 && i < initialMatrix.size(); ++i)
        pre[i] = initialMatrix[i];
    pre[15] = 1.0;
    if (floatingPermuteAxes == "xyz" && floatingFlipAxes.empty())
        return pre;
    // G maps floating millimetres of the volume as loaded to millimetres of
    // the permuted and mirrored grid (G = S_f' F P S_f^-1); the pre-alignment
    // of that grid is initialMatrix G^-1.
    double spacingLoaded[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        // Undoes flipVoxelSize: with "yzx", {0.6, 3, 0.5} gives back {0.5, 0.6, 3}.
        const std::size_t position = floatingPermuteAxes.find("xyz"[axis]);
        spacingLoaded[axis] = floatingSpacing[position];
    }
    CImg<double> G(4, 4, 1, 1, 0.0); // G(column, row)
    for (int k = 0; k < 3; ++k)
    {
        const int source = floatingPermuteAxes[static_cast<std::size_t>(k)] - 'x';
        const bool mirrored = floatingFlipAxes.find("xyz"[k]) != std::string::npos;
        // The two spacings belong to the same physical axis, so their ratio is 1 and only the sign
        // and the place of the entry matter.
        G(source, k) = (mirrored ? -1.0 : 1.0) * floatingSpacing[static_cast<std::size_t>(k)] / spacingLoaded[source];
        // Mirroring maps p to (N - 1) s - p: with 256 voxels of 0.5 mm, 0 goes to 127.5 mm and
        // 127.5 mm goes to 0.
        G(3, k) = mirrored ? (floatingDimensions[static_cast<std::size_t>(k)] - 1.0) *
                                 floatingSpacing[static_cast<std::size_t>(k)]
                           : 0.0;
    }
    G(3, 3) = 1.0;
    CImg<double> inverse = G.get_invert(true);
    std::vector<double> result(16, 0.0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            double sum = 0.0;
            // CImg indexes by column and then row, so inverse(c, k) is row k, column c, and the
            // sum is the ordinary product of pre and the inverse.
            for (int k = 0; k < 4; ++k)
                sum += pre[static_cast<std::size_t>(r * 4 + k)] * inverse(c, k);
            result[static_cast<std::size_t>(r * 4 + c)] = sum;
        }
    return result;
}

// Runs the levels from coarse to fine as the lists order them; the number of levels is the length
// of the floating list. With "2 1", level 0 works at half the in-plane size and level 1 at full
// size, starting from the parameters level 0 reached.
RegistrationFramework::Outcome RegistrationFramework::run(std::vector<double>& initialMatrix)
{
    m_ReportError.clear();
    std::vector<double> preAlignment = preAlignmentFor(initialMatrix);
    bool cancelled = false;
    try
    {
        for (std::size_t level = 0; level < floatingLevels.size(); ++level)
        {
            if (verbose)
                std::cout << ">>>>> iniciando nivel " << level + 1 << " <<<<<" << std::endl;
            if (level < transforms.size())
            {
                transform = transforms[level].get();
                if (level > 0)
                    transform->inheritParameters(transforms[level - 1].get());
            }
            else
            {
                // With more levels than transforms, the last transform is used again and goes on
                // from its own parameters, so nothing is inherited.
                transform = transforms.back().get();
            }
            transform->setPreAlignParameters(preAlignment);
            generatePyramidLevel(static_cast<int>(level));
            optimizer->updateLevel(static_cast<int>(level));
            // The optimizer calls back into this object, so the transform, its pre-alignment, the
            // level images and the optimizer's level must all be set before this line.
            optimizer->optimize(*this, transform->getParameters());
            if (verbose)
                optimizer->printResult(std::cout);
        }
        if (observer != nullptr)
        {
            // Still inside the try block, so a cancel noticed at 100 percent also ends the run as
            // cancelled.
            observer->setCurrentPercentage(100);
            observer->onProgressUpdate(false);
        }
    }
    catch (const RegistrationCancelled&)
    {
        cancelled = true;
    }
    if (verbose && transform != nullptr)
        transform->printParameters(std::cout);
    // A cancelled run writes no history, log or report and does not fuse the images.
    if (cancelled)
        return Outcome::Cancelled;
    // The results of the save calls are not tested: a report that cannot be written leaves its
    // message in m_ReportError and the run still counts as completed.
    if (saveHistory)
        saveParameterHistory();
    if (fuseImagesFlag)
        fuseImages();
    if (saveLogFlag)
        saveLog();
    if (saveOutputFlag)
        saveOutput();
    return Outcome::Completed;
}

// Evaluates one candidate of n parameters for the optimizer and leaves it set on the current
// transform.
double RegistrationFramework::costFunction(int n, double* x)
{
    std::vector<double> parameters(x, x + n);
    transform->setParameters(parameters);
    const double value = metric->calculate(referenceLevelImage, floatingLevelImage, *transform);
    // Recorded before the progress is read, and with the metric's own sign rather than the negated
    // one.
    optimizer->updateIteration(parameters, value);
    if (observer != nullptr)
    {
        observer->setCurrentPercentage(optimizer->progressPercentage());
        // May throw RegistrationCancelled, which passes up through the optimizer to the catch
        // block in run.
        observer->onProgressUpdate(false);
    }
    // The optimizer minimises while a higher metric means a better match, hence the sign.
    return -value;
}

void RegistrationFramework::updateParameters(std::vector<double>& parameters) { transform->setParameters(parameters); }

// Unlike costFunction, returns the metric without negating it, and neither records the evaluation
// nor reports progress.
double RegistrationFramework::calculateMetric()
{
    return metric->calculate(referenceLevelImage, floatingLevelImage, *transform);
}

void RegistrationFramework::updateIteration(std::vector<double>& parameters, double value)
{
    optimizer->updateIteration(parameters, value);
}

void RegistrationFramework::fuseImages() { metric->fuseImages(); }

namespace
{
// A bare file name gives ".", and a file directly under the root gives "/" rather than an empty
// string.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}
} // namespace

bool RegistrationFramework::saveParameterHistory()
{
    const std::string folder = folderOf(outputFileName);
    try
    {
        optimizer->saveParameterHistory(folder);
        return true;
    }
    catch (const std::exception&)
    {
        std::cerr << "nao foi possivel escrever " << folder << "/parameter_history.txt" << std::endl;
        // Only the first failure of a run is kept for the user; run clears the message when it
        // starts.
        if (m_ReportError.empty())
            m_ReportError = "The optimizer histories could not be written to " + folder + ".";
        return false;
    }
}

void RegistrationFramework::writeCommonLines(std::ostream& stream) const
{
    transform->printParameters(stream);
    stream << "floatingPermuteAxes = '" << floatingPermuteAxes << "'; floatingFlipAxes = '" << floatingFlipAxes
           << "';" << std::endl;
}

bool RegistrationFramework::saveLog()
{
    std::cout << "logFileName: " << logFileName << std::endl;
    // Opened for appending, so the log gathers successive runs, whereas saveOutput replaces its
    // file each time.
    std::ofstream file(logFileName, std::ios::app);
    if (!file)
    {
        std::cerr << "nao foi possivel escrever " << logFileName << std::endl;
        if (m_ReportError.empty())
            m_ReportError = "The registration log could not be written to " + logFileName + ".";
        return false;
    }
    writeCommonLines(file);
    optimizer->printResult(file);
    file.flush();
    return static_cast<bool>(file);
}

// Writes the report: transform, axis strings, forward matrix row by row with rows parted by
// semicolons, then the optimizer's and the metric's results.
bool RegistrationFramework::saveOutput()
{
    std::cout << "outputFileName: " << outputFileName << std::endl;
    std::ofstream file(outputFileName, std::ios::out | std::ios::trunc);
    if (!file)
    {
        std::cerr << "nao foi possivel escrever " << outputFileName << std::endl;
        if (m_ReportError.empty())
            m_ReportError = "The registration report could not be written to " + outputFileName + ".";
        return false;
    }
    writeCommonLines(file);
    double m[4][4];
    getTransformMatrix(m);
    file << "M_fwd = [";
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            file << m[r][c];
            if (c < 3)
                file << ", ";
        }
        if (r < 3)
            file << "; ";
    }
    file << "];" << std::endl;
    optimizer->printResult(file);
    metric->printResult(file);
    file.flush();
    // Output is buffered, so a failure such as a full disk may show only after the flush; opening
    // the file successfully does not prove it was written.
    if (!file)
    {
        std::cerr << "nao foi possivel escrever " << outputFileName << std::endl;
        if (m_ReportError.empty())
            m_ReportError = "The registration report could not be written to " + outputFileName + ".";
        return false;
    }
    return true;
}

// Builds the matrix from a floating voxel index as loaded to a continuous reference voxel index.
// Full-size spacings are used, so the pyramid level does not affect it.
void RegistrationFramework::computeMatrix(double (*m)[4]) const
{
    // P: row k picks the loaded axis named by letter k.
    CImg<double> P(4, 4, 1, 1, 0.0), F(4, 4, 1, 1, 0.0), Sf(4, 4, 1, 1, 0.0), Sr(4, 4, 1, 1, 0.0),
        T(4, 4, 1, 1, 0.0);
    for (int k = 0; k < 3; ++k)
    {
        const char letter = floatingPermuteAxes.size() == 3 ? floatingPermuteAxes[static_cast<std::size_t>(k)] : "xyz"[k];
        P(letter - 'x', k) = 1.0;
        F(k, k) = 1.0;
        Sf(k, k) = floatingSpacing.size() == 3 ? floatingSpacing[static_cast<std::size_t>(k)] : 1.0;
        Sr(k, k) = referenceSpacing[k];
    }
    P(3, 3) = F(3, 3) = Sf(3, 3) = Sr(3, 3) = 1.0;
    for (const char letter : floatingFlipAxes)
    {
        const int a = letter - 'x';
        F(a, a) = -1.0;
        // Index i becomes N - 1 - i. With order "yxz", flip "y" and a permuted height of 100,
        // loaded voxel (10, 20, 5) is permuted to (20, 10, 5) and mirrored to (20, 89, 5).
        F(3, a) = floatingDimensions.size() == 3 ? floatingDimensions[static_cast<std::size_t>(a)] - 1.0 : 0.0;
    }
    std::vector<double> values;
    transform->getInternalParameters(values);
    // The transform's values are read row by row; fewer than 16 of them are replaced by the
    // identity.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            T(c, r) = values.size() >= 16 ? values[static_cast<std::size_t>(r * 4 + c)] : (r == c ? 1.0 : 0.0);
    // Read from right to left: permute, mirror, scale to millimetres, apply the transform, divide
    // by the reference spacing. The order must match the loading steps, where the permutation
    // comes before the mirroring.
    const CImg<double> M = Sr.get_invert(true) * T * Sf * F * P;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = M(c, r);
}

void RegistrationFramework::getTransformMatrix(double (*m)[4]) const { computeMatrix(m); }

// Gives the opposite direction, from a reference voxel index to a floating voxel index as loaded,
// by inverting the forward matrix, so the two cannot drift apart when computeMatrix changes.
void RegistrationFramework::getTransformInverseMatrix(double (*m)[4]) const
{
    double forward[4][4];
    computeMatrix(forward);
    CImg<double> M(4, 4, 1, 1, 0.0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            M(c, r) = forward[r][c];
    M.invert(true);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = M(c, r);
}
