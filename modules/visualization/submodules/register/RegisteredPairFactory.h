#pragma once

#include <functional>
#include <memory>

class AcquisitionModule;
class BaseModule;
class DiffusionAcquisitionModule;
class ModelRigidRegister;
class VisualizationTab;

/// How a new register becomes a registered pair on screen. The registered-pair
/// modules install one maker per kind of pair; the register-creation
/// controllers call it with the two modules (reference first), the reference
/// module's register model and the register id, and add the module it
/// returns to the module manager. An empty maker means that pairs cannot be
/// shown: the register is kept and the user is told.
namespace RegisteredPairFactory
{
using StructuralMaker = std::function<std::shared_ptr<BaseModule>(
    std::shared_ptr<AcquisitionModule> reference, std::shared_ptr<AcquisitionModule> floating,
    std::shared_ptr<ModelRigidRegister> registers, unsigned short id)>;
using DiffusionMaker = std::function<std::shared_ptr<BaseModule>(
    std::shared_ptr<DiffusionAcquisitionModule> reference, std::shared_ptr<AcquisitionModule> floating,
    std::shared_ptr<ModelRigidRegister> registers, unsigned short id)>;

inline StructuralMaker& structural()
{
    static StructuralMaker maker;
    return maker;
}

inline DiffusionMaker& diffusion()
{
    static DiffusionMaker maker;
    return maker;
}
/// Told of every visualization tab about to close, before its module goes:
/// the pairs built on that tab's module let go of it.
inline std::function<void(VisualizationTab*)>& tabClosing()
{
    static std::function<void(VisualizationTab*)> hook;
    return hook;
}
} // namespace RegisteredPairFactory
