// A DICOM file opened as the "File" panel opens one.

#include "DicomSeeds.h"
#include "FuzzSupport.h"

#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    feln_fuzz::writeSeedsIfAsked(feln_fuzz::dicomFileSeeds);
    feln_fuzz::silenceReaders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    feln_fuzz::writeInputFiles({{"image.dcm", std::string(reinterpret_cast<const char*>(data), size)}});
    const auto path = feln_fuzz::inputFolder() / "image.dcm";
    ModelAcquisitionSet set;
    set.loadDicomFile(path.string());
    for (felnAcquisitionAbstract* acquisition : set.getAcquisitions())
        delete acquisition;
    return 0;
}
