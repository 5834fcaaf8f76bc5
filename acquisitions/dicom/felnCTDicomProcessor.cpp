/*
 * Supplies what sets CT apart from the shared structural processor: a fixed Kind record for the
 * base constructor and one modality test, reached statically or through the acceptsModality
 * override.
 */
#include "acquisitions/dicom/felnCTDicomProcessor.h"

#include "acquisitions/model/felnAcquisitionAbstract.h"

namespace
{
const felnStructuralDicomProcessor::Kind& kind()
{
    // Built on the first call, so it is ready whenever a constructor asks for it.
    static const felnStructuralDicomProcessor::Kind value{"felnCTDicomProcessor", "felnCTDicomProcessor::processFile",
                                                          CT_ACQUISITION,
                                                          felnStructuralDicomProcessor::PixelValues::STORED, false, true};
    return value;
}
} // namespace

felnCTDicomProcessor::felnCTDicomProcessor(const std::string& path) : felnStructuralDicomProcessor(path, kind())
{
}

bool felnCTDicomProcessor::canHandle(gdcm::Reader* reader)
{
    std::string modality;
    return readModality(reader, modality) && accepts(modality);
}

bool felnCTDicomProcessor::accepts(const std::string& modality)
{
    return modality == "CT";
}
