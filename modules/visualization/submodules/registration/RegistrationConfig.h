#pragma once

#include <string>

/// Settings of one rigid registration, with the engine's fixed defaults.
/// Each setting has a read accessor and a setter of the same name; the
/// application changes only `verbose` and the report file (`outputFileName`),
/// the other setters serve the engine's tests and benchmarks. Lists
/// ("2 1", "10 2", "TranslationAndAxialRotation Rigid") are values separated by
/// any run of blanks, tabs and commas.
class RegistrationConfig
{
public:
    bool initCentered() const { return m_InitCentered; }
    bool isMultiResolution() const { return m_IsMultiResolution; }
    /// Downsampling factor of the floating volume per level; its length is the number of levels.
    const std::string& floatingPyramidLevels() const { return m_FloatingPyramidLevels; }
    const std::string& referencePyramidLevels() const { return m_ReferencePyramidLevels; }
    /// Transform kind per level.
    const std::string& transformPyramid() const { return m_TransformPyramid; }
    const std::string& optimizer() const { return m_Optimizer; }
    /// Final trust-region radius of the optimizer.
    double optimizerMaxError() const { return m_OptimizerMaxError; }
    /// Initial trust-region radius per level, in the transform's units (mm, degrees).
    const std::string& optimizerStepPyramid() const { return m_OptimizerStepPyramid; }
    /// Evaluation budget per level.
    const std::string& optimizerMaxCallsPyramid() const { return m_OptimizerMaxCallsPyramid; }
    /// dx dy thetaz dz thetax thetay of the first transform (mm, degrees).
    const std::string& initialParameters() const { return m_InitialParameters; }
    const std::string& metric() const { return m_Metric; }
    /// "PVI", "HPV" or "TRI".
    const std::string& histogramAlgorithm() const { return m_HistogramAlgorithm; }
    int numBinsReference() const { return m_NumBinsReference; }
    int numBinsFloating() const { return m_NumBinsFloating; }
    /// Per-axis size factor of the floating volume before registration.
    double floatingResample() const { return m_FloatingResample; }
    int maxThreads() const { return m_MaxThreads; }
    bool useGradientWeighting() const { return m_UseGradientWeighting; }
    /// "central differences", "deriche" or "gaussian".
    const std::string& gradientType() const { return m_GradientType; }
    /// Width of the gaussian gradients, millimetres.
    double gaussianSigma() const { return m_GaussianSigma; }
    bool fuseImages() const { return m_FuseImages; }
    const std::string& logFileName() const { return m_LogFileName; }
    const std::string& outputFileName() const { return m_OutputFileName; }
    const std::string& overlayMethod() const { return m_OverlayMethod; }
    bool saveOutput() const { return m_SaveOutput; }
    bool saveLog() const { return m_SaveLog; }
    bool saveHistory() const { return m_SaveHistory; }
    bool saveImages() const { return m_SaveImages; }
    bool saveOverlay() const { return m_SaveOverlay; }
    bool displayResult() const { return m_DisplayResult; }
    bool verbose() const { return m_Verbose; }

    void verbose(bool on) { m_Verbose = on; }
    void outputFileName(const std::string& path) { m_OutputFileName = path; }
    void logFileName(const std::string& path) { m_LogFileName = path; }
    void floatingPyramidLevels(const std::string& list) { m_FloatingPyramidLevels = list; }
    void referencePyramidLevels(const std::string& list) { m_ReferencePyramidLevels = list; }
    void transformPyramid(const std::string& list) { m_TransformPyramid = list; }
    void optimizerMaxError(double value) { m_OptimizerMaxError = value; }
    void optimizerStepPyramid(const std::string& list) { m_OptimizerStepPyramid = list; }
    void optimizerMaxCallsPyramid(const std::string& list) { m_OptimizerMaxCallsPyramid = list; }
    void initialParameters(const std::string& list) { m_InitialParameters = list; }
    void metric(const std::string& name) { m_Metric = name; }
    void histogramAlgorithm(const std::string& name) { m_HistogramAlgorithm = name; }
    void numBinsReference(int bins) { m_NumBinsReference = bins; }
    void numBinsFloating(int bins) { m_NumBinsFloating = bins; }
    void floatingResample(double factor) { m_FloatingResample = factor; }
    void maxThreads(int threads) { m_MaxThreads = threads; }
    void useGradientWeighting(bool on) { m_UseGradientWeighting = on; }
    void gradientType(const std::string& name) { m_GradientType = name; }
    void gaussianSigma(double millimetres) { m_GaussianSigma = millimetres; }
    void fuseImages(bool on) { m_FuseImages = on; }
    void saveOutput(bool on) { m_SaveOutput = on; }
    void saveLog(bool on) { m_SaveLog = on; }
    void saveHistory(bool on) { m_SaveHistory = on; }

private:
    bool m_InitCentered = true;
    bool m_IsMultiResolution = true;
    std::string m_FloatingPyramidLevels = "2 1";
    std::string m_ReferencePyramidLevels = "2 1";
    std::string m_TransformPyramid = "TranslationAndAxialRotation Rigid";
    std::string m_Optimizer = "newuoa";
    double m_OptimizerMaxError = 1e-6;
    std::string m_OptimizerStepPyramid = "10 2";
    std::string m_OptimizerMaxCallsPyramid = "300 200";
    std::string m_InitialParameters = "0.0 0.0 0.0 0.0 0.0 0.0";
    std::string m_Metric = "MI";
    std::string m_HistogramAlgorithm = "PVI";
    int m_NumBinsReference = 256;
    int m_NumBinsFloating = 256;
    double m_FloatingResample = 0.9;
    int m_MaxThreads = 12;
    bool m_UseGradientWeighting = false;
    std::string m_GradientType = "gaussian";
    double m_GaussianSigma = 3.0;
    bool m_FuseImages = true;
    std::string m_LogFileName = "./log.txt";
    std::string m_OutputFileName = "./output.txt";
    std::string m_OverlayMethod = "checkerboard";
    bool m_SaveOutput = true;
    bool m_SaveLog = false;
    bool m_SaveHistory = false;
    bool m_SaveImages = false;
    bool m_SaveOverlay = false;
    bool m_DisplayResult = true;
    bool m_Verbose = true;
};
