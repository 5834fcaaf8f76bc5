/*
 * Stores window/level numbers and derives the drag step from the acquisition range. The range has
 * to be set before estimateStepSize, which reads it; a later change of range leaves the steps as
 * they were.
 */
#include "modules/visualization/submodules/volume_renderer/transfer_function/ModelTransferFunction.h"

#include <algorithm>

ModelTransferFunctionEvent ModelTransferFunction::setWindowingDelta(int dx, int dy)
{
    // Pixel differences are integers well below 2^24, so float storage is exact.
    m_WindowingDelta[0] = static_cast<float>(dx);
    m_WindowingDelta[1] = static_cast<float>(dy);
    return ModelTransferFunctionEvent::WINDOWING_DELTA;
}

void ModelTransferFunction::getWindowingDelta(int& dx, int& dy) const
{
    dx = static_cast<int>(m_WindowingDelta[0]);
    dy = static_cast<int>(m_WindowingDelta[1]);
}

void ModelTransferFunction::setAcquisitionMinMax(int minimum, int maximum)
{
    m_AcquisitionMinimum = minimum;
    m_AcquisitionMaximum = maximum;
}

void ModelTransferFunction::getAcquisitionMinMax(int& minimum, int& maximum) const
{
    minimum = m_AcquisitionMinimum;
    maximum = m_AcquisitionMaximum;
}

// A range of 4095 on a 512 x 400 view gives 4095 / 400 = 10 intensity units per pixel; on a 1000 x
// 1000 view the quotient 4 is raised to 5. A maximum below the minimum gives a quotient of 0 or
// less and so also the smallest step.
void ModelTransferFunction::estimateStepSize(int viewWidth, int viewHeight)
{
    // A view without area gives no pixel scale: keep the smallest step rather
    // than divide by zero.
    const int side = std::min(viewWidth, viewHeight);
    int step = MINIMUM_STEP;
    if (side > 0)
    {
        // In 64 bits: a full 32-bit range would overflow the subtraction.
        const long long range = static_cast<long long>(m_AcquisitionMaximum) - m_AcquisitionMinimum;
        const long long perPixel = range / side;
        // The cap keeps the cast in range: a full 32-bit range over one pixel is 4294967295.
        if (perPixel > MINIMUM_STEP - 1)
            step = static_cast<int>(std::min<long long>(perPixel, 2147483647LL));
    }
    m_WindowingSteps[0] = step;
    m_WindowingSteps[1] = step;
}

void ModelTransferFunction::getWindowingSteps(int& centreStep, int& widthStep) const
{
    centreStep = m_WindowingSteps[0];
    widthStep = m_WindowingSteps[1];
}

// The half width is truncated: 100 and 301 give width 201 and centre 200.
void ModelTransferFunction::initiateWindowingFunction(int low, int high)
{
    m_WindowWidth = high - low;
    m_WindowCentre = low + (high - low) / 2;
}

void ModelTransferFunction::updateWindowingFunction(int centre, int width)
{
    m_WindowCentre = centre;
    m_WindowWidth = width;
}

void ModelTransferFunction::getWindowingFunction(int& centre, int& width) const
{
    centre = m_WindowCentre;
    width = m_WindowWidth;
}

ModelTransferFunctionEvent ModelTransferFunction::setEqualizated(bool equalized)
{
    m_Equalized = equalized;
    return ModelTransferFunctionEvent::EQUALIZATION;
}
