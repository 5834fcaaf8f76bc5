#pragma once

#include <gdcmTag.h>

/// Attributes the DICOM processors read in more than one place.
namespace felnDicomTags
{
inline const gdcm::Tag kModality(0x0008, 0x0060);
inline const gdcm::Tag kSeriesInstanceUID(0x0020, 0x000E);
inline const gdcm::Tag kTriggerTime(0x0018, 0x1060);
inline const gdcm::Tag kImagePositionPatient(0x0020, 0x0032);
inline const gdcm::Tag kImageOrientationPatient(0x0020, 0x0037);
inline const gdcm::Tag kSliceLocation(0x0020, 0x1041);
inline const gdcm::Tag kInstanceNumber(0x0020, 0x0013);
inline const gdcm::Tag kPixelData(0x7FE0, 0x0010);
} // namespace felnDicomTags
