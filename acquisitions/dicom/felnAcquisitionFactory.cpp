/*
 * Turns a path into one acquisition with a reader that lives only for the call, hands it the
 * cancel check before the import starts, and throws instead of returning null.
 */
#include "acquisitions/dicom/felnAcquisitionFactory.h"

#include "acquisitions/dicom/felnDicomReader.h"
#include "utilities/Diagnostics.h"

#include <stdexcept>

felnAcquisitionAbstract* felnAcquisitionFactory::createAcquisition(const felnAcquisitionParameters& parameters)
{
    felnDicomReader reader;
    reader.setCancelCheck(parameters.cancelled);
    reader.importDicomImage(parameters.path);
    felnAcquisitionAbstract* acquisition = reader.getAcquisition();
    if (!acquisition)
        throw feln::Failure("felnDicomReader::importDicomImage",
                            "No acquisition was read from " + parameters.path + "!");
    return acquisition;
}
