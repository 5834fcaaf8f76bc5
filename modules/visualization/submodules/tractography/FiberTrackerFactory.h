#pragma once

#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithm.h"

#include <memory>

/// The tracker for a context of OpenGL major.minor: the compute-shader
/// tracker when the major version is above 3 and the minor version above 2
/// (the two numbers are tested separately: 4.3 to 4.6), the geometry-shader
/// tracker otherwise (3.x, 4.0 to 4.2). Makes no OpenGL call.
std::unique_ptr<FiberTrackingAlgorithm> createFiberTracker(const DTI* dti, int majorVersion, int minorVersion);
