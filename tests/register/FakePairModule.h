#pragma once

// A registered pair as the pair modules will be: a tab "Reg" of its own,
// holding what register creation hands over.

#include "modules/visualization/submodules/register/ModelRigidRegister.h"
#include "renderer/felnRender2D.h"
#include "renderer/felnRender3D.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <memory>

namespace feln_test
{
class FakePairModule : public VisualizationModule
{
public:
    FakePairModule(std::shared_ptr<BaseModule> reference, std::shared_ptr<BaseModule> floating,
                   std::shared_ptr<ModelRigidRegister> registers, unsigned short id)
        : VisualizationModule("RegisterVisualizationModule"), reference(std::move(reference)),
          floating(std::move(floating)), registers(std::move(registers)), id(id)
    {
    }
    std::shared_ptr<BaseModule> reference, floating;
    std::shared_ptr<ModelRigidRegister> registers;
    unsigned short id;

protected:
    void loadSubModules() override { createVisualizationTab("Reg", false); }
    std::unique_ptr<felnAbstractRender> createRenderer3D() override { return std::make_unique<felnRender3D>(); }
    std::unique_ptr<felnAbstractRender> createRenderer2D() override { return std::make_unique<felnRender2D>(); }
};
} // namespace feln_test
