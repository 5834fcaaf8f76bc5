#pragma once

#include "renderer/RenderingSurface.h"

/// Placeholder for a view whose widget does not exist yet. It keeps the
/// controllers attached to it (they move to the real view when that is
/// installed in the RenderingSurfaceSet) and reports, on standard error, every
/// request that only a real view can serve.
class NullRenderingSurface : public RenderingSurface
{
public:
    NullRenderingSurface();

    void enableDebug(bool enabled, std::string label) override {}
    void setRenderingContext() override;
    void updateRendering() override;
    void createFocusBorder() override {}
    void removeFocusBorder() override {}
    void saveImage(bool) override;
    void setAutoUpdateEnabled(bool) override;
    void setCursorEnum(int shape) override;
    void addController(ControllerRenderingSurface* controller) override;
    void removeController(ControllerRenderingSurface* controller) override;
    void initializeGlew() override {}
};
