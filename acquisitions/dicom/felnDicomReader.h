#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace gdcm
{
class ImageReader;
}

class felnAcquisitionAbstract;
class felnDicomProcessor;

/// One DICOM import: reads a probe file, picks the processor for its kind and lets
/// it read the file or folder. Used once, on the thread of the import.
class felnDicomReader
{
public:
    felnDicomReader();
    ~felnDicomReader();

    felnDicomReader(const felnDicomReader&) = delete;
    felnDicomReader& operator=(const felnDicomReader&) = delete;

    /// Throws std::runtime_error naming the failing step.
    void importDicomImage(const std::string& path);
    /// Handed to the processor: asked between the files of a folder.
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    /// The processor's acquisition; only after a successful import.
    felnAcquisitionAbstract* getAcquisition();

    void createDicomReader(const std::string& path);
    void createDicomProcessor(const std::string& path);
    void clean();

private:
    std::unique_ptr<gdcm::ImageReader> m_reader;
    std::unique_ptr<felnDicomProcessor> m_processor;
    std::string m_path;
    std::function<bool()> m_cancelled;
};
