#pragma once

#include "acquisitions/dicom/felnStructuralDicomProcessor.h"

/// Positron emission tomography: Modality "PT"; voxels are rescaled with each file's slope and
/// intercept.
class felnPETDicomProcessor : public felnStructuralDicomProcessor
{
public:
    explicit felnPETDicomProcessor(const std::string& path);

    /// True when the first value of the file's Modality is accepted (exact, case-sensitive).
    static bool canHandle(gdcm::Reader* reader);
    static bool accepts(const std::string& modality);

protected:
    bool acceptsModality(const std::string& modality) const override { return accepts(modality); }
};
