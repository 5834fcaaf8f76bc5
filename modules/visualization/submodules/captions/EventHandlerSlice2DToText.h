#pragma once

#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class TextRenderer2DView;

/// Keeps the slice counters and the orientation letters of the three 2D
/// captions in step with the slice model: a moved slice rewrites that view's
/// counter only, a set voxel order the letters of all three. The captions and
/// the model are not owned; the watch of the model ends with the handler.
class EventHandlerSlice2DToText : public ModelObserver<Model2DSlice, Model2DSliceEvent>
{
public:
    EventHandlerSlice2DToText() = default;
    EventHandlerSlice2DToText(const EventHandlerSlice2DToText&) = delete;
    EventHandlerSlice2DToText& operator=(const EventHandlerSlice2DToText&) = delete;

    /// Observes `model` (events 2 and 1) instead of the previous one and
    /// remembers its current slices.
    void setModel2DSlice(Model2DSlice* model);
    void setRendererAxial(TextRenderer2DView* caption) { m_Axial = caption; }
    void setRendererCoronal(TextRenderer2DView* caption) { m_Coronal = caption; }
    void setRendererSagittal(TextRenderer2DView* caption) { m_Sagittal = caption; }

    void update(Model2DSlice* model, Model2DSliceEvent event) override;

    Model2DSlice* getModel2DSlice() const { return m_Model; }

private:
    unsigned int m_LastAxial = 0;
    unsigned int m_LastCoronal = 0;
    unsigned int m_LastSagittal = 0;
    TextRenderer2DView* m_Axial = nullptr;
    TextRenderer2DView* m_Coronal = nullptr;
    TextRenderer2DView* m_Sagittal = nullptr;
    ModelWatch<Model2DSlice, Model2DSliceEvent> m_Model;
};
