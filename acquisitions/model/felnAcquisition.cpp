#include "acquisitions/model/felnAcquisition.h"

#include <iostream>
#include <limits>

felnAcquisition::felnAcquisition()
    : felnAcquisitionAbstract("felnAcquisition"),
      m_rawUmin(std::numeric_limits<int32_t>::max()),
      m_rawUmax(std::numeric_limits<int32_t>::min())
{
}

felnAcquisition::~felnAcquisition()
{
    if (m_ownsImageBuffer)
        delete[] m_imageBuffer;
}

uint16_t felnAcquisition::getDimensions(uint16_t i) const
{
    if (i > 2) {
        std::cerr << "felnAcquisition::getDimensions -> Index out of range! Value = " << i << std::endl;
        return 0;
    }
    return m_dimensions[i];
}

void felnAcquisition::setDimensions(uint16_t i, uint16_t n)
{
    if (i > 2) {
        std::cerr << "felnAcquisition::setDimensions -> Index out of range! Value = " << i << std::endl;
        return;
    }
    m_dimensions[i] = n;
}

double felnAcquisition::getPixelSpacing(uint16_t i) const
{
    if (i > 2) {
        std::cerr << "felnAcquisition::getPixelSpacing -> Index out of range! Value = " << i << std::endl;
        return 0.0;
    }
    return m_pixelSpacing[i];
}

void felnAcquisition::setPixelSpacing(uint16_t i, double millimetres)
{
    if (i > 2) {
        std::cerr << "felnAcquisition::setPixelSpacing -> Index out of range! Value = " << i << std::endl;
        return;
    }
    m_pixelSpacing[i] = millimetres;
}

double felnAcquisition::getOrigin(uint16_t i) const
{
    if (i > 2) {
        std::cerr << "felnAcquisition::getOrigin -> Index out of range! Value = " << i << std::endl;
        return 0.0;
    }
    return m_origin[i];
}

void felnAcquisition::setOrigin(uint16_t i, double millimetres)
{
    if (i > 2) {
        std::cerr << "felnAcquisition::setOrigin -> Index out of range! Value = " << i << std::endl;
        return;
    }
    m_origin[i] = millimetres;
}

double felnAcquisition::getDirCos(uint16_t row, uint16_t column) const
{
    if (row > 2 || column > 2) {
        std::cerr << "felnAcquisition::getDirCos -> Index out of range! Value = [" << row << "][" << column << "]"
                  << std::endl;
        return 0.0;
    }
    return m_dirCos[row][column];
}

void felnAcquisition::setDirCos(uint16_t row, uint16_t column, double value)
{
    if (row > 2 || column > 2) {
        std::cerr << "felnAcquisition::setDirCos -> Index out of range! Value = [" << row << "][" << column << "]"
                  << std::endl;
        return;
    }
    m_dirCos[row][column] = value;
}

void felnAcquisition::setVOILUTWindowCenter(const std::vector<int32_t>& centres)
{
    m_windowCenters.insert(m_windowCenters.end(), centres.begin(), centres.end());
}

void felnAcquisition::setVOILUTWindowWidth(const std::vector<int32_t>& widths)
{
    m_windowWidths.insert(m_windowWidths.end(), widths.begin(), widths.end());
}

void felnAcquisition::setImageBuffer(unsigned char* buffer)
{
    m_imageBuffer = buffer;
    m_ownsImageBuffer = true;
}

void felnAcquisition::setBorrowedImageBuffer(unsigned char* buffer)
{
    m_imageBuffer = buffer;
    m_ownsImageBuffer = false;
}

void felnAcquisition::setSharedImageBuffer(std::shared_ptr<unsigned char> storage)
{
    m_imageBuffer = storage.get();
    m_ownsImageBuffer = false;
    m_imageStorage = std::move(storage);
}

int32_t felnAcquisition::getUmin() const
{
    return m_rawUmin < 0 ? 0 : m_rawUmin;
}

int32_t felnAcquisition::getUmax() const
{
    // In 64 bits: a raw range wider than int32 (never produced by a loader)
    // must not overflow on the way; it saturates.
    if (m_rawUmin < 0) {
        const int64_t span = int64_t(m_rawUmax) - int64_t(m_rawUmin);
        return span > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(span);
    }
    return m_rawUmax;
}

void felnAcquisition::printAttributes() const
{
    std::cout << "************************* felnAcquisition Attributes *************************\n";
    felnAcquisitionAbstract::printAttributes();
    std::cout << "Dimensions: (" << m_dimensions[0] << "," << m_dimensions[1] << "," << m_dimensions[2] << ")\n";
    std::cout << "Origin: (" << m_origin[0] << "," << m_origin[1] << "," << m_origin[2] << ")\n";
    std::cout << "Spacing: (" << m_pixelSpacing[0] << "," << m_pixelSpacing[1] << "," << m_pixelSpacing[2] << ")\n";
    std::cout << "Pixel Representation: " << m_pixelRepresentation << '\n';
    std::cout << "Samples per pixel: " << m_samplesPerPixel << '\n';
    std::cout << "Bits Allocated: " << m_bitsAllocated << '\n';
    std::cout << "Bits Stored: " << m_bitsStored << '\n';
    std::cout << "High Bit: " << m_highBit << '\n';
    const char* labels[3] = {"X: (", "Y: (", "Z: ("};
    for (int r = 0; r < 3; ++r)
        std::cout << labels[r] << m_dirCos[r][0] << "," << m_dirCos[r][1] << "," << m_dirCos[r][2] << ")\n";
    std::cout << "Rescale Slope: " << m_rescaleSlope << '\n';
    std::cout << "Rescale Intercept: " << m_rescaleIntercept << '\n';
    std::cout << "umin : " << m_rawUmin << "; umax : " << m_rawUmax << '\n';
    std::cout << std::string(78, '*') << std::endl;
}
