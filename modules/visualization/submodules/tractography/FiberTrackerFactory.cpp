#include "modules/visualization/submodules/tractography/FiberTrackerFactory.h"

#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmComputeShader.h"
#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmGeometryShader.h"

std::unique_ptr<FiberTrackingAlgorithm> createFiberTracker(const DTI* dti, int majorVersion, int minorVersion)
{
    if (majorVersion > 3 && minorVersion > 2)
        return std::make_unique<FiberTrackingAlgorithmComputeShader>(dti);
    return std::make_unique<FiberTrackingAlgorithmGeometryShader>(dti);
}
