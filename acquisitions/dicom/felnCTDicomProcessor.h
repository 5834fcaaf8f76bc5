#pragma once

#include "acquisitions/dicom/felnStructuralDicomProcessor.h"

/// Computed tomography: Modality "CT"; voxels keep their stored values.
class felnCTDicomProcessor : public felnStructuralDicomProcessor
{
public:
    explicit felnCTDicomProcessor(const std::string& path);

    /// True when the first value of the file's Modality is accepted (exact, case-sensitive).
    static bool canHandle(gdcm::Reader* reader);
    static bool accepts(const std::string& modality);

protected:
    bool acceptsModality(const std::string& modality) const override { return accepts(modality); }
};
