/*
 * Weights a pair of points from two volumes by how well their intensity gradients line up.
 * parseConfig picks the derivative method and sigma, calculateGradients stores three gradient
 * components and the spacing for both volumes, and calculateWeight interpolates in them for each
 * pair. The order matters: settings changed later do not alter stored gradients, and without
 * gradients the weight is 0. The Gaussian method runs one thread per component, each convolving
 * along x, y and z in turn.
 */
#include "modules/visualization/submodules/registration/metrics/GradientWeight.h"

#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/util/Thread.h"
#include "modules/visualization/submodules/registration/util/ThreadGroup.h"

#include <cmath>
#include <memory>

using cimg_library::CImg;
using cimg_library::CImgList;

namespace
{
/// Trilinear lookup in single precision with neighbour indices clamped to the volume.
float trilinear(const CImg<float>& image, float x, float y, float z)
{
    const int w = image.width(), h = image.height(), d = image.depth();
    auto clampIndex = [](int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); };
    // floor rounds down for negative positions too, so the fractions stay from 0 to 1. At x = -0.5
    // both neighbours, -1 and 0, clamp to 0 and the border value results.
    const float xf = std::floor(x), yf = std::floor(y), zf = std::floor(z);
    const float ax = x - xf, ay = y - yf, az = z - zf;
    const int x0 = static_cast<int>(xf), y0 = static_cast<int>(yf), z0 = static_cast<int>(zf);
    const int xa = clampIndex(x0, w), xb = clampIndex(x0 + 1, w);
    const int ya = clampIndex(y0, h), yb = clampIndex(y0 + 1, h);
    const int za = clampIndex(z0, d), zb = clampIndex(z0 + 1, d);
    // Blends along x, then y, then z. At x = 2.25, neighbours of 10 and 20 give 10 + 0.25 * 10 =
    // 12.5.
    const float c00 = image(xa, ya, za) + ax * (image(xb, ya, za) - image(xa, ya, za));
    const float c10 = image(xa, yb, za) + ax * (image(xb, yb, za) - image(xa, yb, za));
    const float c01 = image(xa, ya, zb) + ax * (image(xb, ya, zb) - image(xa, ya, zb));
    const float c11 = image(xa, yb, zb) + ax * (image(xb, yb, zb) - image(xa, yb, zb));
    const float c0 = c00 + ay * (c10 - c00);
    const float c1 = c01 + ay * (c11 - c01);
    return c0 + az * (c1 - c0);
}

// Returns a zeroed kernel that is longer than 1 along the given axis alone. convolve3dsep1d reads
// its direction from that shape, and since the other sizes are 1, a linear index reaches each tap.
CImg<double> kernelImage(char axis, int taps)
{
    if (axis == 'x')
        return CImg<double>(taps, 1, 1, 1, 0.0);
    if (axis == 'y')
        return CImg<double>(1, taps, 1, 1, 0.0);
    if (axis == 'z')
        return CImg<double>(1, 1, taps, 1, 0.0);
    return CImg<double>(1, 1, 1, taps, 0.0);
}

// Derivative taps cancel to a plain sum of 0, so the absolute values are added: -1, 0, 1 becomes
// -0.5, 0, 0.5. A kernel of zeros is left as it is.
void normaliseByAbsoluteSum(CImg<double>& kernel)
{
    double sum = 0.0;
    for (const double tap : kernel)
        sum += std::fabs(tap);
    if (sum > 0.0)
        kernel /= sum;
}

// The cast cuts towards zero, so 2.7 becomes 2 and -2.7 becomes -2. Values must fit in an int.
CImg<int> truncated(const CImg<double>& image)
{
    CImg<int> result(image.width(), image.height(), image.depth(), image.spectrum());
    for (std::size_t i = 0; i < image.size(); ++i)
        result[i] = static_cast<int>(image[i]);
    return result;
}
} // namespace

// The lists start with three empty images each, which calculateWeight recognises as not yet
// computed.
GradientWeight::GradientWeight() : referenceGradients(3), floatingGradients(3) {}

// A gradient type that matches none of the three names leaves the current method in place without
// an error.
void GradientWeight::parseConfig(const RegistrationConfig& config)
{
    sigma = config.gaussianSigma();
    const std::string& type = config.gradientType();
    if (type == "central differences")
        gradientType = CENTRAL_DIFFERENCES;
    else if (type == "deriche")
        gradientType = DERICHE;
    else if (type == "gaussian")
        gradientType = GAUSSIAN;
}

// Makes calculateGradients skip its work and calculateWeight return 0; gradients already stored
// are kept but no longer read.
void GradientWeight::disable() { enabled = false; }

// Computes in double but stores floats, the type trilinear reads, at half the memory. The spacings
// are kept along with them because calculateWeight needs them to turn positions into voxel
// indices.
void GradientWeight::calculateGradients(RegistrationImage& reference, RegistrationImage& floating)
{
    if (!enabled)
        return;
    CImgList<double> floatingDouble = calculateGradient(floating, gradientType);
    floatingGradients.assign(3);
    for (int c = 0; c < 3; ++c)
        floatingGradients[c] = CImg<float>(floatingDouble[c]);
    for (int a = 0; a < 3; ++a)
        floatingSpacing[a] = floating.spacing(a);

    CImgList<double> referenceDouble = calculateGradient(reference, gradientType);
    referenceGradients.assign(3);
    for (int c = 0; c < 3; ++c)
        referenceGradients[c] = CImg<float>(referenceDouble[c]);
    for (int a = 0; a < 3; ++a)
        referenceSpacing[a] = reference.spacing(a);
}

// Returns the x, y and z components as separate images of the input's size, or three empty images
// for an empty input.
CImgList<double> GradientWeight::calculateGradient(const RegistrationImage& image, GradientType type) const
{
    CImgList<double> components(3);
    if (image.is_empty())
        return components;
    const char axes[3] = {'x', 'y', 'z'};

    if (type == DERICHE)
    {
        for (int c = 0; c < 3; ++c)
        {
            components[c] = CImg<double>(image);
            // Deriche takes its width in voxels, hence the division: sigma 2 at spacing 0.5 is 4
            // voxels. The arguments after it ask for the first derivative along one axis, with
            // border values repeated outside.
            components[c].deriche(static_cast<float>(sigma / image.spacing(c)), 1, axes[c], 1);
        }
        return components;
    }

    if (type == GAUSSIAN)
    {
        CImg<double> smoothing[3], derivative[3];
        for (int a = 0; a < 3; ++a)
        {
            smoothing[a] = gaussian1D(image.spacing(a), axes[a], sigma, 5);
            derivative[a] = gaussianGradient1D(image.spacing(a), axes[a], sigma, 5);
        }
        // The convolutions write by index and do not resize, so the outputs get their full size
        // before the threads start.
        for (int c = 0; c < 3; ++c)
            components[c].assign(image.width(), image.height(), image.depth(), 1, 0.0);
        std::exception_ptr errors[3];
        {
            ThreadGroup group;
            for (int c = 0; c < 3; ++c)
            {
                // Component c takes the derivative kernel along its own axis and smoothing kernels
                // along the other two. Each thread has its own output and error slot, so they need
                // no lock; threadEntryPoint deletes the record.
                auto* parameters = new ThreadParameters{c,
                                                        this,
                                                        image,
                                                        c == 0 ? derivative[0] : smoothing[0],
                                                        c == 1 ? derivative[1] : smoothing[1],
                                                        c == 2 ? derivative[2] : smoothing[2],
                                                        components[c],
                                                        &errors[c]};
                group.addThread(new Thread(&GradientWeight::threadEntryPoint, parameters));
            }
            // The outputs and error slots may be read only after all threads have ended.
            group.joinAll();
        }
        // An exception cannot cross a thread boundary by itself, so it is rethrown here; if
        // several threads failed, the lowest component's error is the one reported.
        for (const std::exception_ptr& error : errors)
            if (error)
                std::rethrow_exception(error);
        return components;
    }

    // Central differences; a neighbour outside the volume is the border voxel itself.
    const int w = image.width(), h = image.height(), d = image.depth();
    for (int c = 0; c < 3; ++c)
        components[c].assign(w, h, d, 1, 0.0);
    // Neighbours are two voxels apart, so the difference is divided by twice the spacing. At
    // spacing 0.5 the factor is 1, and neighbours of 100 and 140 give a slope of 40.
    const double hx = 0.5 / image.spacing(0), hy = 0.5 / image.spacing(1), hz = 0.5 / image.spacing(2);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // Along an axis just one voxel thick both neighbours are the voxel itself, so that
                // component is 0.
                const int xm = x > 0 ? x - 1 : x, xp = x + 1 < w ? x + 1 : x;
                const int ym = y > 0 ? y - 1 : y, yp = y + 1 < h ? y + 1 : y;
                const int zm = z > 0 ? z - 1 : z, zp = z + 1 < d ? z + 1 : z;
                components[0](x, y, z) = (image(xp, y, z) - image(xm, y, z)) * hx;
                components[1](x, y, z) = (image(x, yp, z) - image(x, ym, z)) * hy;
                components[2](x, y, z) = (image(x, y, zp) - image(x, y, zm)) * hz;
            }
    return components;
}

// Samples a Gaussian at voxel offsets in the units of spacing; the constant factor is left out
// because normalising cancels it. Spacing 1 and width 1 with 5 taps give about 0.054, 0.244,
// 0.403, 0.244, 0.054. A width of 0 would make the centre tap 0 / 0.
CImg<double> GradientWeight::gaussian1D(double spacing, char axis, double width, int taps) const
{
    CImg<double> kernel = kernelImage(axis, taps);
    for (int i = 0; i < taps; ++i)
    {
        const double d = (i - (taps - 1) / 2.0) * spacing;
        kernel[static_cast<std::size_t>(i)] = std::exp(-d * d / (2.0 * width * width));
    }
    normaliseByAbsoluteSum(kernel);
    return kernel;
}

// Taps left of the centre are positive and those right of it negative; the convolution reverses
// the kernel, so rising intensity gives a positive result. Normalising fixes the absolute sum, not
// the slope: with spacing 1, width 1 and 5 taps, a ramp of 10 per voxel yields about 13.1.
CImg<double> GradientWeight::gaussianGradient1D(double spacing, char axis, double width, int taps) const
{
    CImg<double> kernel = kernelImage(axis, taps);
    for (int i = 0; i < taps; ++i)
    {
        const double d = (i - (taps - 1) / 2.0) * spacing;
        kernel[static_cast<std::size_t>(i)] = -d * std::exp(-d * d / (2.0 * width * width)) / (width * width);
    }
    normaliseByAbsoluteSum(kernel);
    return kernel;
}

// Convolves along the one axis where the kernel is longer than 1, falling back to z. The output
// must already have the image's size.
void GradientWeight::convolve3dsep1d(const CImg<int>& image, const CImg<double>& kernel, CImg<double>& out) const
{
    const int w = image.width(), h = image.height(), d = image.depth();
    int axis = 2;
    int taps = kernel.depth();
    if (kernel.width() > 1)
    {
        axis = 0;
        taps = kernel.width();
    }
    else if (kernel.height() > 1)
    {
        axis = 1;
        taps = kernel.height();
    }
    const int half = taps / 2;
    const int extent[3] = {w, h, d};
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                int position[3] = {x, y, z};
                const int centre = position[axis];
                double sum = 0.0;
                for (int s = 0; s < taps; ++s)
                {
                    // The minus sign reverses the kernel. With 5 taps at index 0 the voxels
                    // visited are 2, 1, 0, -1 and -2; the last two are skipped and count as 0, and
                    // the remaining taps are not rescaled.
                    const int at = centre - (s - half);
                    if (at < 0 || at >= extent[axis])
                        continue;
                    position[axis] = at;
                    sum += kernel[static_cast<std::size_t>(s)] * image(position[0], position[1], position[2]);
                }
                out(x, y, z) = sum;
            }
}

// Three one-dimensional passes stand in for a full 3D kernel, 15 taps per voxel instead of 125 at
// 5 taps each. Passes take int input, so the results after x and after y lose their fractions:
// 12.9 goes on as 12. out holds the x pass first and the final result last.
void GradientWeight::convolve3dsep(const CImg<int>& image, const CImg<double>& kx, const CImg<double>& ky,
                                   const CImg<double>& kz, CImg<double>& out) const
{
    convolve3dsep1d(image, kx, out);
    CImg<double> temporary(image.width(), image.height(), image.depth(), 1, 0.0);
    convolve3dsep1d(truncated(out), ky, temporary);
    convolve3dsep1d(truncated(temporary), kz, out);
}

void* GradientWeight::threadEntryPoint(void* argument)
{
    // The record was made for this thread alone: it goes when the routine returns.
    const std::unique_ptr<ThreadParameters> parameters(static_cast<ThreadParameters*>(argument));
    // An exception leaving a thread's routine would end the program, so any is stored in the slot
    // that calculateGradient checks after joining.
    try
    {
        parameters->weight->convolve3dsep(parameters->image, parameters->kernelX, parameters->kernelY,
                                          parameters->kernelZ, parameters->output);
    }
    catch (...)
    {
        *parameters->error = std::current_exception();
    }
    return nullptr;
}

double GradientWeight::calculateWeight(double xF, double yF, double zF, double xR, double yR, double zR) const
{
    if (!enabled || referenceGradients.size() < 3 || floatingGradients.size() < 3 ||
        referenceGradients[0].is_empty() || floatingGradients[0].is_empty())
        return 0.0;
    // Dividing by the spacing turns a position into a fractional voxel index: 12.5 at spacing 0.5
    // is voxel 25. Positions are thus measured from the centre of voxel 0, with no origin
    // subtracted.
    const float rx = static_cast<float>(xR / referenceSpacing[0]);
    const float ry = static_cast<float>(yR / referenceSpacing[1]);
    const float rz = static_cast<float>(zR / referenceSpacing[2]);
    const float fx = static_cast<float>(xF / floatingSpacing[0]);
    const float fy = static_cast<float>(yF / floatingSpacing[1]);
    const float fz = static_cast<float>(zF / floatingSpacing[2]);
    const double gR[3] = {trilinear(referenceGradients[0], rx, ry, rz), trilinear(referenceGradients[1], rx, ry, rz),
                          trilinear(referenceGradients[2], rx, ry, rz)};
    const double gF[3] = {trilinear(floatingGradients[0], fx, fy, fz), trilinear(floatingGradients[1], fx, fy, fz),
                          trilinear(floatingGradients[2], fx, fy, fz)};
    const double lengthR = std::sqrt(gR[0] * gR[0] + gR[1] * gR[1] + gR[2] * gR[2]);
    const double lengthF = std::sqrt(gF[0] * gF[0] + gF[1] * gF[1] + gF[2] * gF[2]);
    // In flat regions the gradient has no usable direction, and the division below would be by
    // nearly zero.
    if (lengthR < 0.00001 || lengthF < 0.00001)
        return 0.0;
    // c is the cosine between the gradients. Squaring counts opposite directions like equal ones,
    // so inverted contrast is not penalised, and the shorter length limits the weight: at 60
    // degrees with lengths 8 and 3 it is 0.25 * 3 = 0.75.
    const double c = (gR[0] * gF[0] + gR[1] * gF[1] + gR[2] * gF[2]) / (lengthR * lengthF);
    return c * c * (lengthR < lengthF ? lengthR : lengthF);
}
