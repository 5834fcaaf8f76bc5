#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/DiffusionSeries.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/TensorFitter.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

class ColorMapBase;
class GrayscaleImage3DFloat;
class TensorProgress;
class felnDiffAcquisition;

/// The diffusion tensor field of one diffusion series: per voxel the six
/// tensor coefficients (mm^2/s), the three eigenvalue magnitudes with their
/// unit eigenvectors sorted by decreasing magnitude (a right-handed frame),
/// and the maps derived from them (FA, MD, RD, eigenvalue maps, normalised
/// MD, colour-coded FA).
///
/// Voxel order everywhere: index = x + X * (y + Y * z). The fit runs in one
/// OpenMP parallel region whose threads take the rows one at a time, slice
/// after slice (SliceRows.h); each voxel is computed on its own, so the field
/// depends neither on the number of threads nor on which thread fits which
/// row. The slices' progress reports and everything else run on the caller's
/// thread (the GUI thread).
class DTI
{
public:
    enum felnColorCodeAlgorithm : int
    {
        Absolute = 0,
        NoSymmetry = 1,
        MirrorSymmetry = 2,
        RotationalSymmetry = 3,
        New = 4,
        BoySurface = 5
    };

    DTI();
    ~DTI();
    DTI(const DTI&) = delete;
    DTI& operator=(const DTI&) = delete;

    /// May be null. Not owned.
    void setProgressBar(TensorProgress* progress) { m_progress = progress; }
    void setNumMeasures(uint16_t n) { m_numMeasures = n; }

    /// Fits the field with estimator `code`. Nothing happens for code 0 or the
    /// code of the current field. The new field is built beside the current
    /// one and replaces it only when it is complete, so a code whose estimator
    /// cannot be built (not available, or a gradient scheme that cannot give a
    /// tensor), an unusable series, a fit that gives no voxel a tensor and
    /// running out of memory are reported
    /// (getLastError()) and leave the field as it was; a cancel raised by the
    /// progress report also leaves it as it was and is passed on to the
    /// caller. Returns true when the field holds a fit with `code`.
    bool init(const felnDiffAcquisition* acquisition, TensorFitter::ALGORITHM code);
    bool init(const DiffusionSeries& series, TensorFitter::ALGORITHM code);

    /// Frees the field, the estimator and the caches; resets the extremes.
    void cleanAndReset();

    /// Why the last init() that computed nothing was refused or failed
    /// (without the class prefix of the diagnostic line); empty after a fit.
    const std::string& getLastError() const { return m_lastError; }

    TensorFitter::ALGORITHM getCurrentTensorEstimationAlgorithm() const { return m_algorithm; }
    uint16_t getNumMeasures() const { return m_numMeasures; }
    uint16_t getDimensions(uint16_t axis) const;
    float getPixelSpacing(uint16_t axis) const;
    uint32_t getVoxelCount() const { return m_voxelCount; }

    /// Dxx, Dyy, Dzz, Dxy, Dxz, Dyz per voxel; owned by the field.
    const float* getTensorCoefficients() const { return m_coefficients.get(); }

    float getEigenValue01(uint32_t voxel) const;
    float getEigenValue02(uint32_t voxel) const;
    float getEigenValue03(uint32_t voxel) const;
    void getEigenVector01(uint32_t voxel, float& x, float& y, float& z) const;
    void getEigenVector02(uint32_t voxel, float& x, float& y, float& z) const;
    void getEigenVector03(uint32_t voxel, float& x, float& y, float& z) const;
    /// which = 1, 2, 3: a new array of that eigenvalue magnitude per voxel;
    /// empty otherwise.
    std::unique_ptr<float[]> getEigenValueBuffer(uint16_t which) const;

    float getFractionalAnisotropy(uint32_t voxel) const;
    /// Cached FA image, built on the first request.
    std::shared_ptr<GrayscaleImage3DFloat> getFractionalAnisotropy() const;

    float getMeanDiffusivity(uint32_t voxel) const;
    float getRadialDiffusivity(uint32_t voxel) const;
    /// Cached arrays owned by the field; building them sets the extremes.
    const float* getMeanDiffusivity() const;
    const float* getRadialDiffusivity() const;

    float getMinMeanDiffusivity() const { return m_mdMin; }
    float getMaxMeanDiffusivity() const { return m_mdMax; }
    float getMinRadialDiffusivity() const { return m_rdMin; }
    float getMaxRadialDiffusivity() const { return m_rdMax; }
    float getMinL1() const { return m_l1Min; }
    float getMaxL1() const { return m_l1Max; }
    float getMinL2() const { return m_l2Min; }
    float getMaxL2() const { return m_l2Max; }
    float getMinL3() const { return m_l3Min; }
    float getMaxL3() const { return m_l3Max; }

    /// MD divided by the largest MD, a new image on every call; all zeros when
    /// the largest MD is 0.
    std::shared_ptr<GrayscaleImage3DFloat> MeanDiffusivityNormalized() const;

    void ColorCodedFractionalAnisotropy(uint32_t voxel, float& r, float& g, float& b) const;
    /// A new array of r, g, b per voxel; empty without a field.
    std::unique_ptr<float[]> ColorCodedFractionalAnisotropy() const;

    void setColorCodeAlgorithm(felnColorCodeAlgorithm scheme);

    /// Order of three eigenvalues by decreasing magnitude (strict comparisons,
    /// so equal magnitudes keep the higher index first).
    static void sortEigenvalues(const double* eigenvalues, uint16_t& first, uint16_t& second, uint16_t& third);

    /// Start values of every minimum and maximum.
    static constexpr float kInitialMin = 3.4028235e38f;
    static constexpr float kInitialMax = 1.1754944e-38f;

private:
    struct FreeDeleter
    {
        void operator()(float* p) const { std::free(p); }
    };
    using FieldArray = std::unique_ptr<float[], FreeDeleter>;

    bool compute(const DiffusionSeries& series, std::unique_ptr<TensorFitter> fitter, TensorFitter::ALGORITHM code);
    /// Allocates and fits this (empty) field; false when memory runs out.
    /// anyTensor tells whether a voxel received a tensor (six finite
    /// coefficients, not all zero).
    bool fill(const DiffusionSeries& series, std::unique_ptr<TensorFitter> fitter, bool& anyTensor);
    /// Exchanges everything but the progress report and the colour map.
    void swapContents(DTI& other);
    bool refuse(const std::string& reason);
    /// Stores a voxel's tensor (its six coefficients c) with its eigen
    /// decomposition.
    void storeVoxel(uint32_t voxel, const double* c);
    void resetExtremes();
    bool checkVoxel(uint32_t voxel, const char* operation) const;

    uint16_t m_numMeasures = 0;
    uint16_t m_dimensions[3] = {0, 0, 0};
    uint32_t m_voxelCount = 0;
    float m_spacing[3] = {0.0f, 0.0f, 0.0f};
    FieldArray m_coefficients;
    FieldArray m_eigen1;
    FieldArray m_eigen2;
    FieldArray m_eigen3;
    std::unique_ptr<ColorMapBase> m_colorMap;
    std::unique_ptr<TensorFitter> m_fitter;
    TensorProgress* m_progress = nullptr;
    mutable float m_mdMin = kInitialMin, m_mdMax = kInitialMax;
    mutable float m_rdMin = kInitialMin, m_rdMax = kInitialMax;
    float m_l1Min = kInitialMin, m_l1Max = kInitialMax;
    float m_l2Min = kInitialMin, m_l2Max = kInitialMax;
    float m_l3Min = kInitialMin, m_l3Max = kInitialMax;
    TensorFitter::ALGORITHM m_algorithm = TensorFitter::NONE;
    std::string m_lastError;
    mutable std::shared_ptr<GrayscaleImage3DFloat> m_faImage;
    mutable FieldArray m_meanDiffusivity;
    mutable FieldArray m_radialDiffusivity;
};
