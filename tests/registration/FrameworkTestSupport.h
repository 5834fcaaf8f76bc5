/*
 * Fixtures for tests that run the registration engine end to end. A synthetic image pair with a
 * known rigid map is built first, then handed with a quiet configuration to a new engine, which
 * comes back loaded but not yet run. An observer can be attached to log progress or to stop the
 * run from inside a progress callback. The pair owns the voxel buffers whose raw pointers go to
 * the engine, so tests keep it alive beside the engine.
 */
#pragma once

#include "RegistrationPhantoms.h"

#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/RegistrationError.h"
#include "modules/visualization/submodules/registration/RegistrationFramework.h"
#include "modules/visualization/submodules/registration/RegistrationObserver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace frameworktest
{
namespace fs = std::filesystem;

/// A folder of this test process, removed with the object.
struct ScratchFolder
{
    // Needs a running test: current_test_info() is null outside one. The process id and test name
    // keep parallel test processes apart.
    explicit ScratchFolder(const std::string& name)
        : path(fs::temp_directory_path() /
               ("feln_" + name + "_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        // A folder left by an earlier process with the same id would otherwise leak its files into
        // this test.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder()
    {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

/// A small phantom pair: the floating copy turned 4 degrees about z and moved (2, -1, 1.5) mm.
struct SmallPair
{
    phantom::Grid grid{{36, 36, 30}, {6.0, 6.0, 6.0}};
    phantom::Rigid map;
    std::vector<std::uint16_t> reference, floating;

    SmallPair()
    {
        const double centre[3] = {grid.centre(0), grid.centre(1), grid.centre(2)};
        reference = phantom::sample(grid, phantom::Rigid{}, centre, phantom::Contrast::T1);
        const double angles[3] = {0.0, 0.0, 4.0}, shift[3] = {2.0, -1.0, 1.5};
        map = phantom::turnedAndShifted(grid, grid, angles, shift);
        floating = phantom::sample(grid, map, centre, phantom::Contrast::T1);
    }
};

// Returns a pointer to the first row of a function-local static, so the matrix outlives the call.
inline double (*identityDirections())[3]
{
    static double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return identity;
}

/// An engine loaded with the pair (centre of rotation at the grid centre) and quiet.
inline std::unique_ptr<RegistrationFramework> loaded(SmallPair& pair, RegistrationConfig config)
{
    config.verbose(false);
    auto framework = std::make_unique<RegistrationFramework>(config);
    unsigned short dims[3];
    double spacing[3];
    for (int a = 0; a < 3; ++a)
    {
        dims[a] = static_cast<unsigned short>(pair.grid.dims[a]);
        spacing[a] = pair.grid.spacing[a];
    }
    std::vector<double> initial = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Keeps what loading prints out of the test log; each capture must be ended before the next
    // begins.
    testing::internal::CaptureStdout();
    framework->loadImages(16, dims, spacing, identityDirections(), (dims[0] - 1) / 2.0, (dims[1] - 1) / 2.0,
                          (dims[2] - 1) / 2.0, reinterpret_cast<char*>(pair.reference.data()), 16, dims, spacing,
                          identityDirections(), reinterpret_cast<char*>(pair.floating.data()), initial);
    testing::internal::GetCapturedStdout();
    return framework;
}

/// Records every percentage; cancels at report number `cancelAt` (never when 0).
struct RecordingObserver : RegistrationObserver
{
    explicit RecordingObserver(int cancelAt = 0) : cancelAt(cancelAt) {}
    void setCurrentPercentage(int percentage) override { percentages.push_back(percentage); }
    void onProgressUpdate(bool) override
    {
        // Counted before the comparison, so cancelAt = 1 throws at the very first report.
        ++updates;
        if (cancelAt > 0 && updates >= cancelAt)
            throw RegistrationCancelled();
    }
    int cancelAt;
    int updates = 0;
    std::vector<int> percentages;
};
} // namespace frameworktest
