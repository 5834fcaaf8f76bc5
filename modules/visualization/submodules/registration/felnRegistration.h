#pragma once

#include "modules/visualization/submodules/registration/AlignmentCheck.h"
#include "modules/visualization/submodules/registration/ImgFormat.h"
#include "modules/visualization/submodules/registration/RegistrationConfig.h"

#include <string>

class RegistrationObserver;

/// What one registration ended with.
struct RegistrationOutcome
{
    enum class Status
    {
        /// The matrices were written.
        Completed,
        /// The user cancelled: nothing was written, not even the report.
        Cancelled,
        /// The inputs cannot be registered (message says why); nothing was written.
        Refused,
        /// The engine failed (message says how); nothing was written.
        Failed
    };
    Status status = Status::Failed;
    /// One sentence for the user when the run did not complete, or when it
    /// completed but its report could not be written.
    std::string message;
    /// Where the report was (or would have been) written.
    std::string reportFile;
    bool reportWritten = false;
    /// On completion: how well the two volumes agree at the start and under
    /// the result (a result may be completed and still not the transform).
    AlignmentCheck alignment;

    bool completed() const { return status == Status::Completed; }
};

/// Runs one rigid registration of two noise-filtered volumes: the initial
/// pre-alignment from the direction cosines and the centroids (or two picked
/// landmarks), then the engine with its default settings and console output
/// off. The caller keeps a progress window open around the call when it
/// wants one; the observer receives the percentages and may cancel.
class felnRegistration
{
public:
    /// On completion `matrix` maps a floating voxel index to the continuous
    /// reference voxel index and `inverse` maps back (4 x 4, row by row);
    /// otherwise both are left untouched. Both filteredBuffer arrays are freed
    /// in every case and set to null. `reportFile` empty means a new per-run
    /// file (newReportFile()).
    RegistrationOutcome registering(ImgFormat* reference, ImgFormat* floating, double (*matrix)[4],
                                    double (*inverse)[4], RegistrationObserver* progress,
                                    RegistrationInitialParameters parameters, const std::string& reportFile = {});
    /// The same with other engine settings (metric, kernel, ...); the driver
    /// still switches console output off and sets the report file.
    RegistrationOutcome registering(ImgFormat* reference, ImgFormat* floating, double (*matrix)[4],
                                    double (*inverse)[4], RegistrationObserver* progress,
                                    RegistrationInitialParameters parameters, const std::string& reportFile,
                                    RegistrationConfig config);

    /// Centroid (voxel units) of the non-zero voxels of filteredBuffer; prints
    /// the voxel count and the centroid on standard output. False, with the
    /// centre left at 0, when no voxel is non-zero.
    bool getCentroid(ImgFormat* volume, double& x, double& y, double& z);

    /// The rotation from floating axis coordinates to reference axis
    /// coordinates, D_r D_f^T for direction rows, with a zero translation.
    void initiaRotTransf(ImgFormat& reference, ImgFormat& floating, double (*out)[4]);

    /// "<data folder>/FELN/registrations/<date>-<time>-<process>-<n>/output.txt",
    /// the data folder being $XDG_DATA_HOME, else $HOME/.local/share, else the
    /// system's temporary folder. Nothing is created here.
    static std::string newReportFile();
};
