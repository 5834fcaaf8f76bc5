#pragma once

#include <glm/vec3.hpp>

#include <functional>
#include <memory>

class VisualizationModule;

/// What landmark picking uses of a tab: its cursor's activation (the event a
/// change returns is delivered with notifyAll), and the point of the tab's
/// own volume that a 2D view draws at a pixel. The cursor feature provides it
/// for a module through finder(); without a finder there is no cursor to
/// pick with.
class LandmarkCursor
{
public:
    using Event = int;
    using Finder = std::function<std::shared_ptr<LandmarkCursor>(VisualizationModule*)>;
    enum View
    {
        AXIAL = 0,
        CORONAL = 1,
        SAGITTAL = 2
    };

    virtual ~LandmarkCursor() = default;
    virtual bool isActivated() const = 0;
    virtual Event setActivated(bool activated) = 0;
    virtual void notifyAll(Event event, LandmarkCursor* cursor, Event again) = 0;
    /// The texture coordinates (0 to 1 from the first face to the last along
    /// each axis of the tab's own volume) of the point `view` draws at pixel
    /// (x, y), origin top left, of its surface `height` pixels high; false
    /// where the view draws none of the volume there. In a tab that follows a
    /// registered pair this is the point of its own volume shown on the
    /// pair's planes.
    virtual bool textureDrawnAt(View view, int x, int y, int height, glm::vec3& texture) const = 0;

    /// Gives the cursor of a module's tab, or null.
    static Finder& finder()
    {
        static Finder found;
        return found;
    }
};
