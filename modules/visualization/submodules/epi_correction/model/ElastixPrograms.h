#pragma once

#include "modules/visualization/submodules/epi_correction/model/ElastixParameterMap.h"
#include "modules/visualization/submodules/epi_correction/model/EpiImage.h"

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace feln::epi
{
/// Called about every 100 ms while a program runs; it stops the run by
/// throwing, after which the program is killed and the exception goes on.
using InterruptionCheck = std::function<void()>;
/// Receives what a running program prints, chunk by chunk as it comes.
using OutputWatcher = std::function<void(const std::string&)>;
/// Told the index of each stage (parameter map) as elastix starts it.
using StageWatcher = std::function<void(std::size_t)>;

/// The threads every elastix and transformix run is given: one. With several
/// threads elastix 5.0.1 gives one input and one "RandomSeed" other results
/// from run to run (on a 10-voxel series, a rigid stage now 1.6 mm from the
/// start, now 20 degrees and 25 mm), and now and then stops on a sample value
/// that is not a number while it estimates its step size; on one thread, with
/// the fixed seed of the parameter maps, one input gives one result.
unsigned elastixThreads();

/// One run of an external program, started from an argument list (never
/// through a shell) in `workingDirectory`, so that anything it writes beside
/// its named outputs lands there. Its standard output and error go to `echo`
/// when given. Throws std::runtime_error when the program is missing, cannot
/// start, crashes or ends with a code other than 0; the message names the
/// program and gives the last lines it printed (or `logFile`'s error lines).
void runProgram(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingDirectory, std::ostream* echo, const InterruptionCheck& check,
                const std::string& logFile = std::string(), const OutputWatcher& watcher = OutputWatcher());

/// The full path of a program found on PATH, empty when there is none.
std::string findProgram(const std::string& program);
/// Throws std::runtime_error naming what is missing unless both elastix and
/// transformix are on PATH.
void requireElastixPrograms();

/// elastix's registration of a moving image to a fixed image, stage after
/// stage (each stage starts from the previous one's result), run by the
/// `elastix` program in an output folder of the caller. The images and
/// masks are written there as NIfTI, the maps as "parameters.<n>.txt".
class ElastixImageFilter
{
public:
    void setFixedImage(const Image& image) { m_fixed = image; }
    void setMovingImage(const Image& image) { m_moving = image; }
    void setFixedMask(const Image& mask) { m_fixedMask = mask; }
    void setMovingMask(const Image& mask) { m_movingMask = mask; }
    /// Replaces every stage by this one.
    void setParameterMap(const ParameterMap& map) { m_maps = {map}; }
    void addParameterMap(const ParameterMap& map) { m_maps.push_back(map); }
    const std::vector<ParameterMap>& getParameterMaps() const { return m_maps; }
    /// elastix's log on standard output while it runs.
    void setLogToConsole(bool on) { m_logToConsole = on; }
    /// An existing folder that receives the inputs, elastix's log and results.
    void setOutputDirectory(const std::string& folder) { m_outputDirectory = folder; }
    void setInterruptionCheck(InterruptionCheck check) { m_check = std::move(check); }
    /// Told each stage's index when elastix's log says it starts ("Running
    /// elastix with parameter file <n>").
    void setStageWatcher(StageWatcher watcher) { m_stageWatcher = std::move(watcher); }

    /// Writes the inputs and runs elastix; throws std::runtime_error.
    void execute();
    /// The transform parameter file of each stage after execute(); the last
    /// one refers to the others and so carries the whole transform.
    const std::vector<std::string>& getTransformParameterFiles() const { return m_transformFiles; }

private:
    Image m_fixed;
    Image m_moving;
    Image m_fixedMask;
    Image m_movingMask;
    std::vector<ParameterMap> m_maps;
    bool m_logToConsole = false;
    std::string m_outputDirectory;
    InterruptionCheck m_check;
    StageWatcher m_stageWatcher;
    std::vector<std::string> m_transformFiles;
};

/// The moving-image positions (world mm) of fixed-image positions under the
/// transform of a transform parameter file, computed by the `transformix`
/// program in `outputDirectory` (elastix's own reading of its transform).
/// Throws std::runtime_error.
std::vector<std::array<double, 3>> transformPoints(const std::vector<std::array<double, 3>>& points,
                                                   const std::string& transformParameterFile,
                                                   const std::string& outputDirectory, const InterruptionCheck& check);

/// Resamples `image` (a float image of the moving image's geometry) with the
/// transform of a transform parameter file onto the fixed image's grid, by
/// the `transformix` program in `outputDirectory`, and reads the result back
/// as float. Throws std::runtime_error.
Image transformix(const Image& image, const std::string& transformParameterFile, bool logToConsole,
                  const std::string& outputDirectory, const InterruptionCheck& check);
} // namespace feln::epi
