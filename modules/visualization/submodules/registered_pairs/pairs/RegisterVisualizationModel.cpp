/*
 * Builds registered pairs, modules that show a reference and a floating acquisition together, and
 * keeps track of the living ones. installRegisteredPairModules() puts two makers and a tab-closing
 * hook into RegisteredPairFactory. A made pair adds itself to a process-wide registry, and
 * loadSubModules() later fills its tab from a static list kept per kind of pair. The coordinated
 * sub-modules in that list tie the pair's models to those of its two source modules. That tie has
 * to end while both modules still exist, so detach() and the RegisteredPair destructor end the
 * coordination before anything is let go.
 */
#include "modules/visualization/submodules/registered_pairs/pairs/RegisterVisualizationModel.h"

#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/MPR/submodule/VisSubModuleMPR.h"
#include "modules/visualization/submodules/captions/VisSubModuleTextRenderer.h"
#include "modules/visualization/submodules/cursor/submodule/VisSubModuleCursor.h"
#include "modules/visualization/submodules/dti/submodule/VisSubModuleDTI.h"
#include "modules/visualization/submodules/hardi/VisSubModuleHARDI.h"
#include "modules/visualization/submodules/register/ModelRigidRegister.h"
#include "modules/visualization/submodules/register/RegisteredPairFactory.h"
#include "modules/visualization/submodules/registered_pairs/blending/VisSubModuleRegisterVolumeRenderer.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisteredDiffusionRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/registered_pairs/cr/RegisteredCropShaders.h"
#include "modules/visualization/submodules/registered_pairs/cr/VisSubModuleCoordinatedCRRegDiff.h"
#include "modules/visualization/submodules/registered_pairs/cr/VisSubModuleRegisteredCR.h"
#include "modules/visualization/submodules/registered_pairs/pairs/VisSubModuleCoordinated.h"
#include "modules/visualization/submodules/registered_pairs/pairs/VisSubModuleCoordinatedDisplay.h"
#include "modules/visualization/submodules/roi/submodule/VisSubModuleROI.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/VisSubModuleDiffusionVolumeRenderer.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleSingleVolumeRenderer.h"
#include "renderer/felnRender2D.h"
#include "renderer/felnRender3D.h"
#include "shell/modules/misc/VisSubModuleMisc.h"

#include <algorithm>

// ---- common ----

namespace
{
// The list is a function-local static, so it is built at first use and does not depend on the
// initialisation order of other globals. It holds plain pointers without ownership: the base
// constructor adds an entry and the base destructor removes it.
std::vector<RegisteredPairBase*>& registry()
{
    static std::vector<RegisteredPairBase*> pairs;
    return pairs;
}

/// The sub-modules of a pair over its reference module type, in the order they
/// are added (each coordinated sub-module comes after those whose models it
/// keeps in step), with the makers of those both kinds of pair share (all but
/// the volume renderer, CR and the diffusion features). A diffusion pair's raw
/// diffusion display follows the rendering settings (`afterRendering`), its
/// CR sub-modules follow the cursor (`cr`), its diffusion features the misc
/// tools (`features`).
template <class Pair, class Reference>
SubModuleList<Pair> pairSubModules(const std::vector<std::string>& afterRendering, const std::vector<std::string>& cr,
                                   const std::vector<std::string>& features)
{
    // With the structural arguments (nothing, one CR name, nothing) the order comes to 2 + 0 + 10
    // + 1 + 1 + 0 + 1 = 15 names. The diffusion arguments give 2 + 1 + 10 + 2 + 1 + 5 + 1 = 22.
    std::vector<std::string> order{"VisSubModuleBaseVolumeRenderer", "VisSubModuleCoordinatedRendering"};
    order.insert(order.end(), afterRendering.begin(), afterRendering.end());
    order.insert(order.end(), {"VisSubModuleTransformation", "VisSubModuleCoordinated3DTransformation",
                               "VisSubModule2D3DSlicing", "VisSubModuleCoordinated3DClipping",
                               "VisSubModuleCoordinated2DTransformation", "VisSubModuleCoordinated2DSlice",
                               "VisSubModuleMPR", "VisSubModuleCoordinatedMPR", "VisSubModuleCursor",
                               "VisSubModuleCoordinatedCursor"});
    order.insert(order.end(), cr.begin(), cr.end());
    order.emplace_back("VisSubModuleMisc");
    order.insert(order.end(), features.begin(), features.end());
    order.emplace_back("VisSubModuleTextRenderer");
    // The order is fixed here, and the set() calls then attach makers by name, so each string
    // passed to set() has to match one in the order exactly. Thirteen names get their maker in
    // this function; the caller supplies the others.
    SubModuleList<Pair> l(std::move(order));
    using Floating = AcquisitionModule;
    // The makers ignore the pair they are given. A coordinated sub-module learns its pair later,
    // in init(), which casts the module it receives to Pair.
    l.set("VisSubModuleCoordinatedRendering", [](Pair*) -> VisualizationSubModule* {
        return new VisSubModuleCoordinatedRendering<Pair, Reference, Floating>();
    });
    l.set("VisSubModuleTransformation", [](Pair*) -> VisualizationSubModule* { return new VisSubModuleTransformation(); });
    // Its connect() looks up "VisSubModuleTransformation" by name in the pair and both source
    // modules, and gets null for a module that does not have it yet. That is why the plain
    // sub-module stands before the coordinated one in the order.
    l.set("VisSubModuleCoordinated3DTransformation", [](Pair*) -> VisualizationSubModule* {
        return new VisSubModuleCoordinated3DTransformation<Pair, Reference, Floating>();
    });
    l.set("VisSubModule2D3DSlicing", [](Pair*) -> VisualizationSubModule* { return new VisSubModule2D3DSlicing<Pair>(); });
    // Clipping needs two earlier sub-modules of the pair: the slicing one for the clipping model
    // and the volume renderer for the 3D rendering model.
    l.set("VisSubModuleCoordinated3DClipping", [](Pair*) -> VisualizationSubModule* {
        return new VisSubModuleCoordinated3DClipping<Pair, Reference, Floating>();
    });
    l.set("VisSubModuleCoordinated2DTransformation", [](Pair*) -> VisualizationSubModule* {
        return new VisSubModuleCoordinated2DTransformation<Pair, Reference, Floating>();
    });
    // The captions this one takes over belong to the floating module's text renderer, not to the
    // pair's, so the pair's own text renderer can still come last in the order.
    l.set("VisSubModuleCoordinated2DSlice", [](Pair*) -> VisualizationSubModule* {
        return new VisSubModuleCoordinated2DSlice<Pair, Reference, Floating>();
    });
    l.set("VisSubModuleMPR", [](Pair*) -> VisualizationSubModule* { return new VisSubModuleMPR<Pair>(); });
    l.set("VisSubModuleCoordinatedMPR", [](Pair*) -> VisualizationSubModule* {
        return new VisSubModuleCoordinatedMPR<Pair, Reference, Floating>();
    });
    l.set("VisSubModuleCursor", [](Pair*) -> VisualizationSubModule* { return new VisSubModuleCursor<Pair>(); });
    // Unlike the other coordinated sub-modules in the pair's header, this one makes its handler in
    // onAllRenderingSurfacesCreated(); connect() just collects the cursor models and takes the
    // floating tab's cursor features.
    l.set("VisSubModuleCoordinatedCursor", [](Pair*) -> VisualizationSubModule* {
        return new VisSubModuleCoordinatedCursor<Pair, Reference, Floating>();
    });
    l.set("VisSubModuleMisc", [](Pair*) -> VisualizationSubModule* {
        return new VisSubModuleMisc<Pair, felnAbstractRender, felnAbstractRender>(new ControllerMiscToolTab());
    });
    l.set("VisSubModuleTextRenderer", [](Pair*) -> VisualizationSubModule* { return new VisSubModuleTextRenderer<Pair>(); });
    return l;
}
} // namespace

// Creates the coordination data that handlers receive as a plain pointer through
// getRegisterCoordinationData(). Handlers must therefore be gone before this object's members are
// destroyed, which the RegisteredPair destructor sees to by ending the coordination first.
RegisteredPairBase::RegisteredPairBase(std::string className, std::shared_ptr<ModelRigidRegister> registers,
                                       unsigned short id)
    : VisualizationModule(std::move(className)), m_Registers(std::move(registers)), m_RegisterId(id),
      m_Coordination(std::make_unique<RegisterCoordinationData>())
{
    // Appending keeps the registry in order of creation. The pair is listed from here on, although
    // the derived part, with showsTab() and releaseModules(), is not constructed yet.
    registry().push_back(this);
}

RegisteredPairBase::~RegisteredPairBase()
{
    std::vector<RegisteredPairBase*>& pairs = registry();
    // Erase-remove keeps the remaining pairs in their order and does nothing if this pair is not
    // listed. It shifts elements, so a loop running directly over the registry would break if a
    // pair died inside it.
    pairs.erase(std::remove(pairs.begin(), pairs.end(), this), pairs.end());
}

// Hands out the registry itself, not a snapshot: the contents change as pairs come and go. Copy it
// before a loop whose body may create or destroy a pair.
const std::vector<RegisteredPairBase*>& RegisteredPairBase::livePairs()
{
    return registry();
}

// Asks the register model at each call instead of caching, and falls back to the identity when the
// pair was made without one. detach() keeps the register, so the matrix can still be read
// afterwards. The coordinated sub-modules read it in connect() and convert it to their own view
// coordinates.
glm::mat4 RegisteredPairBase::getRegistrationMatrix() const
{
    return m_Registers ? m_Registers->getRegistrationMatrix(m_RegisterId) : glm::mat4(1.0f);
}

// Used for the 2D slice coordination, which maps from the reference's planes into the floating
// volume. The 3D, MPR and clipping helpers start from the forward matrix instead.
glm::mat4 RegisteredPairBase::getInverseRegistrationMatrix() const
{
    return m_Registers ? m_Registers->getRegistrationMatrixInv(m_RegisterId) : glm::mat4(1.0f);
}

// May run twice for one pair, first from detach() and again from the destructor.
// PairCoordinatedSubModule allows for this: on the second run the handler is null and no taken
// features are left, so restoreFloating() receives false and leaves the floating views alone.
void RegisteredPairBase::endCoordination()
{
    for (VisualizationSubModule* subModule : getVisSubModules())
    {
        if (auto* coordinated = dynamic_cast<CoordinatedVisSubModule*>(subModule))
            coordinated->endCoordination();
        // PairModuleWatcher is not related to VisualizationSubModule, so this is a cross-cast that
        // succeeds when the concrete class derives from both. The two tests are independent: a
        // sub-module that is both coordinated and a watcher gets both calls.
        if (auto* watcher = dynamic_cast<PairModuleWatcher*>(subModule))
            watcher->releasePairModules();
    }
}

// The order matters: sub-modules hold plain pointers to models and state of the floating module,
// and they restore that module while ending the coordination. Releasing the modules first could
// destroy what those pointers refer to.
void RegisteredPairBase::detach()
{
    // A pair can be asked twice, for instance by its owner and by the tab hook; the second call
    // returns here.
    if (m_Detached)
        return;
    // Set before the work starts, so a nested call made while the sub-modules let go returns at
    // once, and isDetached() already answers true to them.
    m_Detached = true;
    endCoordination();
    // The blended views keep the modules' textures, but show the reference alone.
    if (auto* volume = dynamic_cast<VisSubModuleRegisterVolumeRendererBase*>(
            getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME)))
        volume->showReferenceAlone();
    // Comes last because dropping these references may destroy a module if the pair was its last
    // owner.
    releaseModules();
}

// ---- one pair ----

template <class Derived, class ReferenceModule, class ReferenceAcquisition>
RegisteredPair<Derived, ReferenceModule, ReferenceAcquisition>::RegisteredPair(
    std::string className, std::shared_ptr<ReferenceModule> reference, std::shared_ptr<AcquisitionModule> floating,
    std::shared_ptr<ModelRigidRegister> registers, unsigned short registerId)
    : RegisteredPairBase(std::move(className), std::move(registers), registerId), m_Reference(std::move(reference)),
      m_Floating(std::move(floating)), m_ReferenceAcquisition(m_Reference ? m_Reference->getAcquisition() : nullptr),
      m_FloatingAcquisition(m_Floating ? m_Floating->getAcquisition() : nullptr)
{
}

// The work is done here and not in the base destructor because m_Reference and m_Floating are
// members of this class: by the time the base destructor runs, the pair's hold on both modules is
// already gone.
template <class Derived, class ReferenceModule, class ReferenceAcquisition>
RegisteredPair<Derived, ReferenceModule, ReferenceAcquisition>::~RegisteredPair()
{
    // Before any sub-module goes: the handlers leave the models of this
    // module's sub-modules and of the two others while all of them live.
    endCoordination();
}

// The null test matters because a module without a tab would otherwise match a null argument.
// After detach() both modules are null, so the answer is false for every tab and later tab
// closings pass the pair over.
template <class Derived, class ReferenceModule, class ReferenceAcquisition>
bool RegisteredPair<Derived, ReferenceModule, ReferenceAcquisition>::showsTab(const VisualizationTab* tab) const
{
    return tab != nullptr && ((m_Reference && m_Reference->getVisualizationTab() == tab) ||
                              (m_Floating && m_Floating->getVisualizationTab() == tab));
}

// Gives up the shared ownership but leaves the two plain acquisition pointers set, so
// getAcquisition() still answers while getReferenceModule() and getFloatingModule() return null.
template <class Derived, class ReferenceModule, class ReferenceAcquisition>
void RegisteredPair<Derived, ReferenceModule, ReferenceAcquisition>::releaseModules()
{
    m_Reference.reset();
    m_Floating.reset();
}

template <class Derived, class ReferenceModule, class ReferenceAcquisition>
void RegisteredPair<Derived, ReferenceModule, ReferenceAcquisition>::loadSubModules()
{
    createVisualizationTab("Reg", false);
    // Derived names the concrete pair class, which makes the downcast valid and picks that class's
    // own static list without a virtual call.
    Derived::subModules().addTo(static_cast<Derived*>(this));
}

template <class Derived, class ReferenceModule, class ReferenceAcquisition>
std::unique_ptr<felnAbstractRender> RegisteredPair<Derived, ReferenceModule, ReferenceAcquisition>::createRenderer3D()
{
    return std::make_unique<felnRender3D>();
}

template <class Derived, class ReferenceModule, class ReferenceAcquisition>
std::unique_ptr<felnAbstractRender> RegisteredPair<Derived, ReferenceModule, ReferenceAcquisition>::createRenderer2D()
{
    return std::make_unique<felnRender2D>();
}

// The template's members are defined in this source file, so other translation units link against
// these two instantiations. A further kind of pair needs its own line here.
template class RegisteredPair<RegisterVisualizationModel, AcquisitionModule, felnAcquisition>;
template class RegisteredPair<DiffusionRegisterVisualizationModel, DiffusionAcquisitionModule, felnDiffAcquisition>;

// ---- structural ----

RegisterVisualizationModel::RegisterVisualizationModel(std::vector<std::shared_ptr<AcquisitionModule>>& modules,
                                                       std::shared_ptr<ModelRigidRegister> registers,
                                                       unsigned short registerId)
    : RegisteredPair("RegisterVisualizationModel", modules.size() > 0 ? modules[0] : nullptr,
                     modules.size() > 1 ? modules[1] : nullptr, std::move(registers), registerId)
{
}

SubModuleList<RegisterVisualizationModel>& RegisterVisualizationModel::subModules()
{
    using Pair = RegisterVisualizationModel;
    // Built on the first call and then shared by all structural pairs. The list is returned by
    // non-const reference, so a change to it affects the pairs that load their sub-modules
    // afterwards, not one pair alone.
    static SubModuleList<Pair> list = [] {
        SubModuleList<Pair> l = pairSubModules<Pair, AcquisitionModule>({}, {"VisSubModuleRegisteredCR"}, {});
        // Completes the two names the shared helper leaves without a maker for this kind of pair:
        // the volume renderer and the CR sub-module.
        l.set("VisSubModuleBaseVolumeRenderer",
              [](Pair*) -> VisualizationSubModule* { return new VisSubModuleRegisterVolumeRenderer<Pair>(); });
        l.set("VisSubModuleRegisteredCR", [](Pair*) -> VisualizationSubModule* {
            return new VisSubModuleRegisteredCR<Pair, RegisterRaycastingWithCropShader, RegisterRaycastingVolumeRenderer3D>();
        });
        return l;
    }();
    return list;
}

// ---- diffusion ----

DiffusionRegisterVisualizationModel::DiffusionRegisterVisualizationModel(
    std::shared_ptr<DiffusionAcquisitionModule> reference, std::shared_ptr<AcquisitionModule> floating,
    std::shared_ptr<ModelRigidRegister> registers, unsigned short registerId)
    : RegisteredPair("DiffusionRegisterVisualizationModel", std::move(reference), std::move(floating),
                     std::move(registers), registerId)
{
}

SubModuleList<DiffusionRegisterVisualizationModel>& DiffusionRegisterVisualizationModel::subModules()
{
    using Pair = DiffusionRegisterVisualizationModel;
    // Adds nine makers to the thirteen shared ones, which covers the 22 names in the diffusion
    // order. The sequence of the set() calls differs from the order of the names, which the three
    // lists passed here decide.
    static SubModuleList<Pair> list = [] {
        SubModuleList<Pair> l = pairSubModules<Pair, DiffusionAcquisitionModule>(
            {"VisSubModuleCoordinatedDiffusionUI"}, {"VisSubModuleRegisteredDiffCR", "VisSubModuleCoordinatedCRRegDiff"},
            {"VisSubModuleDTI", "VisSubModuleCoordinatedDTI", "VisSubModuleHARDI", "VisSubModuleROI",
             "VisSubModuleCoordinatedROI"});
        l.set("VisSubModuleBaseVolumeRenderer", [](Pair*) -> VisualizationSubModule* {
            return new VisSubModuleRegisterDiffusionVolumeRenderer<Pair>();
        });
        l.set("VisSubModuleRegisteredDiffCR", [](Pair*) -> VisualizationSubModule* {
            return new VisSubModuleRegisteredDiffCR<Pair, RegisteredDiffusionRaycastingWithCropShader,
                                                    RegisteredDiffusionRaycastingVolumeRenderer3D>();
        });
        l.set("VisSubModuleCoordinatedCRRegDiff", [](Pair*) -> VisualizationSubModule* {
            return new VisSubModuleCoordinatedCRRegDiff<Pair, DiffusionAcquisitionModule, AcquisitionModule>();
        });
        l.set("VisSubModuleDTI", [](Pair*) -> VisualizationSubModule* { return new VisSubModuleDTI<Pair>(); });
        // The list name ends in "DiffusionUI" while the class does not; the list name is the one
        // that has to match the entry placed after the coordinated rendering.
        l.set("VisSubModuleCoordinatedDiffusionUI", [](Pair*) -> VisualizationSubModule* {
            return new VisSubModuleCoordinatedDiffusion<Pair, DiffusionAcquisitionModule, AcquisitionModule>();
        });
        l.set("VisSubModuleCoordinatedDTI", [](Pair*) -> VisualizationSubModule* {
            return new VisSubModuleCoordinatedDTI<Pair, DiffusionAcquisitionModule, AcquisitionModule>();
        });
        l.set("VisSubModuleHARDI", [](Pair*) -> VisualizationSubModule* { return new VisSubModuleHARDI<Pair>(); });
        l.set("VisSubModuleROI", [](Pair*) -> VisualizationSubModule* { return new VisSubModuleROI<Pair>(); });
        l.set("VisSubModuleCoordinatedROI", [](Pair*) -> VisualizationSubModule* {
            return new VisSubModuleCoordinatedROI<Pair, DiffusionAcquisitionModule, AcquisitionModule>();
        });
        return l;
    }();
    return list;
}

// ---- installation ----

void installRegisteredPairModules()
{
    // Assigning to the factory's slot replaces whatever was there, so installing twice leaves the
    // same makers in place.
    RegisteredPairFactory::structural() = [](std::shared_ptr<AcquisitionModule> reference,
                                              std::shared_ptr<AcquisitionModule> floating,
                                              std::shared_ptr<ModelRigidRegister> registers,
                                              unsigned short id) -> std::shared_ptr<BaseModule> {
        // Refuses with null before anything is moved or constructed. The floating module's
        // acquisition is not required here: the pair then stores a null pointer, and geometryOf()
        // returns a default geometry for it.
        if (!reference || !floating || reference->getAcquisition() == nullptr)
            return nullptr;
        // The pair's constructor takes the modules as a non-const reference to a vector, hence the
        // named local. Position decides the role: element 0 becomes the reference, element 1 the
        // floating module. The pair copies both pointers, so the vector can go at return.
        std::vector<std::shared_ptr<AcquisitionModule>> modules{std::move(reference), std::move(floating)};
        return std::make_shared<RegisterVisualizationModel>(modules, std::move(registers), id);
    };
    RegisteredPairFactory::diffusion() = [](std::shared_ptr<DiffusionAcquisitionModule> reference,
                                             std::shared_ptr<AcquisitionModule> floating,
                                             std::shared_ptr<ModelRigidRegister> registers,
                                             unsigned short id) -> std::shared_ptr<BaseModule> {
        if (!reference || !floating || reference->getAcquisition() == nullptr)
            return nullptr;
        return std::make_shared<DiffusionRegisterVisualizationModel>(std::move(reference), std::move(floating),
                                                                     std::move(registers), id);
    };
    RegisteredPairFactory::tabClosing() = [](VisualizationTab* tab) {
        // A copy: detaching may end a pair's life.
        const std::vector<RegisteredPairBase*> pairs = RegisteredPairBase::livePairs();
        // One tab can serve several pairs. With pairs over tabs (1, 2), (2, 3) and (3, 4), closing
        // tab 2 detaches the first two and leaves the third coordinated.
        for (RegisteredPairBase* pair : pairs)
            if (pair->showsTab(tab))
                pair->detach();
    };
}
