#pragma once

#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class RenderingSurfaceSet;
class RendererDTIData;

/// The tract statistics dialog's logic for one diffusion tab (a controller of
/// the tool "ToolTractography"): the chosen bundle and comparison bundle, the
/// normalised-chart and histogram-difference switches, the statistics asked
/// of the bundles, the last histogram (which can be saved as a text file) and
/// the profile highlight of the 3D fiber drawing. Every query that reads
/// fibers makes the 3D view's context current first. GUI thread only.
class ControllerDTIStatisticsToolTab : public ControllerTool, public ModelObserver<ModelDTI, ModelDTIEvent>
{
public:
    static constexpr const char* TOOL_CLASS_NAME = "ToolTractography";

    ControllerDTIStatisticsToolTab();

    /// Subscribes to events 3, 4, 6 and 7 (unsubscribing from a previous model).
    void setModelDTI(ModelDTI* model);
    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_views = views; }
    void setRendererDTIData(RendererDTIData* renderer) { m_renderer = renderer; }

    /// 4, 6, 7: no bundle is chosen any more; then (as for 3) the tool refreshes.
    void update(ModelDTI* model, ModelDTIEvent event) override;

    std::vector<std::string> getFiberTrackingNames() const;
    std::vector<std::string> getStatisticMeasureNames() const;
    std::vector<std::string> getDTIMeasureNames() const;
    int16_t getCurrentFiberTrackingNameIndex() const { return m_current; }
    int16_t getCurrentFiberBundleComparisonIndex() const { return m_comparison; }
    void setCurrentFiberBundleIndex(int16_t index) { m_current = index; }
    void setCurrentFiberBundleComparisonIndex(int16_t index) { m_comparison = index; }

    bool isNormalizedChartEnabled() const { return m_normalized; }
    bool isHistogramDifferenceEnabled() const { return m_difference; }
    /// A change refreshes the tool.
    void setNormalizedChartEnabled(bool on);
    void setHistogramDifferenceEnabled(bool on);

    /// Kappa of the chosen and the comparison bundle; 0 while either is unset.
    float getFiberBundleComparisonKvalue();
    void getVoxelAndFiberCount(unsigned& voxels, unsigned& fibers, unsigned& points);
    /// (mean, SD) of FA, MD, L1, L2, L3 and RD over the chosen bundle; zeros without one.
    std::vector<std::vector<float>> getDTIStatistics();
    std::tuple<std::vector<float>, std::vector<int>> getProfile(int16_t bundle);
    /// The histogram of `measure` over the chosen bundle with `bins` bins of
    /// equal width spanning the measure's range over the tensor field, min to
    /// max (which receive it: the chart's axis and the file give that range),
    /// normalised and less the comparison bundle's as switched. Empty without
    /// a chosen bundle, and for a measure above 5 (min and max then stay).
    /// It becomes the histogram saveHistogram writes.
    std::vector<float> getDTIHistogram(uint16_t measure, float& min, float& max, uint16_t bins);
    /// Writes the last histogram as a text file ("num bins", "axis x min",
    /// "axis x max", then the bins). Refused (false, with the reason in
    /// `error`) before any histogram with bins was made, and when the file
    /// cannot be written completely.
    bool saveHistogram(const std::string& path, std::string* error = nullptr);
    const std::vector<float>& getLastHistogram() const { return m_lastHistogram; }

    void setProfileHighlightActivated(bool on);
    void setFiberStepRange(int low, int high);

    /// Divides every entry by the largest one; entries stay as they are when
    /// none is above 0.
    static void normalizeHistogram(std::vector<float>& histogram);

private:
    void makeContextCurrent();
    void redraw3D();
    void refreshTool();
    bool isBundle(int16_t index) const;
    void getHistogram(int16_t bundle, uint16_t measure, float& min, float& max, uint16_t bins,
                      std::vector<float>& out);

    ModelWatch<ModelDTI, ModelDTIEvent> m_model;
    RenderingSurfaceSet* m_views = nullptr;
    int16_t m_current = -1;
    int16_t m_comparison = -1;
    bool m_normalized = false;
    bool m_difference = false;
    std::vector<float> m_lastHistogram;
    float m_lastMin = 0.0f;
    float m_lastMax = 0.0f;
    bool m_histogramMade = false;
    RendererDTIData* m_renderer = nullptr;
};
