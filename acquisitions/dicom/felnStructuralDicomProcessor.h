#pragma once

#include "acquisitions/dicom/felnDicomProcessor.h"

#include <vector>

class felnAcquisition;

/// What the CT, MRI and PET processors share: one felnAcquisition read from a
/// single file (one or several frames) or from one series of a folder, stored
/// as non-negative voxels and reoriented to LPS.
class felnStructuralDicomProcessor : public felnDicomProcessor
{
public:
    ~felnStructuralDicomProcessor() override;

    felnAcquisitionAbstract* getAcquisition() override;
    void processDicomFile() override;
    void processDicomDirectory() override;
    void createAcquisition() override;
    /// 8- and 16-bit data become 16-bit words of the stored values (two's
    /// complement when signed), which the processing brings to the volume's
    /// levels once every file is read.
    bool processPixelData(unsigned char** data, uint32_t* length) override;
    bool canHandleFile() override;
    bool processPixelDataInto(unsigned char* destination, uint32_t capacity, uint32_t* length) override;
    /// Closes the open file and, while processing is unfinished, deletes the acquisition.
    void clean() override;

    /// What the voxels of a volume hold. Either way the volume's rescale slope
    /// and intercept give the real value of a voxel: voxel x slope + intercept.
    enum class PixelValues
    {
        /// CT: the stored values (shifted by a negative minimum), with the files'
        /// rescale values beside them, unless the files of a series differ in those.
        STORED,
        /// MRI and PET: the real values (stored value x slope + intercept of
        /// each file) under one map for the whole volume (felnLevelMap).
        RESCALED
    };

    struct Kind
    {
        const char* className;
        /// Names the failing operation in the missing-UID and pixel-data errors.
        const char* fileOperation;
        int32_t acquisitionType;
        PixelValues pixelValues;
        bool printsAfterEachFile;
        bool printsAfterSeries;
        /// Reports the voxel values below 0 of a load on standard error.
        bool reportsValuesBelowZero = false;
    };

    /// The windows follow the map of the voxels, known once every file is read.
    bool defersWindows() const override { return true; }

protected:
    felnStructuralDicomProcessor(const std::string& path, const Kind& kind);

    /// First value of Modality (0008,0060) of the reader's file; false when absent.
    static bool readModality(gdcm::Reader* reader, std::string& modality);

private:
    /// Writes the open file's voxels into destination when capacity is exactly
    /// their byte count; otherwise only tells that count through length.
    bool convertPixelData(unsigned char* destination, uint32_t capacity, uint32_t* length);
    void reportValuesBelowZero();
    /// The acquisition's pixel format once its voxels are 16-bit words.
    void finishVoxelFormat();
    /// Brings the stored values of every file read to the volume's words
    /// under one map, records it as the rescale slope and intercept, and
    /// brings the files' windows to the same levels.
    void mapToVolumeLevels();

    Kind m_kind;
    /// Owned until the processing completes; then it belongs to whoever took
    /// it through getAcquisition().
    std::unique_ptr<felnAcquisition> m_acquisition;
    /// The rescale of each file converted, in the order their voxels follow
    /// each other in the volume.
    struct FileRescale
    {
        double slope;
        double intercept;
        std::size_t voxels;
    };
    std::vector<FileRescale> m_fileRescales;
    /// Real values below 0 met during this processing (reported when asked).
    uint64_t m_valuesBelowZero = 0;
};
