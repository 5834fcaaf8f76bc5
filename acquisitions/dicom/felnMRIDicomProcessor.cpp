/*
 * Supplies the settings that steer the shared structural processing for MR and NM files: real
 * values under one map, attributes printed after each file but not again after a series, and a
 * report of values below zero.
 */
#include "acquisitions/dicom/felnMRIDicomProcessor.h"

#include "acquisitions/model/felnAcquisitionAbstract.h"

namespace
{
const felnStructuralDicomProcessor::Kind& kind()
{
    static const felnStructuralDicomProcessor::Kind value{"felnMRIDicomProcessor", "felnMRIDicomProcessor::processDicomFile",
                                                          MRI_T1_T2_ACQUISITION,
                                                          felnStructuralDicomProcessor::PixelValues::RESCALED, true, false,
                                                          true};
    return value;
}
} // namespace

felnMRIDicomProcessor::felnMRIDicomProcessor(const std::string& path) : felnStructuralDicomProcessor(path, kind())
{
}

bool felnMRIDicomProcessor::canHandle(gdcm::Reader* reader)
{
    std::string modality;
    // A file without a Modality element stops at the first test, so accepts sees only text that
    // was read.
    return readModality(reader, modality) && accepts(modality);
}

bool felnMRIDicomProcessor::accepts(const std::string& modality)
{
    return modality == "MR" || modality == "NM";
}
