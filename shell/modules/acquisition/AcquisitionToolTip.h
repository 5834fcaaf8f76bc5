#pragma once

#include <string>

class felnAcquisitionAbstract;

/// The tool tip of an acquisition's tab: the path of a NIfTI file; for DICOM
/// the series description (when there is one) over the folder of the series.
std::string acquisitionToolTip(const felnAcquisitionAbstract* acquisition);
