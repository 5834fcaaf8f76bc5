#include "modules/visualization/submodules/register/ModelCursorLandmarkCursor.h"

#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/cursor/submodule/VisSubModuleCursor.h"
#include "modules/visualization/submodules/register/LandmarkCursor.h"
#include "shell/modules/visualization/VisualizationModule.h"

namespace
{
/// A tab's ModelCursor as landmark picking sees it.
class ModelCursorLandmarkCursor : public LandmarkCursor
{
public:
    explicit ModelCursorLandmarkCursor(ModelCursor* cursor) : m_Cursor(cursor) {}

    bool isActivated() const override { return m_Cursor->isActivated(); }
    Event setActivated(bool activated) override { return static_cast<Event>(m_Cursor->setActivated(activated)); }
    void notifyAll(Event event, LandmarkCursor*, Event) override
    {
        const auto key = static_cast<ModelCursorEvent>(event);
        m_Cursor->notifyAll(key, m_Cursor, key);
    }
    glm::vec3 getCursorPosition3D() const override { return m_Cursor->getCursorPosition3D(); }

private:
    ModelCursor* m_Cursor;
};
} // namespace

void installModelCursorForLandmarks()
{
    if (LandmarkCursor::finder())
        return;
    LandmarkCursor::finder() = [](VisualizationModule* module) -> std::shared_ptr<LandmarkCursor> {
        auto* sub = module != nullptr ? dynamic_cast<VisSubModuleCursorBase*>(
                                            module->getVisSubModule(VisSubModuleCursorBase::SUB_MODULE_NAME))
                                      : nullptr;
        ModelCursor* cursor = sub != nullptr ? sub->getModelCursor() : nullptr;
        if (cursor == nullptr)
            return nullptr;
        return std::make_shared<ModelCursorLandmarkCursor>(cursor);
    };
}
