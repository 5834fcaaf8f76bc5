#pragma once

#include <glm/vec3.hpp>

#include <functional>
#include <memory>

class VisualizationModule;

/// The part of a tab's cursor that landmark picking uses: its activation
/// (the event a change returns is delivered with notifyAll) and its point in
/// view coordinates. The cursor feature provides it for a module through
/// finder(); without a finder there is no cursor to pick with.
class LandmarkCursor
{
public:
    using Event = int;
    using Finder = std::function<std::shared_ptr<LandmarkCursor>(VisualizationModule*)>;

    virtual ~LandmarkCursor() = default;
    virtual bool isActivated() const = 0;
    virtual Event setActivated(bool activated) = 0;
    virtual void notifyAll(Event event, LandmarkCursor* cursor, Event again) = 0;
    virtual glm::vec3 getCursorPosition3D() const = 0;

    /// Gives the cursor of a module's tab, or null.
    static Finder& finder()
    {
        static Finder found;
        return found;
    }
};
