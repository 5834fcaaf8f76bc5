#pragma once

#include <string>

class felnAcquisitionAbstract;

/// Argument record of felnAcquisitionFactory::createAcquisition.
struct felnAcquisitionParameters
{
    /// A DICOM file, or a folder whose DICOM files (sub-folders included) are read.
    std::string path;
};

/// Entry of the DICOM import: reads a file or a folder into a new acquisition.
class felnAcquisitionFactory
{
public:
    /// Returns a new felnAcquisition (CT, MR/NM, PT) or felnDiffAcquisition that the caller owns;
    /// never null. Import failures are thrown as std::runtime_error naming the failing step;
    /// exceptions of GDCM or of allocation pass through unchanged. Runs on the caller's thread.
    static felnAcquisitionAbstract* createAcquisition(const felnAcquisitionParameters& parameters);
};
