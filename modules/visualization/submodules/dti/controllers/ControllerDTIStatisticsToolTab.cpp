/*
 * Answers the statistics queries for the chosen and the comparison fiber bundle and keeps the
 * switches that shape the histogram. A query makes the 3D view's context current, builds a
 * short-lived ModelDTIFiberBundleStatistic on the model and, for the DTI measures, takes values
 * and range from measureBuffer. getDTIHistogram stores its result and saveHistogram writes that
 * stored copy, so a histogram has to be made before it can be saved. Bundle events from the model
 * come in through update, which refreshes the tool.
 */
#include "modules/visualization/submodules/dti/controllers/ControllerDTIStatisticsToolTab.h"

#include "modules/visualization/submodules/dti/controllers/ToolTractography.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"
#include "modules/visualization/submodules/dti/statistics/ModelDTIFiberBundleStatistic.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"
#include "utilities/GrayscaleImage3DFloat.h"
#include "utilities/SafeFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <locale>
#include <memory>
#include <sstream>

namespace
{
// These are the events update() has cases for; a case added there also needs its event in this
// list.
const ModelDTIEvent kStatisticsSubscribed[] = {ModelDTIEvent::FIBER_BUNDLE_NAME, ModelDTIEvent::FIBER_BUNDLE_TRACKED,
                                     ModelDTIEvent::FIBER_BUNDLE_ADDED, ModelDTIEvent::FIBER_BUNDLE_DELETED};

/// A value buffer of the field for one measure, with the measure's range.
/// Eigenvalue buffers are copies owned here; the others belong to the field.
struct MeasureBuffer
{
    const float* values = nullptr;
    std::unique_ptr<float[]> owned;
    float min = 0.0f;
    float max = 0.0f;
};

// False only for an unknown measure number. Without a field the answer is true with null values
// and a range of 0 to 0, so true does not promise values.
bool measureBuffer(const DTI* field, uint16_t measure, MeasureBuffer& out)
{
    using M = ModelDTIFiberBundleStatistic;
    if (measure >= M::MEASURE_COUNT)
        return false;
    if (field == nullptr)
        return true; // the range is known, the values are not: an empty answer
    switch (measure)
    {
    case M::FA: {
        std::shared_ptr<GrayscaleImage3DFloat> fa = field->getFractionalAnisotropy();
        out.values = fa ? fa->getData() : nullptr; // the field keeps the image
        out.min = 0.0f;
        out.max = 1.0f;
        break;
    }
    case M::MD:
        out.values = field->getMeanDiffusivity(); // builds the extremes first
        out.min = field->getMinMeanDiffusivity();
        out.max = field->getMaxMeanDiffusivity();
        break;
    case M::L1:
    case M::L2:
    case M::L3:
        // Turns the measure into an eigenvalue number counted from 1: L1 gives L1 - L1 + 1 = 1.
        // This relies on L1, L2 and L3 being consecutive.
        out.owned = field->getEigenValueBuffer(uint16_t(measure - M::L1 + 1));
        out.values = out.owned.get();
        out.min = measure == M::L1 ? field->getMinL1() : measure == M::L2 ? field->getMinL2() : field->getMinL3();
        out.max = measure == M::L1 ? field->getMaxL1() : measure == M::L2 ? field->getMaxL2() : field->getMaxL3();
        break;
    default:
        out.values = field->getRadialDiffusivity();
        out.min = field->getMinRadialDiffusivity();
        out.max = field->getMaxRadialDiffusivity();
        break;
    }
    return true;
}
} // namespace

ControllerDTIStatisticsToolTab::ControllerDTIStatisticsToolTab() : ControllerTool(TOOL_CLASS_NAME) {}

void ControllerDTIStatisticsToolTab::setModelDTI(ModelDTI* model)
{
    watchModel(this, m_model, model, kStatisticsSubscribed);
}

void ControllerDTIStatisticsToolTab::update(ModelDTI*, ModelDTIEvent event)
{
    switch (event)
    {
    case ModelDTIEvent::FIBER_BUNDLE_TRACKED:
    case ModelDTIEvent::FIBER_BUNDLE_ADDED:
    case ModelDTIEvent::FIBER_BUNDLE_DELETED:
        // Cleared before the refresh so that the tool already sees -1, which isBundle rejects. A
        // rename keeps the choice.
        m_current = -1;
        refreshTool();
        break;
    case ModelDTIEvent::FIBER_BUNDLE_NAME:
        refreshTool();
        break;
    default:
        break;
    }
}

void ControllerDTIStatisticsToolTab::refreshTool()
{
    // Nothing happens when no tool is set or it is of another type, since the cast then gives
    // null.
    if (auto* tool = dynamic_cast<ToolTractography*>(getTool()))
        tool->updateTractography();
}

std::vector<std::string> ControllerDTIStatisticsToolTab::getFiberTrackingNames() const
{
    std::vector<std::string> names;
    if (m_model != nullptr)
        for (uint16_t i = 0; i < m_model->getFiberBundleCount(); ++i)
            names.push_back(m_model->getFiberBundleName(int16_t(i)));
    return names;
}

std::vector<std::string> ControllerDTIStatisticsToolTab::getStatisticMeasureNames() const
{
    return {"Average", "SD"};
}

std::vector<std::string> ControllerDTIStatisticsToolTab::getDTIMeasureNames() const
{
    // The position in this list is the measure number getDTIHistogram takes, so the order must
    // match the measure constants: 0 is FA and 5 is RD.
    return {"FA", "MD (mm^2/s)", "L1 (mm^2/s)", "L2 (mm^2/s)", "L3 (mm^2/s)", "RD (mm^2/s)"};
}

void ControllerDTIStatisticsToolTab::setNormalizedChartEnabled(bool on)
{
    if (on == m_normalized)
        return;
    m_normalized = on;
    refreshTool();
}

void ControllerDTIStatisticsToolTab::setHistogramDifferenceEnabled(bool on)
{
    if (on == m_difference)
        return;
    m_difference = on;
    refreshTool();
}

void ControllerDTIStatisticsToolTab::makeContextCurrent()
{
    if (m_views != nullptr && m_views->getRenderingSurface3D() != nullptr)
        m_views->getRenderingSurface3D()->setRenderingContext();
}

void ControllerDTIStatisticsToolTab::redraw3D()
{
    if (m_views != nullptr && m_views->getRenderingSurface3D() != nullptr)
        m_views->getRenderingSurface3D()->updateRendering();
}

// With 3 bundles the positions 0, 1 and 2 pass; -1 (nothing chosen) and 3 do not, and without a
// model no position does.
bool ControllerDTIStatisticsToolTab::isBundle(int16_t index) const
{
    return m_model != nullptr && index >= 0 && index < int(m_model->getFiberBundleCount());
}

float ControllerDTIStatisticsToolTab::getFiberBundleComparisonKvalue()
{
    if (m_current < 0 || m_comparison < 0)
        return 0.0f;
    makeContextCurrent();
    return ModelDTIFiberBundleStatistic(m_model).computeKvalue(m_current, m_comparison);
}

void ControllerDTIStatisticsToolTab::getVoxelAndFiberCount(unsigned& voxels, unsigned& fibers, unsigned& points)
{
    makeContextCurrent();
    ModelDTIFiberBundleStatistic(m_model).countVoxelsAndFibers(m_current, voxels, fibers, points);
}

std::vector<std::vector<float>> ControllerDTIStatisticsToolTab::getDTIStatistics()
{
    std::vector<std::vector<float>> rows(ModelDTIFiberBundleStatistic::MEASURE_COUNT, std::vector<float>{0.0f, 0.0f});
    if (!isBundle(m_current))
        return rows;
    makeContextCurrent();
    ModelDTIFiberBundleStatistic statistics(m_model);
    for (uint16_t m = 0; m < ModelDTIFiberBundleStatistic::MEASURE_COUNT; ++m)
    {
        // Made anew for each measure, so an eigenvalue copy is freed before the next one is
        // requested.
        MeasureBuffer buffer;
        // The result can be ignored: m stays below MEASURE_COUNT, so it is true. A measure without
        // values keeps its row of zeros.
        measureBuffer(m_model->getDTI(), m, buffer);
        if (buffer.values != nullptr)
            rows[m] = statistics.computeMeanAndSD(m_current, buffer.values);
    }
    return rows;
}

std::tuple<std::vector<float>, std::vector<int>> ControllerDTIStatisticsToolTab::getProfile(int16_t bundle)
{
    makeContextCurrent();
    auto profile = ModelDTIFiberBundleStatistic(m_model).computeProfile(bundle);
    return {std::move(profile.first), std::move(profile.second)};
}

void ControllerDTIStatisticsToolTab::getHistogram(int16_t bundle, uint16_t measure, float& min, float& max,
                                                  uint16_t bins, std::vector<float>& out)
{
    makeContextCurrent();
    MeasureBuffer buffer;
    // An unknown measure leaves min, max and out as the caller passed them. A missing model counts
    // as a missing field.
    if (!measureBuffer(m_model != nullptr ? m_model->getDTI() : nullptr, measure, buffer))
        return;
    min = buffer.min;
    max = buffer.max;
    // The bins span the range the chart's axis and the histogram file give.
    out = ModelDTIFiberBundleStatistic(m_model).computeHistogram(bundle, bins, buffer.values, min, max);
}

std::vector<float> ControllerDTIStatisticsToolTab::getDTIHistogram(uint16_t measure, float& min, float& max,
                                                                   uint16_t bins)
{
    std::vector<float> result;
    if (isBundle(m_current))
    {
        getHistogram(m_current, measure, min, max, bins, result);
        // Each histogram is scaled by its own peak before the subtraction, so bundles of different
        // size compare by shape: 2, 4 and 10, 20 both become 0.5, 1, and their difference is 0, 0.
        if (m_normalized)
            normalizeHistogram(result);
    }
    if (m_difference && isBundle(m_comparison))
    {
        std::vector<float> other;
        getHistogram(m_comparison, measure, min, max, bins, other);
        if (m_normalized)
            normalizeHistogram(other);
        // Without a chosen bundle the result is empty and stays so, even though min and max may
        // have been set for the comparison bundle. Entries of the difference can be negative.
        for (size_t i = 0; i < result.size() && i < other.size(); ++i)
            result[i] -= other[i];
    }
    // Stored after scaling and subtraction, so the saved file describes the same histogram the
    // caller gets. An empty result is stored too, which makes saveHistogram refuse.
    m_lastHistogram = result;
    m_lastMin = min;
    m_lastMax = max;
    m_histogramMade = true;
    return result;
}

void ControllerDTIStatisticsToolTab::normalizeHistogram(std::vector<float>& histogram)
{
    float largest = 0.0f;
    for (float v : histogram)
        largest = std::max(largest, v);
    // Catches an empty histogram and one without positive entries, where the divisor would be
    // zero. Otherwise 1, 4, 2 becomes 0.25, 1, 0.5.
    if (!(largest > 0.0f))
        return;
    for (float& v : histogram)
        v /= largest;
}

bool ControllerDTIStatisticsToolTab::saveHistogram(const std::string& path, std::string* error)
{
    // Returns false so that a refusal can be reported and returned in one statement; the reason is
    // dropped when the caller passed no string.
    auto refuse = [error](const std::string& reason) {
        if (error != nullptr)
            *error = reason;
        return false;
    };
    if (!m_histogramMade || m_lastHistogram.empty())
        return refuse("There is no histogram to save: choose a bundle and a measure first.");
    std::ostringstream text;
    // The classic locale keeps the decimal point and leaves out digit grouping whatever the global
    // locale is, so the file has one format everywhere.
    text.imbue(std::locale::classic());
    text << "num bins " << m_lastHistogram.size() << "\n";
    text << "axis x min " << double(m_lastMin) << "\n";
    text << "axis x max " << double(m_lastMax) << "\n";
    for (float v : m_lastHistogram)
        text << double(v) << " ";
    // Written beside the file and moved over it once complete: a failure
    // leaves the file that was there as it was.
    std::string reason;
    if (!SafeFile::write(path, text.str(), reason))
        return refuse("Cannot write \"" + path + "\": " + reason + ".");
    return true;
}

void ControllerDTIStatisticsToolTab::setProfileHighlightActivated(bool on)
{
    makeContextCurrent();
    if (m_renderer != nullptr)
        m_renderer->setFiberPaintingActivated(on);
    // Asks for a new image after the renderer's setting has changed, so that the change shows.
    redraw3D();
}

void ControllerDTIStatisticsToolTab::setFiberStepRange(int low, int high)
{
    makeContextCurrent();
    if (m_renderer != nullptr)
        m_renderer->setFiberStepRange(low, high);
    redraw3D();
}
