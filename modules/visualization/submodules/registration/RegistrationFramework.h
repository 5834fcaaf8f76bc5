#pragma once

#include "modules/visualization/submodules/registration/util/RegistrationImage.h"

#include <memory>
#include <string>
#include <vector>

class Metric;
class Optimizer;
class RegistrationConfig;
class RegistrationObserver;
class Transform;

/// The rigid registration engine. It brings the floating volume's axes into
/// the order and sense of the reference's, builds the resolution pyramid, and
/// at each level lets the optimizer minimise the negated metric over the
/// level's transform. The result is a 4 x 4 matrix, and its inverse, from
/// floating voxel indices (as loaded) to continuous reference voxel indices.
///
/// Use: construct from a configuration, setObserver, loadImages, run,
/// getTransformMatrix / getTransformInverseMatrix. Everything runs on the
/// caller's thread; the metric starts worker threads inside single
/// evaluations. Inputs the engine cannot register raise RegistrationError.
class RegistrationFramework
{
public:
    enum class Outcome
    {
        Completed,
        /// The observer cancelled: the run stopped at once and wrote no files.
        Cancelled
    };

    /// Builds the transforms, metric and optimizer of the configuration;
    /// RegistrationError for level factors below 1, empty or non-positive
    /// budgets and radii, or a reference level list empty beside floating levels.
    explicit RegistrationFramework(const RegistrationConfig& config);
    ~RegistrationFramework();

    RegistrationFramework(const RegistrationFramework&) = delete;
    RegistrationFramework& operator=(const RegistrationFramework&) = delete;

    void init(const RegistrationConfig& config);
    void parseConfig(const RegistrationConfig& config);
    /// Receives a percentage after every evaluation; not owned.
    void setObserver(RegistrationObserver* observer);

    /// Copies both volumes (8 or 16 bits a voxel, x fastest; any other depth
    /// gives zeros), permutes and mirrors the floating one onto the reference
    /// axes, sets the rotation centre (reference voxel units), lets the metric
    /// preprocess both and builds level 0. Directions are 3 x 3, read as
    /// [row][column], column c the direction of image axis c. Refuses
    /// (RegistrationError) axes that do not match one to one, spacings that are
    /// not positive, and volumes too small for the pyramid.
    void loadImages(unsigned short referenceBits, unsigned short* referenceDimensions, double* referenceSpacing,
                    double (*referenceDirection)[3], double centreX, double centreY, double centreZ,
                    char* referenceData, unsigned short floatingBits, unsigned short* floatingDimensions,
                    double* floatingSpacing, double (*floatingDirection)[3], char* floatingData,
                    std::vector<double>& initialMatrix);
    /// Optimises every level. `initialMatrix` (16 values, row by row; the
    /// first 12 are used) maps floating millimetres of the volume as loaded to
    /// reference millimetres; it becomes every level's pre-alignment. After a
    /// completed run the report (and, when configured, log and histories) is
    /// written; reportError() tells when it could not be.
    Outcome run(std::vector<double>& initialMatrix);

    /// The objective: the negated metric at the transform parameters x.
    double costFunction(int n, double* x);
    double operator()(int n, double* x) { return costFunction(n, x); }
    void updateParameters(std::vector<double>& parameters);
    double calculateMetric();
    void updateIteration(std::vector<double>& parameters, double value);
    void fuseImages();
    /// Histories into the report's folder; false (with reportError()) when they cannot be written.
    bool saveParameterHistory();
    /// Appends the parameter, axis and optimizer lines to the log file.
    bool saveLog();
    /// Writes the report: parameters, axes, "M_fwd = [...]", the optimizer's
    /// line and the metric's report. On failure "nao foi possivel escrever "
    /// and the name go to standard error and false is returned.
    bool saveOutput();

    /// M = S_r^-1 T S_f F P, row by row.
    void getTransformMatrix(double (*m)[4]) const;
    void getTransformInverseMatrix(double (*m)[4]) const;

    /// Empty unless writing a file of the run failed; then one sentence for the user.
    const std::string& reportError() const { return m_ReportError; }

    const std::string& getFloatingPermuteAxes() const { return floatingPermuteAxes; }
    const std::string& getFloatingFlipAxes() const { return floatingFlipAxes; }
    const std::vector<double>& getFloatingSpacing() const { return floatingSpacing; }
    const std::vector<double>& getFloatingDimensions() const { return floatingDimensions; }
    const std::vector<int>& getReferenceLevels() const { return referenceLevels; }
    const std::vector<int>& getFloatingLevels() const { return floatingLevels; }
    const RegistrationImage& getReferenceImage() const { return referenceImage; }
    const RegistrationImage& getFloatingImage() const { return floatingImage; }
    const RegistrationImage& getReferenceLevelImage() const { return referenceLevelImage; }
    const RegistrationImage& getFloatingLevelImage() const { return floatingLevelImage; }
    Transform* getTransform() const { return transform; }
    const std::vector<std::unique_ptr<Transform>>& getTransforms() const { return transforms; }
    Metric* getMetric() const { return metric.get(); }
    Optimizer* getOptimizer() const { return optimizer.get(); }
    /// Builds the images of a level (exposed for tests).
    void generatePyramidLevel(int level);
    /// An exact copy for factor 1; otherwise width and height divided by the
    /// factor (nearest neighbour), depth kept, spacing so that the first and
    /// last voxel centres keep their distance.
    static RegistrationImage downsampleImage(const RegistrationImage& source, int factor);
    /// Axis order and mirrored axes of the floating volume for the two
    /// direction matrices, without touching any image.
    void getFloatingPermutation(double (*reference)[3], double (*floating)[3]);

private:
    static void loadDicom(RegistrationImage& image, unsigned short bits, const unsigned short* dimensions,
                          const double* spacing, const char* data);
    void applyFloatingPermutation(double (*reference)[3], double (*floating)[3]);
    void setTransformsCenter(double centreX, double centreY, double centreZ);
    /// The initial matrix turned into a pre-alignment of the permuted and mirrored grid.
    std::vector<double> preAlignmentFor(const std::vector<double>& initialMatrix) const;
    void computeMatrix(double (*m)[4]) const;
    void writeCommonLines(std::ostream& stream) const;
    /// Deletes the transforms, the metric and the optimizer.
    void release();

    RegistrationImage referenceImage;
    RegistrationImage floatingImage;
    bool isMultiResolution = true;
    std::vector<int> referenceLevels;
    std::vector<int> floatingLevels;
    RegistrationImage referenceLevelImage;
    RegistrationImage floatingLevelImage;
    std::unique_ptr<Metric> metric;
    /// The transform of the current level, one of `transforms`.
    Transform* transform = nullptr;
    std::unique_ptr<Optimizer> optimizer;
    std::vector<std::unique_ptr<Transform>> transforms;
    bool initCentered = true;
    std::string logFileName;
    std::string outputFileName;
    int verbose = 1;
    std::string floatingPermuteAxes = "xyz";
    std::string floatingFlipAxes;
    bool saveImages = false, saveOverlay = false, displayResult = true;
    bool saveHistory = false, saveLogFlag = false, fuseImagesFlag = true, saveOutputFlag = true;
    std::string overlayMethod;
    std::vector<double> floatingSpacing;
    std::vector<double> floatingDimensions;
    RegistrationObserver* observer = nullptr;
    double referenceSpacing[3] = {1.0, 1.0, 1.0};
    std::string m_ReportError;
};

/// 1 when |a| is the strictly largest, otherwise 2 when |b| > |c|, otherwise 3.
int absLargestOfThree(double a, double b, double c);
/// For each entry above 0, the letter at that position of "xyz".
std::string axis_code_to_str(const int* codes);
/// The spacing permuted like the axes: old x goes to the position of 'x' in `order`, and so on.
std::vector<double> flipVoxelSize(const std::vector<double>& spacing, const std::string& order);
