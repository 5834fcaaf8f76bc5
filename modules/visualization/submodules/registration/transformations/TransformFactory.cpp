/*
 * Matches the name exactly, including case, and allocates the chosen kind with new; the result
 * still needs its matrices computed before it maps points.
 */
#include "modules/visualization/submodules/registration/transformations/TransformFactory.h"

#include "modules/visualization/submodules/registration/transformations/RigidTransform.h"

Transform* TransformFactory::getTransform(std::string& name)
{
    if (name == "Rigid")
        return new RigidTransform();
    if (name == "AxialPlaneRigid")
        return new AxialPlaneRigidTransform();
    if (name == "TranslationAndAxialRotation")
        return new TranslationAndAxialRotationTransform();
    if (name == "SagittalPlane")
        return new SagittalPlaneTransform();
    if (name == "Translation")
        return new TranslationTransform();
    // An empty name or "rigid" in lower case also ends here.
    return new RigidTransform();
}
