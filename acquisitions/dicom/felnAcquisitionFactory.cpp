#include "acquisitions/dicom/felnAcquisitionFactory.h"

#include <gdcmSystem.h>

#include <stdexcept>

felnAcquisitionAbstract* felnAcquisitionFactory::createAcquisition(const felnAcquisitionParameters& parameters)
{
    const std::string& path = parameters.path;
    if (!gdcm::System::FileExists(path.c_str()))
        throw std::runtime_error("felnDicomReader::importDicomImage -> The file " + path +
                                 " does not exist on the system!");
    throw std::runtime_error("felnDicomReader::importDicomImage -> DICOM import is not supported yet: " + path);
}
