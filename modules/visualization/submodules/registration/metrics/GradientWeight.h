#pragma once

#include "modules/visualization/submodules/registration/util/RegistrationImage.h"

#include <exception>

class RegistrationConfig;

/// Optional factor of the histogram metrics: for a sample it compares the
/// floating gradient at the floating voxel with the reference gradient at the
/// mapped position. The weight c^2 min(|gR|, |gF|), c the cosine of their
/// angle, grows with the weaker gradient and with how parallel the two are.
/// Gradients are computed once per registration on the binned
/// full-resolution images and kept in single precision.
class GradientWeight
{
public:
    enum GradientType
    {
        CENTRAL_DIFFERENCES = 0,
        DERICHE = 1,
        GAUSSIAN = 2
    };

    /// Inputs and output of one gradient-component thread.
    struct ThreadParameters
    {
        int threadNumber;
        const GradientWeight* weight;
        const cimg_library::CImg<int>& image;
        const cimg_library::CImg<double>& kernelX;
        const cimg_library::CImg<double>& kernelY;
        const cimg_library::CImg<double>& kernelZ;
        cimg_library::CImg<double>& output;
        std::exception_ptr* error;
    };

    GradientWeight();

    /// sigma from gaussianSigma(); the type from gradientType() ("central
    /// differences", "deriche", "gaussian"); another text keeps the type.
    void parseConfig(const RegistrationConfig& config);
    void disable();
    bool isEnabled() const { return enabled; }
    GradientType getGradientType() const { return gradientType; }
    double getSigma() const { return sigma; }

    /// Floating then reference gradients, when enabled; nothing otherwise.
    void calculateGradients(RegistrationImage& reference, RegistrationImage& floating);
    /// The x, y and z components of the image's gradient, each of the image's size.
    cimg_library::CImgList<double> calculateGradient(const RegistrationImage& image, GradientType type) const;

    /// Taps along `axis` ('x': n x 1 x 1, 'y': 1 x n x 1, 'z': 1 x 1 x n) at
    /// d = (i - (n - 1) / 2) * spacing: exp(-d^2 / (2 sigma^2)), divided by the sum of |taps|.
    cimg_library::CImg<double> gaussian1D(double spacing, char axis, double sigma, int taps) const;
    /// The same with -d exp(-d^2 / (2 sigma^2)) / sigma^2.
    cimg_library::CImg<double> gaussianGradient1D(double spacing, char axis, double sigma, int taps) const;
    /// Convolution along the kernel's axis (x when its width exceeds 1, else y
    /// when its height does, else z), voxels outside the image counted as 0;
    /// `out` must already have the image's size.
    void convolve3dsep1d(const cimg_library::CImg<int>& image, const cimg_library::CImg<double>& kernel,
                         cimg_library::CImg<double>& out) const;
    /// x pass, truncated to integers, y pass, truncated, z pass.
    void convolve3dsep(const cimg_library::CImg<int>& image, const cimg_library::CImg<double>& kx,
                       const cimg_library::CImg<double>& ky, const cimg_library::CImg<double>& kz,
                       cimg_library::CImg<double>& out) const;
    static void* threadEntryPoint(void* parameters);

    /// The weight of a sample: floating position (xF, yF, zF) and its image
    /// (xR, yR, zR) under the transform, both in millimetres. 0 when disabled
    /// or when either gradient is shorter than 0.00001. Safe for concurrent callers.
    double calculateWeight(double xF, double yF, double zF, double xR, double yR, double zR) const;

    const cimg_library::CImgList<float>& getReferenceGradients() const { return referenceGradients; }
    const cimg_library::CImgList<float>& getFloatingGradients() const { return floatingGradients; }

private:
    cimg_library::CImgList<float> referenceGradients;
    cimg_library::CImgList<float> floatingGradients;
    double referenceSpacing[3] = {1.0, 1.0, 1.0};
    double floatingSpacing[3] = {1.0, 1.0, 1.0};
    bool enabled = true;
    double sigma = 3.0;
    GradientType gradientType = GAUSSIAN;
};
