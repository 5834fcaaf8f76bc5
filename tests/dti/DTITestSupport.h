#pragma once

// Fakes shared by the DTI tests: a tracker that records what the model hands
// it and returns an empty bundle, a progress dialog that runs its task at once
// and can cancel at a chosen update, and an observer that records the events
// of a model in delivery order.

#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/models/ModelUIStateDTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithm.h"
#include "shell/framework/ProgressDialog.h"
#include "shell/framework/ProgressDialogAbortException.h"
#include "renderer/RenderingSurface.h"
#include "tests/tensor/TensorSeries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dtitest
{

/// What the fake trackers saw, shared by every tracker a model makes.
struct TrackerLog
{
    int made = 0;
    int runs = 0;
    int initializeFails = 0; // the next trackers refuse initialize() while > 0
    unsigned seedCount = 0;
    unsigned notTriples = 0, andTriples = 0, notRegions = 0, andRegions = 0;
    unsigned minSteps = 0, maxSteps = 0;
    float stoppingFA = 0, angle = 0, wpunct = 0, planeAngle = 0;
    bool planeFilter = false;
    const DTI* field = nullptr;
    unsigned fibersPerRun = 0; // each run yields one cluster of this many fibers (none when 0)
    /// What the seed-filtering pass would report for each half: each run
    /// chooses its pairs from these under the limits it was given.
    std::vector<feln::tracking::SeedRecord> records;
};

class FakeTracker : public FiberTrackingAlgorithm
{
public:
    FakeTracker(const DTI* dti, TrackerLog* log) : FiberTrackingAlgorithm(dti), m_log(log)
    {
        ++m_log->made;
        m_log->field = dti;
    }
    bool initialize() override
    {
        if (m_log->initializeFails > 0)
        {
            --m_log->initializeFails;
            return false;
        }
        return true;
    }
    std::shared_ptr<FiberClusterSet> startFiberTracking() override
    {
        ++m_log->runs;
        m_selection = feln::tracking::PairSelection();
        feln::tracking::selectPairs(m_log->records.data(), m_log->records.size(), m_log->minSteps, m_log->maxSteps,
                                    m_selection);
        auto set = std::make_shared<FiberClusterSet>();
        if (m_log->fibersPerRun > 0)
        {
            auto cluster = std::make_shared<FiberCluster>();
            cluster->setNumFibers(m_log->fibersPerRun);
            set->add(std::move(cluster));
        }
        return set;
    }
    void setSeeds(const float*, unsigned n) override { m_log->seedCount = n; }
    void setMaxSteps(unsigned steps) override { m_log->maxSteps = steps; }
    void setMinSteps(unsigned steps) override { m_log->minSteps = steps; }
    void setStoppingCriterionFA(float fa) override { m_log->stoppingFA = fa; }
    void setStoppingCriterionAngle(float degrees) override { m_log->angle = degrees; }
    void setWpunct(float wpunct) override { m_log->wpunct = wpunct; }
    void setROIPlaneAngle(float degrees) override { m_log->planeAngle = degrees; }
    void setActivatedROIPlaneFilter(bool on) override { m_log->planeFilter = on; }
    bool setFilterOnTexture(const int*, unsigned notCount, const int*, unsigned notRegions, const int*,
                            unsigned andCount, const int*, unsigned andRegions) override
    {
        m_log->notTriples = notCount;
        m_log->notRegions = notRegions;
        m_log->andTriples = andCount;
        m_log->andRegions = andRegions;
        return true;
    }

private:
    TrackerLog* m_log;
};

inline ModelDTI::TrackerFactory fakeTrackers(TrackerLog& log)
{
    return [&log](const DTI* dti) { return std::make_unique<FakeTracker>(dti, &log); };
}

/// Runs its task inside start(); onProgressUpdate throws the dialog's abort
/// exception at update number `cancelAtUpdate` (1-based; never when 0).
class ScriptedProgressDialog : public ProgressDialog
{
public:
    void start() override
    {
        ++starts;
        executeTask();
    }
    void finish() override { ++finishes; }
    void onProgressUpdate(bool) override
    {
        ++updates;
        if (cancelAtUpdate > 0 && updates == cancelAtUpdate)
            throw ProgressDialogAbortException();
    }
    int starts = 0, finishes = 0, updates = 0, cancelAtUpdate = 0;
};

/// Records every event of the subscribed kinds in delivery order.
template <class M, class E>
class EventRecorder : public ModelObserver<M, E>
{
public:
    EventRecorder(M& model, std::vector<int> events) : m_model(model), m_events(std::move(events))
    {
        for (int e : m_events)
            m_model.subscribe(this, static_cast<E>(e));
    }
    ~EventRecorder() override
    {
        for (int e : m_events)
            m_model.unsubscribe(this, static_cast<E>(e));
    }
    void update(M*, E event) override { seen.push_back(static_cast<int>(event)); }
    /// The events seen since the last call, sorted (one delivery groups an
    /// observer's events in the order they were queued).
    std::vector<int> take()
    {
        std::vector<int> out;
        out.swap(seen);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<int> seen;

private:
    M& m_model;
    std::vector<int> m_events;
};

using DTIEvents = EventRecorder<ModelDTI, ModelDTIEvent>;
using UIStateEvents = EventRecorder<ModelUIStateDTI, ModelUIStateDTIEvent>;

inline std::vector<int> allDTIEvents()
{
    return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
}

/// A small anisotropic series: fibers along x in the left half, along y in
/// the right half.
inline tensortest::SyntheticSeries smallSeries(int X = 4, int Y = 3, int Z = 2)
{
    static const tensortest::Scheme scheme = tensortest::makeScheme(2, 12, 1000.0f);
    return tensortest::makeSeries(scheme, X, Y, Z, [X](int x, int, int, double&) {
        const Eigen::Matrix3d R = x < X / 2 ? Eigen::Matrix3d::Identity() : tensortest::rotation(M_PI / 2, 0, 0);
        return tensortest::makeTensor(1.7e-3, 0.3e-3, 0.3e-3, R);
    });
}

/// A view that counts how often its context is made current and how often
/// it is asked to redraw.
class ContextCountingSurface : public RenderingSurface
{
public:
    ContextCountingSurface() : RenderingSurface(nullptr, RenderingSurfaceCallback()) {}
    void enableDebug(bool, std::string) override {}
    void setRenderingContext() override { ++contexts; }
    void updateRendering() override { ++repaints; }
    void createFocusBorder() override {}
    void removeFocusBorder() override {}
    void saveImage(bool) override {}
    void setAutoUpdateEnabled(bool) override {}
    void setCursorEnum(int) override {}
    void initializeGlew() override {}
    int contexts = 0, repaints = 0;
};

/// Silences standard output and error for the lifetime of the object.
struct Quiet
{
    Quiet()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~Quiet()
    {
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    }
};

/// A field of X x Y x Z voxels fitted (LLS) to a noise-free series of the
/// given per-voxel tensors.
inline std::unique_ptr<DTI> fieldOf(int X, int Y, int Z, const std::function<Eigen::Matrix3d(int, int, int)>& tensorAt)
{
    static const tensortest::Scheme scheme = tensortest::makeScheme(2, 12, 1000.0f);
    const auto series =
        tensortest::makeSeries(scheme, X, Y, Z, [&](int x, int y, int z, double&) { return tensorAt(x, y, z); });
    auto dti = std::make_unique<DTI>();
    Quiet quiet;
    EXPECT_TRUE(dti->init(series.view(), TensorFitter::LLS)) << dti->getLastError();
    return dti;
}

} // namespace dtitest
