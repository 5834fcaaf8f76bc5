#pragma once

#include "acquisitions/dicom/felnStructuralDicomProcessor.h"

/// Magnetic resonance and nuclear medicine: Modality "MR" or "NM"; voxels are rescaled with the
/// slope and intercept read with the other attributes.
class felnMRIDicomProcessor : public felnStructuralDicomProcessor
{
public:
    explicit felnMRIDicomProcessor(const std::string& path);

    /// True when the first value of the file's Modality is accepted (exact, case-sensitive).
    static bool canHandle(gdcm::Reader* reader);
    static bool accepts(const std::string& modality);

protected:
    bool acceptsModality(const std::string& modality) const override { return accepts(modality); }
};
