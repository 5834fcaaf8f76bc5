/*
 * Finds one readable DICOM image at a path, uses it to choose a processor for its kind of scan,
 * and hands that processor the whole path. importDicomImage drives the steps: createDicomReader
 * fills m_reader with the probe file, createDicomProcessor tests that reader and fills
 * m_processor, and the processor then reads the data itself. The probe must therefore be loaded
 * before the processor is chosen. Failures leave as exceptions, except that an unsuitable file in
 * a folder is logged and passed over.
 */
#include "acquisitions/dicom/felnDicomReader.h"

#include "acquisitions/dicom/felnCTDicomProcessor.h"
#include "acquisitions/dicom/felnDicomProcessor.h"
#include "acquisitions/dicom/felnDicomValues.h"
#include "acquisitions/dicom/felnDiffMRIDicomProcessor.h"
#include "acquisitions/dicom/felnMRIDicomProcessor.h"
#include "acquisitions/dicom/felnPETDicomProcessor.h"
#include "utilities/Diagnostics.h"

#include <gdcmDirectory.h>
#include <gdcmImageReader.h>
#include <gdcmSystem.h>

#include <stdexcept>


felnDicomReader::felnDicomReader() = default;

// Defined here, where the processor and gdcm headers are included, because the header only
// forward-declares the types its unique_ptr members must delete.
felnDicomReader::~felnDicomReader()
{
    clean();
}

void felnDicomReader::importDicomImage(const std::string& path)
{
    if (!gdcm::System::FileExists(path.c_str()))
        throw feln::Failure("felnDicomReader::importDicomImage", "The file " + path + " does not exist on the system!");
    m_path = path;
    if (gdcm::System::FileIsDirectory(path.c_str()))
    {
        gdcm::Directory directory;
        directory.Load(path, true);
        // The first listed file that holds a readable image decides the processor;
        // files before it are passed over so that one stray file does not end the load.
        for (const std::string& name : directory.GetFilenames())
        {
            // Asked outside the try block below, so a cancellation ends the import and is not
            // logged as one more skipped file.
            if (m_cancelled && m_cancelled())
                throw feln::Failure("felnDicomReader::importDicomImage", "The import of " + path + " was cancelled.");
            std::string problem = felnDicomProcessor::findProblemBeforeImageRead(name, true);
            if (problem.empty())
            {
                try
                {
                    createDicomReader(name);
                    if (felnDicomProcessor::validateMediaStorageIsImage(m_reader.get()))
                        break;
                    problem = "it holds no image";
                }
                catch (const std::runtime_error& error)
                {
                    problem = error.what();
                }
                // Reached only when the file was rejected, since an accepted one leaves the loop
                // by break. A null m_reader after the loop thus means that no file qualified.
                m_reader.reset();
            }
            feln::console::err("felnDicomReader::importDicomImage", feln::arrow::kShort,
                               "Skipping " + name + ": " + problem + ".");
        }
        if (!m_reader)
            throw feln::Failure("felnDicomReader::importDicomImage",
                                "No readable DICOM image was found in " + path + "!");
    }
    else
    {
        // A single file has no successor to fall back on, so a problem that would only skip a file
        // in a folder ends the import here.
        const std::string problem = felnDicomProcessor::findProblemBeforeImageRead(path, false);
        if (!problem.empty())
            throw feln::Failure("felnDicomReader::importDicomImage", "Failed to read: " + path + " (" + problem + ")");
        createDicomReader(path);
        if (!felnDicomProcessor::validateMediaStorageIsImage(m_reader.get()))
        {
            clean();
            throw feln::Failure("felnDicomReader::importDicomImage", "validateMediaStorageIsImage failed!");
        }
    }
    // The processor gets the path the caller gave, not the probe file's name, so for a folder it
    // sees the whole folder.
    createDicomProcessor(path);
    m_reader.reset();
    m_processor->setCancelCheck(m_cancelled);
    m_processor->processDicomImage();
}

felnAcquisitionAbstract* felnDicomReader::getAcquisition()
{
    // Null until createDicomProcessor has picked a processor.
    return m_processor ? m_processor->getAcquisition() : nullptr;
}

void felnDicomReader::createDicomReader(const std::string& path)
{
    m_reader = std::make_unique<gdcm::ImageReader>();
    m_reader->SetFileName(path.c_str());
    if (!m_reader->Read())
    {
        // Keeps the rule that a non-null m_reader holds a file that was read.
        m_reader.reset();
        throw feln::Failure("felnDicomReader::importDicomImage", "Failed to read: " + path);
    }
}

void felnDicomReader::createDicomProcessor(const std::string& path)
{
    gdcm::Reader* reader = m_reader.get();
    // Diffusion MR is asked first: such files pass the MRI test too.
    if (felnDiffMRIDicomProcessor::canHandle(reader))
        m_processor = std::make_unique<felnDiffMRIDicomProcessor>(path);
    else if (felnMRIDicomProcessor::canHandle(reader))
        m_processor = std::make_unique<felnMRIDicomProcessor>(path);
    else if (felnPETDicomProcessor::canHandle(reader))
        m_processor = std::make_unique<felnPETDicomProcessor>(path);
    else if (felnCTDicomProcessor::canHandle(reader))
        m_processor = std::make_unique<felnCTDicomProcessor>(path);
    else
    {
        // Only names the modality in the message; a file without the attribute gives an empty name
        // there.
        const auto modality = felnDicomValues::valueBytes(reader->GetFile().GetDataSet(), gdcm::Tag(0x0008, 0x0060));
        throw feln::Failure(
            "felnDicomReader::createDicomProcessor",
            "Can't handle this modality: " + (modality ? felnDicomValues::firstText(*modality) : std::string()) + "!");
    }
}

void felnDicomReader::clean()
{
    m_reader.reset();
    m_processor.reset();
}
