/*
 * Guards access to the voxel grid: each indexed getter or setter tests its indices before touching
 * m_geometry, and a failed test goes to indexMessage, which writes the diagnostic. Single-axis
 * accessors share axisInRange, while the direction matrix accessors test row and column
 * themselves. The setters change just the one element named and adjust nothing that depends on it.
 * The window lists accumulate across calls, and printDescription writes out the current state.
 */
#include "acquisitions/model/felnImageDescription.h"
#include "utilities/Diagnostics.h"


felnImageDescription::felnImageDescription(const std::string& className) : felnAcquisitionAbstract(className) {}

felnImageDescription::~felnImageDescription() = default;

// The prefix is the name the concrete class passed to the constructor, so these shared accessors
// report under that class.
void felnImageDescription::indexMessage(const char* operation, unsigned value) const
{
    feln::console::err(getAcquisitionClassName() + "::" + operation, feln::arrow::kShort,
                       "Index out of range! Value = " + std::to_string(value));
}

// Both indices are shown even when one of them is valid: row 1, column 3 ends in "[1][3]".
void felnImageDescription::indexMessage(const char* operation, unsigned row, unsigned column) const
{
    feln::console::err(getAcquisitionClassName() + "::" + operation, feln::arrow::kShort,
                       "Index out of range! Value = [" + std::to_string(row) + "][" + std::to_string(column) + "]");
}

uint16_t felnImageDescription::getDimensions(uint16_t i) const
{
    return axisInRange("getDimensions", i) ? m_geometry.dimensions[i] : 0;
}

// Changes the grid only. The voxel buffer length is a separate value, so whoever resizes an axis
// has to update it as well.
void felnImageDescription::setDimensions(uint16_t i, uint16_t n)
{
    if (axisInRange("setDimensions", i))
        m_geometry.dimensions[i] = n;
}

// A bad axis gives 0.0, so check the index before dividing by the result.
double felnImageDescription::getPixelSpacing(uint16_t i) const
{
    return axisInRange("getPixelSpacing", i) ? m_geometry.spacing[i] : 0.0;
}

void felnImageDescription::setPixelSpacing(uint16_t i, double millimetres)
{
    if (axisInRange("setPixelSpacing", i))
        m_geometry.spacing[i] = millimetres;
}

double felnImageDescription::getOrigin(uint16_t i) const
{
    return axisInRange("getOrigin", i) ? m_geometry.origin[i] : 0.0;
}

void felnImageDescription::setOrigin(uint16_t i, double millimetres)
{
    if (axisInRange("setOrigin", i))
        m_geometry.origin[i] = millimetres;
}

bool felnImageDescription::axisInRange(const char* operation, uint16_t i) const
{
    // One upper bound is enough because i is unsigned: a caller's -1 arrives as 65535 and is
    // refused.
    if (i <= 2)
        return true;
    indexMessage(operation, i);
    return false;
}

double felnImageDescription::getDirCos(uint16_t row, uint16_t column) const
{
    if (row > 2 || column > 2) {
        indexMessage("getDirCos", row, column);
        return 0.0;
    }
    // The row is the grid axis and the column the patient axis: row 0 holds the direction in which
    // x indices advance.
    return m_geometry.direction[row][column];
}

// Writes one cosine without normalising, so the matrix is consistent only once all nine elements
// have been set.
void felnImageDescription::setDirCos(uint16_t row, uint16_t column, double value)
{
    if (row > 2 || column > 2) {
        indexMessage("setDirCos", row, column);
        return;
    }
    m_geometry.direction[row][column] = value;
}

void felnImageDescription::setVOILUTWindowCenter(const std::vector<int32_t>& centres)
{
    // Successive calls add up: {40} and then {80} leave {40, 80}. Call clearVOILUTWindowCenter
    // first to replace the list.
    m_windowCenters.insert(m_windowCenters.end(), centres.begin(), centres.end());
}

void felnImageDescription::setVOILUTWindowWidth(const std::vector<int32_t>& widths)
{
    // Grows independently of the centres; their lengths are not compared.
    m_windowWidths.insert(m_windowWidths.end(), widths.begin(), widths.end());
}

void felnImageDescription::printDescription(bool withPixelRepresentation) const
{
    const felnVolumeGeometry& g = m_geometry;
    feln::console::outLine(feln::console::joined("Origin: (", g.origin[0], ",", g.origin[1], ",", g.origin[2], ")"));
    feln::console::outLine(
        feln::console::joined("Spacing: (", g.spacing[0], ",", g.spacing[1], ",", g.spacing[2], ")"));
    if (withPixelRepresentation)
        feln::console::outLine(feln::console::joined("Pixel Representation: ", m_pixelRepresentation));
    feln::console::outLine(feln::console::joined("Samples per pixel: ", m_samplesPerPixel));
    feln::console::outLine(feln::console::joined("Bits Allocated: ", m_bitsAllocated));
    feln::console::outLine(feln::console::joined("Bits Stored: ", m_bitsStored));
    feln::console::outLine(feln::console::joined("High Bit: ", m_highBit));
    // Each label belongs to the matrix row of the same index, so "X: (" introduces the direction
    // of grid axis 0.
    const char* labels[3] = {"X: (", "Y: (", "Z: ("};
    for (std::size_t r = 0; r < 3; ++r)
        feln::console::outLine(
            feln::console::joined(labels[r], g.direction[r][0], ",", g.direction[r][1], ",", g.direction[r][2], ")"));
    feln::console::outLine(feln::console::joined("Rescale Slope: ", m_rescaleSlope));
    feln::console::outLine(feln::console::joined("Rescale Intercept: ", m_rescaleIntercept));
    // Before any range is recorded this shows umin 2147483647 and umax -2147483648, the empty
    // markers.
    feln::console::outLine(feln::console::joined("umin : ", m_rawUmin, "; umax : ", m_rawUmax));
}
