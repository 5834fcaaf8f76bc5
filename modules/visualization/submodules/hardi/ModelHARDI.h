#pragma once

#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"

#include <functional>
#include <memory>
#include <string>

class felnDiffAcquisition;
class GQI;
class ModelHARDI;

enum ModelHARDIEvent
{
    ODF_SET_COMPUTED = 0,
    SCALAR_INDEX_RENDERING_ACTIVATION = 1,
    SCALAR_INDEX_MODE = 2,
};

/// The generalized q-sampling state of one diffusion module: the ODF set of
/// its acquisition, computed once on request, and the scalar map (GFA or
/// colour-coded GFA) the volume renderer is to show.
///
/// The changing operations queue their event with addEvent; the caller
/// delivers the queued events with notify(except).
class ModelHARDI : public NotificationAwareSubject<ModelHARDI, ModelHARDIEvent>
{
public:
    enum ScalarIndex
    {
        NONE = 0,
        GFA = 1,
        COLOR_CODED_GFA = 2,
    };

    ModelHARDI();
    ~ModelHARDI() override;

    void setAcquisition(felnDiffAcquisition* acquisition) { m_acquisition = acquisition; }
    felnDiffAcquisition* getAcquisition() const { return m_acquisition; }

    /// Computes the ODF set at the given sphere resolution (ODF and peak
    /// passes, on the calling thread) and queues ODF_SET_COMPUTED. Once a set
    /// exists, later requests change nothing. Without an acquisition, at a
    /// resolution outside 0 ... 4, when memory runs out or the series cannot
    /// be read, the model stays uncomputed, queues nothing and
    /// getComputeError() says why.
    /// `cancelled` (may be empty) is asked between blocks of voxels from the
    /// computing threads; once it says yes the computation stops, leaving the
    /// model uncomputed with an empty getComputeError().
    void computeODF(unsigned int icoResolution, std::function<bool()> cancelled = {});
    GQI* getODFSet() const { return m_odfSet.get(); }
    bool isODFSetComputed() const { return m_isODFSetComputed; }
    /// Why the last computeODF left the model uncomputed; empty after a success.
    const std::string& getComputeError() const { return m_computeError; }

    /// Changes the flag and queues SCALAR_INDEX_RENDERING_ACTIVATION only when
    /// it differs and the ODF set is computed.
    void setScalarIndexRenderingActivated(bool activated);
    bool isScalarIndexRenderingActivated() const { return m_scalarIndexRenderingActivated; }

    /// With scalar display on and the ODF set computed, stores the mode and
    /// queues SCALAR_INDEX_MODE (also for the same mode); else nothing.
    void setCurrentScalarIndexMode(const ScalarIndex& mode);
    ScalarIndex getCurrentScalarIndexMode() const { return m_currentScalarIndexMode; }

private:
    void warnIfNotifying(const char* operation) const;

    bool m_scalarIndexRenderingActivated = false;
    bool m_isODFSetComputed = false;
    std::unique_ptr<GQI> m_odfSet;
    felnDiffAcquisition* m_acquisition = nullptr;
    ScalarIndex m_currentScalarIndexMode = NONE;
    std::string m_computeError;
};
