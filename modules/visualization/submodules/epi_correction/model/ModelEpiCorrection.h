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
/// folder, removed when the run ends, however it ends; the outputs are moved
/// into the output folder only once all of them are complete, so a failed or
/// stopped run leaves the folder as it was. Failures are thrown as
/// std::runtime_error with a sentence for the user; the previous run's
/// acquisition stays.
class ModelEpiCorrection
{
public:
    using Image = feln::epi::Image;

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

    Image reorient3DImageToLPS(Image& image);
    /// Takes the b-values of the series, writes the ".bval" beside
    /// `outputPath` and the ".bvec" through reorientAndSaveDiffusionGradient.
    /// Returns the index of the last volume with b = 0, -1 when there is none.
    /// Throws std::runtime_error when a file cannot be written.
    int processBvalsAndBvecs(std::string sourcePath, std::string outputPath, felnDiffAcquisition* source,
                             Image& anatomical);
    /// Re-expresses every gradient direction from the series' image axes in
    /// the anatomical image's axes and writes them as three lines (x, y, z).
    void reorientAndSaveDiffusionGradient(felnDiffAcquisition* source, Image& anatomical, std::ofstream& bvec);
    /// Copies volume `volume` of the series with its spacing and direction
    /// (origin 0) into `image`, a float image of the series' size.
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

    /// The tables of the last run: b-values, and gradients in the anatomical axes.
    const std::vector<float>& getBValues() const { return m_bValues; }
    const std::vector<std::array<float, 3>>& getGradients() const { return m_gradients; }

private:
    void interruptionPoint() const;

    std::unique_ptr<felnDiffAcquisition> m_diffAcq;
    std::vector<float> m_bValues;
    std::vector<std::array<float, 3>> m_gradients;

    feln::epi::ParameterMap m_rigidMap;
    feln::epi::ParameterMap m_bsplineMap;
    feln::epi::InterruptionCheck m_check;
    std::function<void(const std::string&)> m_stageReport;
    /// The private folder of the run in progress (elastix's output lives here).
    std::string m_workFolder;
};
