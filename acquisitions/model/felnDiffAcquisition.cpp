#include "acquisitions/model/felnDiffAcquisition.h"

#include "acquisitions/model/felnAcquisition.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>

namespace {

constexpr int32_t kEmptyMinimum = std::numeric_limits<int32_t>::max();
constexpr int32_t kEmptyMaximum = std::numeric_limits<int32_t>::min();

void indexMessage(const char* operation, unsigned value)
{
    std::cerr << "felnDiffAcquisition::" << operation << " -> Index out of range! Value = " << value << std::endl;
}

void directionMessage(const char* operation, unsigned row, unsigned column)
{
    std::cerr << "felnDiffAcquisition::" << operation << " -> Index out of range! Value = [" << row << "][" << column
              << "]" << std::endl;
}

} // namespace

felnDiffAcquisition::felnDiffAcquisition() : felnAcquisitionAbstract("felnDiffAcquisition") {}

felnDiffAcquisition::~felnDiffAcquisition()
{
    releaseVolumes();
}

void felnDiffAcquisition::releaseVolumes()
{
    for (uint16_t v = 0; v < m_volumeCapacity; ++v)
        if (m_volumes[v].ownsBuffer)
            delete[] m_volumes[v].buffer;
    m_volumes.reset();
    m_volumeCapacity = 0;
}

bool felnDiffAcquisition::checkVolume(uint16_t i, const char* operation) const
{
    if (!m_volumes) {
        // The one message of the set written without a blank before the arrow.
        const char* arrow = std::strcmp(operation, "setUmax") == 0 ? "-> " : " -> ";
        std::cerr << "felnDiffAcquisition::" << operation << arrow << "Diffusion volumes buffer not allocated!"
                  << std::endl;
        return false;
    }
    if (i >= m_dimensions[3]) {
        indexMessage(operation, i);
        return false;
    }
    return true;
}

uint16_t felnDiffAcquisition::getDimensions(uint16_t i) const
{
    if (i > 3) {
        indexMessage("getDimensions", i);
        return 0;
    }
    return m_dimensions[i];
}

void felnDiffAcquisition::setDimensions(uint16_t i, uint16_t n)
{
    if (i > 3) {
        indexMessage("setDimensions", i);
        return;
    }
    if (i == 3 && n > 0) {
        releaseVolumes();
        m_volumes.reset(new felnDiffVolume[n]);
        m_volumeCapacity = n;
    }
    m_dimensions[i] = n;
}

double felnDiffAcquisition::getPixelSpacing(uint16_t i) const
{
    if (i > 2) {
        indexMessage("getPixelSpacing", i);
        return 0.0;
    }
    return m_pixelSpacing[i];
}

void felnDiffAcquisition::setPixelSpacing(uint16_t i, double millimetres)
{
    if (i > 2) {
        indexMessage("setPixelSpacing", i);
        return;
    }
    m_pixelSpacing[i] = millimetres;
}

double felnDiffAcquisition::getOrigin(uint16_t i) const
{
    if (i > 2) {
        indexMessage("getOrigin", i);
        return 0.0;
    }
    return m_origin[i];
}

void felnDiffAcquisition::setOrigin(uint16_t i, double millimetres)
{
    if (i > 2) {
        indexMessage("setOrigin", i);
        return;
    }
    m_origin[i] = millimetres;
}

double felnDiffAcquisition::getDirCos(uint16_t row, uint16_t column) const
{
    if (row > 2 || column > 2) {
        directionMessage("getDirCos", row, column);
        return 0.0;
    }
    return m_dirCos[row][column];
}

void felnDiffAcquisition::setDirCos(uint16_t row, uint16_t column, double value)
{
    if (row > 2 || column > 2) {
        directionMessage("setDirCos", row, column);
        return;
    }
    m_dirCos[row][column] = value;
}

unsigned char* felnDiffAcquisition::getImageBuffer(uint16_t i)
{
    return checkVolume(i, "getImageBuffer") ? m_volumes[i].buffer : nullptr;
}

const unsigned char* felnDiffAcquisition::getImageBuffer(uint16_t i) const
{
    return checkVolume(i, "getImageBuffer") ? m_volumes[i].buffer : nullptr;
}

void felnDiffAcquisition::setImageBuffer(uint16_t i, unsigned char* buffer)
{
    if (checkVolume(i, "setImageBuffer")) {
        m_volumes[i].buffer = buffer;
        m_volumes[i].ownsBuffer = true;
    }
}

void felnDiffAcquisition::setStorageImageBuffer(uint16_t i, unsigned char* buffer)
{
    if (checkVolume(i, "setImageBuffer")) {
        m_volumes[i].buffer = buffer;
        m_volumes[i].ownsBuffer = false;
    }
}

int32_t felnDiffAcquisition::getUmin(uint16_t i) const
{
    return checkVolume(i, "getUmin") ? m_volumes[i].umin : 0;
}

void felnDiffAcquisition::setUmin(uint16_t i, int32_t value)
{
    if (checkVolume(i, "setUmin"))
        m_volumes[i].umin = value;
}

int32_t felnDiffAcquisition::getUmax(uint16_t i) const
{
    return checkVolume(i, "getUmax") ? m_volumes[i].umax : 0;
}

void felnDiffAcquisition::setUmax(uint16_t i, int32_t value)
{
    if (checkVolume(i, "setUmax"))
        m_volumes[i].umax = value;
}

bool felnDiffAcquisition::isDWI(uint16_t i) const
{
    return checkVolume(i, "isDWI") ? m_volumes[i].isDWI : false;
}

void felnDiffAcquisition::setIsDWI(uint16_t i, bool flag)
{
    if (checkVolume(i, "setIsDWI"))
        m_volumes[i].isDWI = flag;
}

bool felnDiffAcquisition::isB0(uint16_t i) const
{
    return checkVolume(i, "isB0") ? m_volumes[i].isB0 : false;
}

void felnDiffAcquisition::setIsB0(uint16_t i, bool flag)
{
    if (checkVolume(i, "setIsB0"))
        m_volumes[i].isB0 = flag;
}

void felnDiffAcquisition::setGradientOrientation(uint16_t i, float x, float y, float z)
{
    if (i >= m_dimensions[3]) {
        indexMessage("setGradientOrientation", i);
        return;
    }
    if (!m_volumes) {
        std::cerr << "felnDiffAcquisition::setGradientOrientation -> Diffusion volumes buffer not allocated!"
                  << std::endl;
        return;
    }
    m_volumes[i].gradientX = x;
    m_volumes[i].gradientY = y;
    m_volumes[i].gradientZ = z;
}

void felnDiffAcquisition::getGradientOrientation(uint32_t i, float& x, float& y, float& z) const
{
    if (i >= m_dimensions[3] || !m_volumes) {
        indexMessage("getGradientOrientation", i);
        x = y = z = 0.0f;
        return;
    }
    x = m_volumes[i].gradientX;
    y = m_volumes[i].gradientY;
    z = m_volumes[i].gradientZ;
}

float felnDiffAcquisition::getBValue(uint16_t i) const
{
    if (i >= m_dimensions[3] || !m_volumes) {
        indexMessage("getBValue", i);
        return 0.0f;
    }
    return float(m_volumes[i].bValue);
}

void felnDiffAcquisition::setBValue(uint16_t i, float value)
{
    if (i >= m_dimensions[3] || !m_volumes) {
        indexMessage("setBValue", i);
        return;
    }
    // Truncation toward zero; saturate instead of the undefined conversion of
    // out-of-range or NaN floats.
    int32_t b = 0;
    if (value >= 2147483647.0f)
        b = std::numeric_limits<int32_t>::max();
    else if (value <= -2147483648.0f)
        b = std::numeric_limits<int32_t>::min();
    else if (value == value)
        b = int32_t(value);
    m_volumes[i].bValue = b;
}

void felnDiffAcquisition::setVOILUTWindowCenter(const std::vector<int32_t>& centres)
{
    m_windowCenters.insert(m_windowCenters.end(), centres.begin(), centres.end());
}

void felnDiffAcquisition::setVOILUTWindowWidth(const std::vector<int32_t>& widths)
{
    m_windowWidths.insert(m_windowWidths.end(), widths.begin(), widths.end());
}

void felnDiffAcquisition::removeVolume(uint16_t i)
{
    if (!m_volumes) {
        std::cerr << "felnDiffAcquisition::removeVolume -> Diffusion volumes not allocated!" << std::endl;
        return;
    }
    const uint16_t n = m_dimensions[3];
    if (i >= n) {
        std::cerr << "felnDiffAcquisition::removeVolume -> Volume index " << i << "is out of range!" << std::endl;
        return;
    }
    const felnDiffVolume removed = m_volumes[i];
    if (removed.ownsBuffer)
        delete[] m_volumes[i].buffer;
    if (i < n - 1) {
        m_volumes[i] = m_volumes[n - 1];
        m_volumes[n - 1].buffer = nullptr;
    } else {
        m_volumes[i].buffer = nullptr;
    }
    m_dimensions[3] = uint16_t(n - 1);

    if (removed.isB0 && m_numB0Volumes > 0)
        --m_numB0Volumes;
    if (removed.isDWI && m_numGradientVolumes > 0)
        --m_numGradientVolumes;

    // The overall range becomes that of the volumes left. A volume whose own
    // range was never recorded is measured from its voxels.
    int32_t overallMin = kEmptyMinimum;
    int32_t overallMax = kEmptyMaximum;
    const uint32_t voxels = m_imageBufferLength / 2;
    for (uint16_t v = 0; v < m_dimensions[3]; ++v) {
        felnDiffVolume& volume = m_volumes[v];
        if (volume.umin > volume.umax && volume.buffer && voxels > 0) {
            const uint16_t* data = reinterpret_cast<const uint16_t*>(volume.buffer);
            const auto range = std::minmax_element(data, data + voxels);
            volume.umin = *range.first;
            volume.umax = *range.second;
        }
        if (volume.umin <= volume.umax) {
            overallMin = std::min(overallMin, volume.umin);
            overallMax = std::max(overallMax, volume.umax);
        }
    }
    m_umin = overallMin;
    m_umax = overallMax;
}

void felnDiffAcquisition::findMinMaxValues()
{
    if (!m_volumes)
        return;
    const size_t voxels = size_t(m_dimensions[0]) * m_dimensions[1] * m_dimensions[2];
    for (uint16_t v = 0; v < m_dimensions[3]; ++v) {
        felnDiffVolume& volume = m_volumes[v];
        if (!volume.buffer || voxels == 0)
            continue;
        const uint16_t* data = reinterpret_cast<const uint16_t*>(volume.buffer);
        const auto range = std::minmax_element(data, data + voxels);
        const int32_t lowest = *range.first;
        const int32_t highest = *range.second;
        volume.umin = std::min(volume.umin, lowest);
        volume.umax = std::max(volume.umax, highest);
        m_umin = std::min(m_umin, lowest);
        m_umax = std::max(m_umax, highest);
    }
}

float* felnDiffAcquisition::getBValues() const
{
    const int n = getNumDiffusionMeasures();
    float* values = new float[size_t(n)];
    for (int k = 0; k < n; ++k)
        values[k] = getBValue(uint16_t(k));
    return values;
}

float* felnDiffAcquisition::getGradientOrientations() const
{
    const int n = getNumDiffusionMeasures();
    float* directions = new float[size_t(n) * 3];
    for (int k = 0; k < n; ++k)
        getGradientOrientation(uint32_t(k), directions[3 * k], directions[3 * k + 1], directions[3 * k + 2]);
    return directions;
}

felnAcquisition* felnDiffAcquisition::getSingleAcquisition(uint16_t i) const
{
    felnAcquisition* single = new felnAcquisition();
    single->m_path = m_path;
    single->m_modality = m_modality;
    single->setInstitutionName(getInstitutionName());
    single->setManufacturesModel(getManufacturesModel());
    single->setSeriesDescription(getSeriesDescription());
    single->setPatientID(getPatientID());
    single->setPatientBirthDate(getPatientBirthDate());
    single->setStudyDescription(getStudyDescription());
    single->m_type = MRI_T1_T2_ACQUISITION;
    single->m_id = m_id;
    for (uint16_t a = 0; a < 3; ++a) {
        single->setDimensions(a, m_dimensions[a]);
        single->setOrigin(a, m_origin[a]);
        single->setPixelSpacing(a, m_pixelSpacing[a]);
        for (uint16_t c = 0; c < 3; ++c)
            single->setDirCos(a, c, m_dirCos[a][c]);
    }
    single->setBitsAllocated(m_bitsAllocated);
    single->setBitsStored(m_bitsStored);
    single->setHighBit(m_highBit);
    single->setImageBufferLength(m_imageBufferLength);
    single->setBorrowedImageBuffer(const_cast<unsigned char*>(getImageBuffer(i)));
    single->setRawUmin(getUmin(i));
    single->setRawUmax(getUmax(i));
    return single;
}

void felnDiffAcquisition::printAttributes() const
{
    std::cout << "*********************** felnDiffAcquisition Attributes ***********************\n";
    felnAcquisitionAbstract::printAttributes();
    std::cout << "Dimensions: (" << m_dimensions[0] << "," << m_dimensions[1] << "," << m_dimensions[2] << ","
              << m_dimensions[3] << ")\n";
    std::cout << "Origin: (" << m_origin[0] << "," << m_origin[1] << "," << m_origin[2] << ")\n";
    std::cout << "Spacing: (" << m_pixelSpacing[0] << "," << m_pixelSpacing[1] << "," << m_pixelSpacing[2] << ")\n";
    std::cout << "Samples per pixel: " << m_samplesPerPixel << '\n';
    std::cout << "Bits Allocated: " << m_bitsAllocated << '\n';
    std::cout << "Bits Stored: " << m_bitsStored << '\n';
    std::cout << "High Bit: " << m_highBit << '\n';
    const char* labels[3] = {"X: (", "Y: (", "Z: ("};
    for (int r = 0; r < 3; ++r)
        std::cout << labels[r] << m_dirCos[r][0] << "," << m_dirCos[r][1] << "," << m_dirCos[r][2] << ")\n";
    std::cout << "Rescale Slope: " << m_rescaleSlope << '\n';
    std::cout << "Rescale Intercept: " << m_rescaleIntercept << '\n';
    std::cout << "umin : " << m_umin << "; umax : " << m_umax << '\n';
    std::cout << std::string(78, '*') << std::endl;
}
