#pragma once

#include "shell/core/ModelSubject.h"

#include <string>

enum class ModelTransferFunctionEvent
{
    WINDOWING_DELTA = 0, ///< one drag step of window/level
    FILE_LOADED = 1,     ///< returned by no setter
    FILE_SAVED = 2,      ///< returned by no setter
    EQUALIZATION = 3     ///< histogram equalisation switched
};

/// Window/level (windowing) state of one visualization module, the
/// histogram-equalisation flag and the path of the last transfer-function
/// file loaded. It stores numbers only: the gradient editor turns a window
/// (centre, width) into the curves. Centre, width and the acquisition range
/// are in stored intensity units; deltas in view pixels. Setters return the
/// event to notify (or nothing) and never notify. GUI thread only.
class ModelTransferFunction : public ModelSubject<ModelTransferFunction, ModelTransferFunctionEvent>
{
public:
    ModelTransferFunction() = default;

    ModelTransferFunction(const ModelTransferFunction&) = delete;
    ModelTransferFunction& operator=(const ModelTransferFunction&) = delete;

    /// Motion of the last drag step in view pixels.
    ModelTransferFunctionEvent setWindowingDelta(int dx, int dy);
    /// Read back truncated toward zero.
    void getWindowingDelta(int& dx, int& dy) const;

    void setAcquisitionMinMax(int minimum, int maximum);
    void getAcquisitionMinMax(int& minimum, int& maximum) const;

    /// Centre and width steps of one drag step for a view of that size in
    /// pixels: the acquisition range over the shorter side, at least 5.
    void estimateStepSize(int viewWidth, int viewHeight);
    void getWindowingSteps(int& centreStep, int& widthStep) const;

    /// The first window when windowing is switched on: it covers [low, high].
    void initiateWindowingFunction(int low, int high);
    void updateWindowingFunction(int centre, int width);
    void getWindowingFunction(int& centre, int& width) const;

    bool equalizated() const { return m_Equalized; }
    /// Returns 3 also when the flag does not change.
    ModelTransferFunctionEvent setEqualizated(bool equalized);

    /// UTF-8 path; no event.
    void setFilePathTFLoaded(const std::string& path) { m_FilePathLoaded = path; }
    std::string filePathTFLoaded() const { return m_FilePathLoaded; }
    /// No operation sets it: empty for the whole life of the model.
    std::string filePathTFSaved() const { return m_FilePathSaved; }

private:
    static constexpr int MINIMUM_STEP = 5;

    float m_WindowingDelta[2] = {0.0f, 0.0f};
    int m_AcquisitionMinimum = 0;
    int m_AcquisitionMaximum = 0;
    int m_WindowingSteps[2] = {MINIMUM_STEP, MINIMUM_STEP};
    int m_WindowCentre = 0;
    int m_WindowWidth = 0;
    std::string m_FilePathLoaded;
    std::string m_FilePathSaved;
    bool m_Equalized = false;
};
