#pragma once

#include "acquisitions/dicom/felnDicomProcessor.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

class felnDiffAcquisition;

/// Reads diffusion-weighted MR into a felnDiffAcquisition: an enhanced
/// multi-frame file (frames ordered slice by slice with the volumes
/// interleaved, b-value, directionality and gradient in the per-frame
/// functional groups), or a folder of single-frame files of one series, dealt
/// to the volumes in Instance Number order, each with its b-value and
/// gradient at the top level. Volumes that carry a b-value but no gradient
/// direction (isotropic, trace or b-matrix volumes) are left out in both
/// layouts, keeping the order of the others. The volumes end in LPS voxel
/// order, the origin following, and every gradient is turned from patient
/// axes onto the voxel axes.
class felnDiffMRIDicomProcessor : public felnDicomProcessor
{
public:
    explicit felnDiffMRIDicomProcessor(const std::string& path);
    ~felnDiffMRIDicomProcessor() override;

    /// Modality "MR" with Acquisition Contrast "DIFFUSION " at the top level or
    /// in item 1 of the private sequence (2005,140F).
    static bool canHandle(gdcm::Reader* reader);

    felnAcquisitionAbstract* getAcquisition() override;
    void processDicomFile() override;
    void processDicomDirectory() override;
    void createAcquisition() override;
    /// Not used for diffusion: no buffer, length 0, false.
    bool processPixelData(unsigned char** data, uint32_t* length) override;
    /// Whole-file mode (oneSlice false): de-interleaves the kept volumes into
    /// the acquisition; one-slice mode: the first frame of the open file as a
    /// new buffer of x * y 16-bit words. False when the samples are not 16-bit
    /// or the Pixel Data hold fewer frames than needed.
    bool processPixelData(unsigned char** data, uint32_t* length, bool oneSlice);
    bool canHandleFile() override;
    /// Closes the open file and, while processing is unfinished, deletes the acquisition.
    void clean() override;

    /// Dimensions, spacing, and b-values with gradients of the open enhanced file.
    void getImageDimensions();
    void getPixelSpacing();
    void getBvalsBvecs();
    /// Enhanced files: which frame of the file holds slice k of volume v
    /// (m_frameOf[k V + v]), from what each frame's functional groups say: its
    /// position along the slice normal (or its In-Stack Position Number) and
    /// its b-value, directionality and gradient, whatever the frames' order in
    /// the file. Sets the slice and volume counts and the measures; throws
    /// when the frames cannot be told apart or do not form whole volumes.
    void orderFrames();
    void reorientVolumes();
    void recalculateGradients();

protected:
    bool acceptsModality(const std::string& modality) const override;
    /// The voxels hold the stored samples.
    bool voxelsHoldRescaledValues() const override { return false; }

private:
    struct Measure
    {
        int32_t bValue = 0;
        float gradient[3] = {0.0f, 0.0f, 0.0f};
        bool isDWI = false;
        bool isB0 = false;
        /// The b-value as given, and what the file calls the measure.
        double b = 0.0;
        std::string directionality;
        /// Within the rounding of b-values and directions of another file.
        bool sameAs(const Measure& other) const;
    };
    /// Classes a measure: a reference volume below 50 s/mm^2 (b = 0, no
    /// direction), else weighted along its direction, else along the
    /// principal axis of its b-matrix (whose trace is its b-value), else
    /// neither (a trace or isotropic image, left out).
    static Measure classified(double b, const std::optional<std::array<double, 3>>& direction,
                              const std::optional<std::array<double, 6>>& bMatrix, std::string directionality);

    /// The measures of frames 1 .. count in file order (an element a frame
    /// lacks keeps the previous frame's value); shorter when a frame has no
    /// b-value yet.
    std::vector<Measure> frameMeasures(std::size_t count);
    void processDiffusionDirectory();
    /// Opens one file of the folder as the current file; throws when it holds
    /// no image or is of another modality than diffusion MR.
    bool openSliceFile(const std::string& path);
    /// The measure a per-slice file carries (its b-value, direction or b-matrix).
    Measure measureOfSliceFile() const;
    /// "3 (b = 1000, ISOTROPIC, first file IM3)": volume `volume` (from 0) left out.
    static std::string describeLeftOut(uint16_t volume, const Measure& measure, const std::string& firstFile);
    /// Tells the user (a load notice) which of the series' volumes were left out.
    void noticeLeftOut(const std::vector<std::string>& leftOut, std::size_t volumes);
    /// Appends the current file's slice at slice `slice` of a volume buffer of
    /// `slices` slices.
    bool readSliceData(uint16_t slice, unsigned char* volume);
    /// The volumes kept (in their order) and the acquisition's records set
    /// from them; the counts follow the kept volumes.
    void storeMeasures(const std::vector<Measure>& measures);
    /// Slice spacing and the direction of row 2 from the positions of the
    /// first two slices, when they are known.
    void takeSliceStep(const double first[3], const double second[3]);
    [[noreturn]] void fail(const std::string& operation, const std::string& text);

    /// Owned until the processing completes; then it belongs to whoever took
    /// it through getAcquisition().
    std::unique_ptr<felnDiffAcquisition> m_acquisition;
    /// One list of file paths per volume (per-slice folders).
    std::vector<std::vector<std::string>> m_volumeFiles;
    /// Enhanced files: the measure of every volume of the file and which are kept.
    std::vector<Measure> m_measures;
    std::vector<uint16_t> m_keptVolumes;
    /// Volumes of the file (before any is left out) and frames it holds.
    uint16_t m_fileVolumes = 0;
    uint32_t m_frames = 0;
    /// Enhanced files: the frame of slice k of volume v at k V + v, and the
    /// position (patient millimetres) of each slice when the frames give it.
    std::vector<uint32_t> m_frameOf;
    std::vector<std::array<double, 3>> m_slicePositions;
};
