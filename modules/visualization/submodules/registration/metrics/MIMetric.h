#pragma once

#include "modules/visualization/submodules/registration/metrics/GradientWeight.h"
#include "modules/visualization/submodules/registration/metrics/Metric.h"

#include <exception>
#include <utility>
#include <vector>

/// Mutual information of the joint histogram of the floating voxels and the
/// reference values at their mapped positions, in bits. The histogram is
/// filled by one of three kernels: "PVI" (partial-volume interpolation over
/// the eight neighbours), "HPV" (linear in-plane, a four-tap cosine window
/// through the slices) or "TRI" (one count at the trilinearly interpolated
/// value). The voxel loop is cut into the slabs of floating slices of
/// maxThreads() threads, which run on at most as many threads as the process
/// has processors.
class MIMetric : public Metric
{
public:
    enum HistogramAlgorithm
    {
        PVI = 0,
        HPV = 1,
        TRI = 2
    };

    /// Inputs and result slots of one slab of floating slices.
    struct ThreadParameters
    {
        int threadNumber;
        MIMetric* metric;
        const RegistrationImage& reference;
        const RegistrationImage& floating;
        const Transform& transform;
        std::pair<int, int> slices;
        cimg_library::CImg<double>& histogram;
        double& weightSum;
        std::exception_ptr* error;
        /// The slab's table still holds an earlier evaluation's sums.
        bool clear;
    };

    MIMetric();
    ~MIMetric() override = default;

    /// MI cut to ten decimals toward minus infinity; times the mean gradient
    /// weight when weighting is on; 0 without overlap or for an empty floating image.
    double calculate(const RegistrationImage& reference, const RegistrationImage& floating,
                     const Transform& transform) override;
    /// Resamples the floating image by the resample factor (linear, keeping the
    /// distance between its first and last voxel centres), bins both images and
    /// computes the gradients when weighting is on. Refuses (RegistrationError) a
    /// floating image that the factor would shrink below two voxels along an axis.
    void preprocessImages(RegistrationImage& reference, RegistrationImage& floating) override;
    void parseConfig(const RegistrationConfig& config) override;
    /// The six per-bin information vectors of the last evaluation.
    void printResult(std::ostream& stream) override;
    void fuseImages() override;
    /// The joint histogram: nF columns (floating bins) by nR rows (reference bins).
    const void* getInternalParameter() override;
    /// Under PVI without gradient weights, evaluations on the held reference
    /// reuse its byte copy instead of making it again.
    void holdReference(const RegistrationImage* reference) override;

    /// Adds the samples of the floating slices in `slices` (both ends included)
    /// to `histogram` and their gradient weights to `weightSum`; clears neither.
    void calculateJointHistogram(const RegistrationImage& reference, const RegistrationImage& floating,
                                 const Transform& transform, std::pair<int, int> slices,
                                 cimg_library::CImg<double>& histogram, double& weightSum);
    /// Fills `histogram` from scratch from min(depth, maxThreads) slabs and sets
    /// `weight` to the mean gradient weight over all floating voxels.
    void parallelizeHistogram(const RegistrationImage& reference, const RegistrationImage& floating,
                              const Transform& transform, cimg_library::CImg<double>& histogram, double& weight);
    /// Column sums (floating) and row sums (reference) of a joint table.
    void calculateMarginalHistograms(cimg_library::CImg<double>& floatingMarginal,
                                     cimg_library::CImg<double>& referenceMarginal,
                                     const cimg_library::CImg<double>& joint) const;
    static double PVIKernel(double d) { return 1.0 - (d < 0 ? -d : d); }
    static double HPVKernel(double d);
    static void* threadEntryPoint(void* parameters);
    /// threadEntryPoint, the reference's bins read from `referenceBins` (one
    /// byte a voxel, all inside the table) when it is not null.
    static void* runSlab(void* parameters, const unsigned char* referenceBins);

    int getReferenceBins() const { return numBinsReference; }
    int getFloatingBins() const { return numBinsFloating; }
    int getMaxThreads() const { return maxThreads; }
    int getHistogramAlgorithm() const { return histogramAlgorithm; }
    double getFloatingResample() const { return floatingResample; }
    bool isGradientWeightingOn() const { return useGradientWeighting; }
    const GradientWeight& getGradientWeight() const { return gradientWeight; }
    const cimg_library::CImg<double>& getJointHistogram() const { return jointHistogram; }
    const cimg_library::CImg<double>& getJointProbability() const { return jointProbability; }
    const std::vector<double>& reportVector(int index) const { return report[index]; }
    /// Names of the six report vectors, in report order.
    static const char* reportName(int index);

protected:
    /// Histogram, mean weight and joint probability of one evaluation; returns
    /// false when there is nothing to compare (empty floating image or no
    /// accepted sample), leaving the probabilities at 0.
    bool computeJointProbability(const RegistrationImage& reference, const RegistrationImage& floating,
                                 const Transform& transform, double& weight);
    /// MI of the current joint probability and marginals, uncut.
    double mutualInformation() const;

    int numBinsReference = 256;
    int numBinsFloating = 256;
    cimg_library::CImg<double> jointHistogram;
    cimg_library::CImg<double> jointProbability;
    cimg_library::CImg<double> floatingMarginal;
    cimg_library::CImg<double> referenceMarginal;
    /// I1fR, I1rF, I2fR, I2rF, I3fR, I3rF.
    std::vector<double> report[6];
    bool useGradientWeighting = true;
    int maxThreads = 8;
    int histogramAlgorithm = PVI;
    GradientWeight gradientWeight;
    double floatingResample = 1.0;

private:
    /// calculateJointHistogram into a table of the given cell order.
    template <typename Layout>
    void accumulate(const RegistrationImage& reference, const RegistrationImage& floating, const Transform& transform,
                    std::pair<int, int> slices, double* cells, Layout layout, double& weightSum,
                    const unsigned char* referenceBins) const;
    void resizeTables();
    // One partial histogram per slab, floating bin major (nR wide, nF high),
    // kept between evaluations so that an evaluation does not fault in fresh
    // pages for every slab. The merge leaves them at zero; partialClean says
    // which are (not a new table, nor one whose evaluation failed).
    std::vector<cimg_library::CImg<double>> partialHistograms;
    std::vector<char> partialClean;
    // The byte copy of the reference's bins of the last evaluation (PVI
    // without gradient weights). Evaluations read it again only when it was
    // made from the held reference since holdReference named it, for the
    // same table size; referenceBinsFit says whether every bin was inside
    // the table.
    std::vector<unsigned char> referenceBinBytes;
    const RegistrationImage* heldReference = nullptr;
    bool referenceBinBytesHeld = false;
    bool referenceBinsFit = false;
    unsigned referenceBinBytesTable = 0;
};

/// Normalised mutual information (H_F + H_R) / H_FR; 0 when the joint entropy is 0.
/// The marginal entropies leave out bins of probability 0.00001 or less; the
/// joint entropy takes every occupied cell.
class NMIMetric : public MIMetric
{
public:
    double calculate(const RegistrationImage& reference, const RegistrationImage& floating,
                     const Transform& transform) override;
    /// Marginals from the joint probability and their entropies H_F, H_R.
    void calculateMarginalEntropies();

    double getFloatingEntropy() const { return floatingEntropy; }
    double getReferenceEntropy() const { return referenceEntropy; }
    double getJointEntropy() const { return jointEntropy; }

protected:
    double floatingEntropy = 0.0;
    double referenceEntropy = 0.0;
    double jointEntropy = 0.0;
};

/// Entropy correlation coefficient 2 MI / (H_F + H_R); 0 when both entropies are 0.
class ECCMetric : public NMIMetric
{
public:
    double calculate(const RegistrationImage& reference, const RegistrationImage& floating,
                     const Transform& transform) override;
};
