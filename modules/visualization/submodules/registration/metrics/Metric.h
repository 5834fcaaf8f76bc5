#pragma once

#include "modules/visualization/submodules/registration/util/RegistrationImage.h"

#include <ostream>

class RegistrationConfig;
class Transform;

/// A similarity measure between the reference image and the floating image
/// seen through a transform; larger is better (the engine minimises its
/// negation). The engine calls parseConfig once, preprocessImages once on the
/// full-resolution images, calculate once per cost evaluation on the current
/// pyramid level, and fuseImages and printResult after the last level.
class Metric
{
public:
    virtual ~Metric() = default;
    virtual double calculate(const RegistrationImage& reference, const RegistrationImage& floating,
                             const Transform& transform) = 0;
    /// May replace and rescale both images (resampling, binning).
    virtual void preprocessImages(RegistrationImage& reference, RegistrationImage& floating) = 0;
    virtual void parseConfig(const RegistrationConfig& config) = 0;
    /// The metric's part of the registration report; nothing by default.
    virtual void printResult(std::ostream& stream);
    virtual void fuseImages();
    /// The metric's internal table (the joint histogram for the histogram metrics); an empty image by default.
    virtual const void* getInternalParameter();
    /// The caller will not change `reference` until it calls this again:
    /// evaluations on that image may keep what they derive from it alone
    /// (null: no image is held). Nothing by default.
    virtual void holdReference(const RegistrationImage* reference) { static_cast<void>(reference); }

protected:
    cimg_library::CImg<double> internal;
};

/// The forward matrix of a transform, read once per evaluation so that the
/// voxel loops apply it inline; the same products in the same order as
/// Transform::forwardMapper.
struct ForwardMatrix
{
    explicit ForwardMatrix(const Transform& transform);
    void map(double x, double y, double z, double& X, double& Y, double& Z) const
    {
        X = m[0][0] * x + m[0][1] * y + m[0][2] * z + m[0][3];
        Y = m[1][0] * x + m[1][1] * y + m[1][2] * z + m[1][3];
        Z = m[2][0] * x + m[2][1] * y + m[2][2] * z + m[2][3];
    }
    double m[3][4];
};

/// Maps the voxel values of an image onto bins 0 .. bins - 1:
/// trunc((v - min) / (max - min) * (bins - 1)) in single precision; a constant image becomes 0.
void binImage(RegistrationImage& image, int bins);

/// Trilinear interpolation in single precision at a continuous voxel position,
/// neighbour indices clamped to the volume.
float trilinearClamped(const cimg_library::CImg<int>& image, double x, double y, double z);
