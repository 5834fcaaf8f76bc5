// A folder of up to three DICOM files, listed as the folder dialog lists one
// (only the files whose structure passes the check reach GDCM's scanner) and
// imported as the "File" panel imports a folder.

#include "DicomSeeds.h"
#include "FuzzLoad.h"
#include "FuzzSupport.h"

#include "acquisitions/preprocessing/GDCMFunctions.h"

#include <gdcmScanner.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    feln_fuzz::initializeTarget(feln_fuzz::dicomFolderSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const auto parts = feln_fuzz::splitParts(data, size, 3);
    std::vector<std::pair<std::string, std::string>> named;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        named.emplace_back("IM" + std::to_string(i + 1), parts[i]);
        files.push_back((feln_fuzz::inputFolder() / named.back().first).string());
    }
    feln_fuzz::writeInputFiles(named);
    const auto& folder = feln_fuzz::inputFolder();
    gdcm::Scanner scanner;
    GDCMFunctions::addingTagsFromVector(GDCMFunctions::seriesListingTags(), scanner);
    scanner.Scan(GDCMFunctions::structurallySoundFiles(files));

    feln_fuzz::loadThroughTheSet(&ModelAcquisitionSet::loadDicomFolder, folder.string());
    return 0;
}
