#pragma once

// Loading through the acquisition set, as the "File" panel does, for the
// targets of the NIfTI and DICOM readers.

#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"

#include <memory>
#include <string>

namespace feln_fuzz
{

/// Runs one load of the set and frees what it loaded (the set itself keeps
/// its acquisitions until the program ends).
inline void loadThroughTheSet(ModelAcquisitionSetEvent (ModelAcquisitionSet::*load)(std::string), const std::string& path)
{
    ModelAcquisitionSet set;
    (set.*load)(path);
    for (felnAcquisitionAbstract* acquisition : set.getAcquisitions())
    {
        const std::unique_ptr<felnAcquisitionAbstract> loaded(acquisition);
    }
}

} // namespace feln_fuzz
