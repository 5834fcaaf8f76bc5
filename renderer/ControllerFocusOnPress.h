#pragma once

#include "renderer/ControllerRenderingSurface.h"

class RenderingSurfaceSet;

/// The mouse rule every view follows: a press of either button moves the
/// focus border of the view set to the pressed view, so that what acts on
/// "the focused view" (saving its image, paging its slices) acts on the view
/// the user last pressed. Attach one per view, ahead of the feature handlers.
class ControllerFocusOnPress : public ControllerRenderingSurface
{
public:
    /// `focus` is the view's focus code (RenderingSurfaceSet::Focus, 1 to 4);
    /// `views` is not owned.
    ControllerFocusOnPress(RenderingSurfaceSet* views, int focus) : m_Views(views), m_Focus(focus) {}

    void mousePressEvent(MouseEvent& event, RenderingSurface* surface) override;

    int getFocus() const { return m_Focus; }

private:
    RenderingSurfaceSet* m_Views;
    int m_Focus;
};
