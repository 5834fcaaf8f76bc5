// A DICOM file opened as the "File" panel opens one.

#include "DicomSeeds.h"
#include "FuzzLoad.h"
#include "FuzzSupport.h"


extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    feln_fuzz::initializeTarget(feln_fuzz::dicomFileSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The string is built from pointer and length, so zero bytes inside the data stay in the file
    // instead of cutting it short at the first one.
    feln_fuzz::writeInputFiles({{"image.dcm", std::string(reinterpret_cast<const char*>(data), size)}});
    const auto path = feln_fuzz::inputFolder() / "image.dcm";
    feln_fuzz::loadThroughTheSet(&ModelAcquisitionSet::loadDicomFile, path.string());
    return 0;
}
