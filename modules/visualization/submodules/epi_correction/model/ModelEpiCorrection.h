#pragma once

#include "modules/visualization/submodules/epi_correction/model/ElastixParameterMap.h"
#include "modules/visualization/submodules/epi_correction/model/ElastixPrograms.h"
#include "modules/visualization/submodules/epi_correction/model/EpiImage.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class felnDiffAcquisition;

/// EPI distortion correction of one diffusion series: its b = 0 volume is
/// registered to an anatomical volume read from a file, rigidly and then
/// with a B-spline deformation (elastix), every volume of the series is
/// resampled with that transform onto the anatomical grid (transformix), and
/// the corrected series is written as "<name>_epi_corr.nii" with its ".bval"
/// and ".bvec" in the output folder, then read back as a new acquisition.
///
/// One model per diffusion module. startEPICorrection runs on the progress
/// dialog's worker thread and only reads the source series. Everything a run
/// writes besides its three output files stays in a private temporary
/// folder, removed when the run ends, however it ends (or, when the process
/// is killed, at the program's next start); the outputs replace the files of
/// their names in the output folder together, only once all of them are
/// complete, so a failed or stopped run leaves the folder as it was. Failures are thrown as
/// std::runtime_error with a sentence for the user; the previous run's
/// acquisition stays.
class ModelEpiCorrection
{
public:
    using Image = feln::epi::Image;

    /// The start of a run's private folder's name in the temporary folder,
    /// followed by the process id (Leftovers::workFolderStem).
    static constexpr const char* kWorkFolderPrefix = "feln_epi_";

    ModelEpiCorrection();
    ~ModelEpiCorrection();
    ModelEpiCorrection(const ModelEpiCorrection&) = delete;
    ModelEpiCorrection& operator=(const ModelEpiCorrection&) = delete;

    /// The whole correction; returns the path of the written NIfTI file.
    std::string startEPICorrection(felnDiffAcquisition* source, std::string& anatomicalPath,
                                   std::string& outputFolder);

    /// The acquisition of the last completed run, null before one; the model
    /// keeps it until releaseDiffAcq() or the next completed run.
    felnDiffAcquisition* getDiffAcq() const { return m_diffAcq.get(); }
    /// Hands that acquisition over (to the acquisition set); the model forgets it.
    felnDiffAcquisition* releaseDiffAcq() { return m_diffAcq.release(); }

    /// The characters after the last "/"; empty when the path has none.
    static std::string getFileName(const std::string& path);
    /// Where the corrected series of `sourcePath` goes in `outputFolder`:
    /// its file name without ".nii" or ".dcm" followed by "_epi_corr.nii".
    static std::string getOutputPath(const std::string& sourcePath, const std::string& outputFolder);

    /// A turn as a row-major 3 x 3 matrix acting on world (LPS) directions.
    using Turn = std::array<double, 9>;
    static constexpr Turn kNoTurn = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    /// Where the rigid stage found the series: the anatomy's world position
    /// x is seen at turn * x + shift in the series (world LPS millimetres).
    struct RigidMotion
    {
        Turn turn = kNoTurn;
        std::array<double, 3> shift = {0, 0, 0};
        /// The angle of the turn.
        double degrees() const;
    };

    Image reorient3DImageToLPS(Image& image);
    /// Takes the b-values of the series, writes the ".bval" beside
    /// `outputPath` and the ".bvec" through reorientAndSaveDiffusionGradient.
    /// Returns the index of the last volume with b = 0, -1 when there is none.
    /// Throws std::runtime_error when a file cannot be written.
    int processBvalsAndBvecs(std::string sourcePath, std::string outputPath, felnDiffAcquisition* source,
                             Image& anatomical, const Turn& turn = kNoTurn);
    /// Takes every gradient direction from the series' image axes to world
    /// axes, turns it back by the rigid stage's turn (the series' content is
    /// turned so onto the anatomy), re-expresses it along the anatomical
    /// image's axes (getGradients) and writes it as three lines (x, y, z) in
    /// FSL's convention: along the image axes of a radiological voxel order,
    /// so x is negated when the anatomical image's voxel-to-world matrix has
    /// a positive determinant.
    void reorientAndSaveDiffusionGradient(felnDiffAcquisition* source, Image& anatomical, std::ofstream& bvec,
                                          const Turn& turn = kNoTurn);
    /// Copies volume `volume` of the series with its spacing, direction and
    /// world origin into `image`, a float image of the series' size. A series
    /// opened from a NIfTI file gets its file's translation back (the loader
    /// leaves it out); throws std::runtime_error when that file no longer
    /// holds the series.
    void extractImagem(felnDiffAcquisition* source, unsigned short volume, Image& image);
    /// Masks, clipping and normalisation of both images (which are replaced
    /// by their normalised forms), then the two-stage registration.
    feln::epi::ElastixImageFilter performCorrection(Image& moving, Image& fixed);
    /// Reads the written series back through the diffusion NIfTI loader into
    /// the model's new acquisition, after releasing the corrected volumes.
    void createDiffusionAcquisitionFromSITKImage(std::vector<Image>& volumes, unsigned short count,
                                                 Image& anatomical, std::string& path);

    /// The masks of the registration inputs, taken before normalisation.
    struct RegistrationInputs
    {
        Image fixedMask;
        Image movingMask;
    };
    /// The first steps of performCorrection: both masks, the clip level of
    /// the moving image, and both images scaled so that the clip level and
    /// the fixed maximum become 10000. Throws std::runtime_error when an
    /// image holds no usable signal (mask empty, clip level 0).
    static RegistrationInputs normaliseForRegistration(Image& moving, Image& fixed);
    /// The value above which about 0.99 % of the voxels lie (integer levels).
    static double clipLevel(const Image& image, double maximum);

    /// The two stages as this correction runs them.
    static feln::epi::ParameterMap rigidParameterMap();
    static feln::epi::ParameterMap bsplineParameterMap();
    /// Replaces the stages of the following runs (empty maps: the stages above).
    void setParameterMaps(feln::epi::ParameterMap rigid, feln::epi::ParameterMap bspline);

    /// Called while the programs run and between volumes; throwing from it
    /// stops the run (the running program is killed, the exception goes on).
    void setInterruptionCheck(feln::epi::InterruptionCheck check) { m_check = std::move(check); }
    /// Told the stage that starts, as the progress window shows it:
    /// "Correcting distortion: rigid registration (elastix) ...", "...: B-spline
    /// registration (elastix) ...", "...: transformix k of n ...". Runs on
    /// the run's thread; must not throw.
    void setStageReport(std::function<void(const std::string&)> report) { m_stageReport = std::move(report); }

    /// How well the last run's result matches the anatomy, and a warning for
    /// the user when the registration did not converge (empty otherwise):
    /// - Dice's overlap of the two heads (voxels above Otsu's threshold of
    ///   each) where the series covers the anatomy, after the correction and
    ///   with the series where the scanner placed it: a warning below
    ///   kLeastOverlap, or more than kOverlapLoss below the uncorrected one;
    /// - the B-spline stage's displacement (beyond the rigid stage) of points
    ///   of the anatomy's head, across the series' voxel axis it follows most
    ///   (the phase-encoding axis, the only one an EPI distortion displaces
    ///   along): a warning when its RMS exceeds kLargestCrossDisplacement mm
    ///   and kLargestCrossShare of its squared length (the B-spline stage then
    ///   made up for a rigid stage that did not find the series; measured at
    ///   points of the head where the anatomy has structure, which hold the
    ///   registration).
    struct ResultCheck
    {
        double overlapBefore = 0.0;
        double overlapAfter = 0.0;
        double crossDisplacement = 0.0;
        double crossShare = 0.0;
        std::string warning;
        /// The figures as the warning and the console give them.
        std::string figures() const;
        /// The warning the figures call for ("" when they pass).
        std::string warningText() const;
    };
    static constexpr double kLeastOverlap = 0.5;
    static constexpr double kOverlapLoss = 0.05;
    static constexpr double kLargestCrossDisplacement = 0.5;
    static constexpr double kLargestCrossShare = 0.25;
    const ResultCheck& getResultCheck() const { return m_resultCheck; }
    /// The overlap part of the check, for a corrected reference volume
    /// (16-bit, on the anatomical grid) of `series`.
    static ResultCheck checkResult(const felnDiffAcquisition& series, uint16_t reference, const Image& anatomical,
                                   const Image& corrected, const RigidMotion& motion);
    /// The deformation part: how far the whole transform takes the head's
    /// `points` (anatomy, world mm) from where the rigid stage sees them
    /// (`whole` and `rigid`: their series positions), across the phase axis
    /// `phase` (a unit world direction).
    static void addDeformationCheck(ResultCheck& check, const std::vector<std::array<double, 3>>& points,
                                    const std::vector<std::array<double, 3>>& rigid,
                                    const std::vector<std::array<double, 3>>& whole,
                                    const std::array<double, 3>& phase);
    /// The series' phase-encoding axis (world direction): of its voxel axes,
    /// the one along which the whole transform (`whole`) moves points furthest
    /// from where the rigid stage (`rigid`) puts them.
    static std::array<double, 3> phaseAxisOf(const felnDiffAcquisition& series,
                                             const std::vector<std::array<double, 3>>& rigid,
                                             const std::vector<std::array<double, 3>>& whole);

    /// The rigid stage of the last run (no turn, no shift before one): the
    /// gradient directions are turned back by its turn.
    const RigidMotion& getRigidMotion() const { return m_motion; }
    /// The rigid stage's motion read from its transform parameter file by
    /// transformix, around the centre of `fixed`; the turn is the nearest
    /// rotation to what the file gives.
    RigidMotion rigidMotionOf(const std::string& transformParameterFile, const Image& fixed) const;

    /// The tables of the last run: b-values, and gradients in the anatomical axes.
    const std::vector<float>& getBValues() const { return m_bValues; }
    const std::vector<std::array<float, 3>>& getGradients() const { return m_gradients; }

private:
    void interruptionPoint() const;

    std::unique_ptr<felnDiffAcquisition> m_diffAcq;
    std::vector<float> m_bValues;
    std::vector<std::array<float, 3>> m_gradients;
    RigidMotion m_motion;
    ResultCheck m_resultCheck;

    feln::epi::ParameterMap m_rigidMap;
    feln::epi::ParameterMap m_bsplineMap;
    feln::epi::InterruptionCheck m_check;
    std::function<void(const std::string&)> m_stageReport;
    /// The private folder of the run in progress (elastix's output lives here).
    std::string m_workFolder;
};
