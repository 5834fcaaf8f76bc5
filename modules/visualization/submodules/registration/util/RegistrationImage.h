#pragma once

// CImg is configured for the whole engine by the build (no display, quiet).
#include <CImg.h>

/// A volume of the registration engine: 32-bit integer voxels (x fastest,
/// then y, then z, one channel) with the voxel spacing along x, y and z in
/// millimetres. The spacing is not part of the image library's type, so
/// assigning a plain CImg keeps the spacing this image already had: every
/// engine step that makes an image sets the spacing itself.
class RegistrationImage : public cimg_library::CImg<int>
{
public:
    RegistrationImage() = default;
    RegistrationImage(unsigned int width, unsigned int height, unsigned int depth, int value)
        : cimg_library::CImg<int>(width, height, depth, 1, value)
    {
    }
    explicit RegistrationImage(const cimg_library::CImg<int>& image) : cimg_library::CImg<int>(image) {}

    RegistrationImage& operator=(const cimg_library::CImg<int>& image)
    {
        cimg_library::CImg<int>::operator=(image);
        return *this;
    }

    void setSpacing(double x, double y, double z)
    {
        m_Spacing[0] = x;
        m_Spacing[1] = y;
        m_Spacing[2] = z;
    }
    /// Spacing along axis 0 (x), 1 (y) or 2 (z), millimetres.
    double spacing(int axis) const { return m_Spacing[axis]; }
    const double* spacing() const { return m_Spacing; }

private:
    double m_Spacing[3] = {1.0, 1.0, 1.0};
};
