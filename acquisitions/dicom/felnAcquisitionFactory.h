#pragma once

#include <functional>
#include <string>

class felnAcquisitionAbstract;

/// Argument record of felnAcquisitionFactory::createAcquisition.
struct felnAcquisitionParameters
{
    /// A DICOM file, or a folder whose DICOM files (sub-folders included) are read.
    std::string path;
    /// Asked between the files of a folder (may be empty); once it says yes
    /// the import stops with a std::runtime_error.
    std::function<bool()> cancelled;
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
