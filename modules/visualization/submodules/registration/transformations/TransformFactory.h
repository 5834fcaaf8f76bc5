#pragma once

#include <string>

class Transform;

/// Builds a transform from its configuration name: "Rigid", "AxialPlaneRigid",
/// "TranslationAndAxialRotation", "SagittalPlane", "Translation"; any other
/// name gives a RigidTransform. The caller owns the result.
class TransformFactory
{
public:
    static Transform* getTransform(std::string& name);
};
