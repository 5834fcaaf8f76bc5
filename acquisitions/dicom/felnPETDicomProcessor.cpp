/*
 * Supplies the settings that steer the shared structural processing for PT files: real values
 * under one map and attributes printed once, after a series. Values below zero go unreported,
 * because the initializer ends before that last field, which keeps its default of false.
 */
#include "acquisitions/dicom/felnPETDicomProcessor.h"

#include "acquisitions/model/felnAcquisitionAbstract.h"

namespace
{
const felnStructuralDicomProcessor::Kind& kind()
{
    static const felnStructuralDicomProcessor::Kind value{"felnPETDicomProcessor", "felnPETDicomProcessor::processFile",
                                                          PET_ACQUISITION,
                                                          felnStructuralDicomProcessor::PixelValues::RESCALED, false, true};
    return value;
}
} // namespace

felnPETDicomProcessor::felnPETDicomProcessor(const std::string& path) : felnStructuralDicomProcessor(path, kind())
{
}

bool felnPETDicomProcessor::canHandle(gdcm::Reader* reader)
{
    std::string modality;
    return readModality(reader, modality) && accepts(modality);
}

bool felnPETDicomProcessor::accepts(const std::string& modality)
{
    return modality == "PT";
}
