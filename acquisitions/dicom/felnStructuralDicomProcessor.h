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
    /// 8- and 16-bit data become 16-bit words of value - base, base being the
    /// file's minimum when it is negative (else 0), clamped to 65535.
    bool processPixelData(unsigned char** data, uint32_t* length) override;
    bool canHandleFile() override;
    bool processPixelDataInto(unsigned char* destination, uint32_t capacity, uint32_t* length) override;
    /// Closes the open file and, while processing is unfinished, deletes the acquisition.
    void clean() override;

    /// How a stored 16-bit value becomes a voxel value.
    enum class PixelValues
    {
        STORED,                  ///< CT: the stored value; the file's rescale values are kept, not applied
        RESCALED_BY_ACQUISITION, ///< MRI: value x slope + intercept read with the other attributes
        RESCALED_BY_FILE         ///< PET: value x slope + intercept of each file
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

    /// False for CT: its voxels hold the stored values, so its VOI windows,
    /// given in rescaled units, are brought back to stored ones.
    bool voxelsHoldRescaledValues() const override { return m_kind.pixelValues != PixelValues::STORED; }

protected:
    felnStructuralDicomProcessor(const std::string& path, const Kind& kind);

    /// First value of Modality (0008,0060) of the reader's file; false when absent.
    static bool readModality(gdcm::Reader* reader, std::string& modality);

private:
    /// Writes the open file's voxels into destination when capacity is exactly
    /// their byte count; otherwise only tells that count through length.
    bool convertPixelData(unsigned char* destination, uint32_t capacity, uint32_t* length);
    void reportClampedVoxels();
    /// The acquisition's pixel format once its voxels are 16-bit words.
    void finishVoxelFormat();
    void shiftSeriesToStoredValues();

    Kind m_kind;
    /// Owned until the processing completes; then it belongs to whoever took
    /// it through getAcquisition().
    std::unique_ptr<felnAcquisition> m_acquisition;
    /// Voxel values of the file being converted, reused from file to file.
    std::vector<int32_t> m_values;
    /// Voxel values below 0 met during this processing (reported when asked).
    uint64_t m_valuesBelowZero = 0;
};
