#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gdcm
{
class DataSet;
class File;
class Image;
class ImageReader;
class Reader;
} // namespace gdcm

class felnAcquisition;
class felnAcquisitionAbstract;
class felnImageDescription;

/// Abstract DICOM processor: one subclass per kind of data (CT, MR/NM, PT, and
/// diffusion MR). Keeps the GDCM objects of the one file it has open, reads a
/// file or a folder into its acquisition and owns that acquisition until the
/// processing has finished. Lives on the thread of one import, alone.
class felnDicomProcessor
{
public:
    /// The file a processor has open. The reader owns the file, data set and image.
    struct ReaderObjs
    {
        std::unique_ptr<gdcm::ImageReader> reader;
        gdcm::File* file = nullptr;
        /// Top-level data set: every attribute is looked up here.
        gdcm::DataSet* dataSet = nullptr;
        const gdcm::Image* image = nullptr;
        /// The file's path.
        std::string path;
        /// Compressed Pixel Data as the decoder program (felnDicomDecoder) decoded
        /// them (see decodedPixelData); empty for native files.
        std::vector<char> decodedPixels;
        bool decodedByProbe = false;
        ~ReaderObjs();
    };

    explicit felnDicomProcessor(const std::string& path);
    virtual ~felnDicomProcessor();

    felnDicomProcessor(const felnDicomProcessor&) = delete;
    felnDicomProcessor& operator=(const felnDicomProcessor&) = delete;

    virtual felnAcquisitionAbstract* getAcquisition() = 0;
    /// Reads the open file into the acquisition.
    virtual void processDicomFile() = 0;
    /// Reads the folder named by the path into the acquisition.
    virtual void processDicomDirectory() = 0;
    virtual void createAcquisition() = 0;
    /// Hands out a new voxel buffer of the open file (new[], owned by the receiver)
    /// and its length in bytes; false when the pixel data cannot be converted.
    virtual bool processPixelData(unsigned char** data, uint32_t* length) = 0;
    /// The processor's recognition test applied to the open file.
    virtual bool canHandleFile() = 0;
    /// Opens a file with its pixel data; throws std::runtime_error when GDCM cannot
    /// read it or when it would trip an assertion inside GDCM's image reading.
    virtual void createGDCMDicomReader(const std::string& path);
    /// Closes the open file.
    virtual void clean();
    /// Prints a summary of the open file on standard output.
    virtual void printDicomInfo();

    /// True when the file the reader has read holds an image; throws when its SOP
    /// class cannot be determined.
    static bool validateMediaStorageIsImage(gdcm::ImageReader* reader);

    /// Empty when the file can be handed to gdcm::ImageReader (GDCM reads its
    /// header and nothing in it is known to trip an assertion in GDCM's image
    /// reading) and, with requireImage, its SOP class is an image class; otherwise
    /// what is wrong with it.
    /// A file of compressed Pixel Data is also decoded once by the decoder program,
    /// since GDCM's decoders end the process on some damaged streams.
    static std::string findProblemBeforeImageRead(const std::string& path, bool requireImage);
    /// As findProblemBeforeImageRead, for a caller that lets GDCM decode the
    /// Pixel Data in this process (ITK's DICOM reader): native Pixel Data are
    /// decoded once by the decoder program too, since GDCM's raw decoding also
    /// asserts on some damaged files.
    static std::string findProblemBeforeGdcmDecodes(const std::string& path, bool requireImage);
    /// The same checks for a reading of the header alone (gdcm::Reader up to
    /// the Pixel Data), without the decoding.
    static std::string findProblemBeforeHeaderRead(const std::string& path, bool requireImage);

    /// Slice order: Image Position (Patient) along the slice normal (row x
    /// column of a's Image Orientation (Patient)), then Slice Location, then
    /// Instance Number. Files that no rule orders compare as equivalent.
    static bool sortFunc(const gdcm::DataSet& a, const gdcm::DataSet& b);

    /// Grows a voxel buffer: a new array of newSize bytes (rounded down to whole
    /// 16-bit words for 16-bit data) holding the first bytesToKeep bytes of the old
    /// one, which is released. Null, and the old buffer untouched, when the scalar
    /// type is neither 8- nor 16-bit.
    unsigned char* reallocMem(unsigned char* buffer, uint32_t bytesToKeep, uint32_t newSize);

    /// Processes the path as a file or as a folder; runs once. The files of a
    /// folder that were skipped (damaged, unreadable) are named in a load
    /// notice of the acquisition.
    void processDicomImage();

    /// Asked between the files of a folder (from the import's thread); once it
    /// says yes the processing stops with a std::runtime_error.
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

    const ReaderObjs* getReaderObjs() const { return m_readerObjs.get(); }
    bool isDirectory() const { return m_isDirectory; }
    const std::string& getFilePath() const { return m_path; }
    /// A gdcm::PixelFormat::ScalarType value, set by getPixelFormat.
    const uint32_t& getStype() const { return m_stype; }
    bool wasProcessed() const { return m_processed; }

    // Attribute readers of the open file, over what a structural volume and a
    // diffusion series share (felnImageDescription).
    void getPixelFormat(felnImageDescription& acquisition);
    void getRescaleSlopeIntercept(felnImageDescription& acquisition);
    void getImageOrigin(felnImageDescription& acquisition);
    void getPixelSpacing(felnImageDescription& acquisition);
    void getOrientation(felnImageDescription& acquisition);
    void getPixelStorageValueInterpretation(felnImageDescription& acquisition);
    void getPatientInfo(felnAcquisitionAbstract& acquisition);

protected:
    /// Reads the processor's folder as one series into the acquisition: the series
    /// with the smallest Series Instance UID, in slice order. Files that cannot be
    /// read or hold no image are skipped with a line on standard error.
    void processDirectory(felnAcquisition& acquisition);

    /// Converts the open file's pixel data straight into destination, which has room
    /// for capacity bytes; length receives the bytes the file gives. False when the
    /// data cannot be converted or do not fit. The default goes through processPixelData.
    virtual bool processPixelDataInto(unsigned char* destination, uint32_t capacity, uint32_t* length);

    /// The recognition test on a Modality value (first value, as read).
    virtual bool acceptsModality(const std::string& modality) const = 0;

    /// Whether the voxels hold rescaled values (stored value x slope +
    /// intercept), the units VOI windows are given in. When they hold the
    /// stored values, window centres and widths are brought back to those.
    virtual bool voxelsHoldRescaledValues() const { return true; }

    /// Throws when the cancel check says the user gave up.
    void stopIfCancelled() const;
    /// Leaves a file of the folder out: a line on standard error, and the
    /// file and why in the notice processDicomImage adds.
    void skipFile(const char* operation, const std::string& path, const std::string& problem);
    /// The same for a file whose read threw `error`: the line gives its
    /// what(), the notice its words for the user (feln::textOf).
    void skipFile(const char* operation, const std::string& path, const std::exception& error);

    /// Whether VOI windows are kept as the files give them (m_fileWindows)
    /// until the processor knows how its voxels hold the values, instead of
    /// being stored in voxel terms as each file is read.
    virtual bool defersWindows() const { return false; }
    /// Centre and width of every window read, in the files' rescaled units.
    std::vector<std::pair<double, double>> m_fileWindows;

    /// Per slice of the series read last, how far (in voxels along x and y)
    /// it lies within its plane from where the stack's grid puts it; empty
    /// when every slice lies on the grid.
    std::vector<std::array<double, 2>> m_sliceOffsets;
    /// Moves every slice of the series read last within its plane by its
    /// offset (bilinear, rounded), so that each lies on the stack's grid;
    /// voxels no slice covers take the lowest stored value. Runs once the
    /// voxels hold the volume's words (one map for every slice).
    void placeSlicesInPlane(felnAcquisition& acquisition);
    /// A multi-frame file whose frames say where they lie (the Plane Position
    /// of each frame): its frames in increasing position along the slice
    /// normal, the origin at the lowest, the spacing from their positions.
    /// Throws when two frames share a position.
    void stackFramesAlongNormal(felnAcquisition& acquisition);

private:
    std::unique_ptr<ReaderObjs> m_readerObjs;
    uint32_t m_stype = 14; // gdcm::PixelFormat::UNKNOWN until getPixelFormat
    std::string m_path;
    bool m_isDirectory = false;
    bool m_processed = false;
    std::function<bool()> m_cancelled;
    /// Files of the folder left out, with why.
    std::vector<std::pair<std::string, std::string>> m_skippedFiles;
};
