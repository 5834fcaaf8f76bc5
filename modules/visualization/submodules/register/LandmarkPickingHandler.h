#pragma once

#include "modules/visualization/submodules/register/LandmarkCursor.h"
#include "modules/visualization/submodules/register/LandmarkPosition.h"
#include "renderer/ControllerRenderingSurface.h"
#include "renderer/MouseEvent.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/framework/MainWindow.h"

#include <glm/vec3.hpp>

#include <functional>
#include <iostream>
#include <map>
#include <memory>

/// Picks one landmark in the reference and one in the floating volume. While
/// a pick runs the handler sits on the three 2D views of the module
/// concerned with that module's cursor switched on; the user places the
/// cursor with the cursor's own right-button handling, and the right-button
/// release ends the pick: the point of the module's own volume that the view
/// draws under the release becomes the landmark, in millimetres of that
/// volume (voxel coordinate times spacing). In a tab that follows a
/// registered pair (its cursor stays with the pair) that is still the point
/// of its own volume the user clicked. A release where the view draws none
/// of the volume picks nothing: the user is told so and the pick goes on.
///
/// Reference and Floating are module types with getAcquisition() and
/// getRenderingSurfaceSet(); Cursor has isActivated(), setActivated(bool)
/// returning the event to deliver with notifyAll(event, cursor, event), and
/// textureDrawnAt(view, x, y, height, texture) as LandmarkCursor has. The
/// cursor is left as it was before the pick (shown or not) when the pick
/// ends. GUI thread only.
template <class Reference, class Floating, class Cursor = LandmarkCursor>
class LandmarkPickingHandler : public ControllerRenderingSurface
{
public:
    explicit LandmarkPickingHandler(MainWindow* window) : mainWindow(window) {}

    ~LandmarkPickingHandler() override
    {
        detach(referenceViews);
        detach(floatingViews);
    }

    void initReferenceLandmarkPicking(Cursor* cursor, const std::shared_ptr<Reference>& module)
    {
        message("Reference Landmark Picking", "Position the cursor over the desired reference landmark and press the "
                                              "right mouse button to select it.");
        start(cursor, module, referenceCursor, referenceModule, referenceViews, pickingReference,
              referenceCursorWasOn);
    }

    void initFloatingLandmarkPicking(Cursor* cursor, const std::shared_ptr<Floating>& module)
    {
        message("Floating Landmark Picking", "Position the cursor over the desired floating landmark and press the "
                                             "right mouse button to select it.");
        start(cursor, module, floatingCursor, floatingModule, floatingViews, pickingFloating, floatingCursorWasOn);
    }

    /// Ends the reference pick with the landmark at `texture` (texture
    /// coordinates of the reference volume).
    void finishReferenceLandmarkPicking(glm::vec3 texture)
    {
        std::cout << "finishReferenceLandmarkPicking" << std::endl;
        pickingReference = false;
        finish(referenceCursor, referenceModule, referenceViews, referenceLandmark, referenceCursorWasOn, texture);
        referenceFinished = true;
        runFinishedCallbacks();
    }

    void finishFloatingLandmarkPicking(glm::vec3 texture)
    {
        std::cout << "finishFloatingLandmarkPicking" << std::endl;
        pickingFloating = false;
        finish(floatingCursor, floatingModule, floatingViews, floatingLandmark, floatingCursorWasOn, texture);
        floatingFinished = true;
        runFinishedCallbacks();
    }

    /// Only the release of the right button in a view of the running pick
    /// ends it, and only on a point of the volume.
    void mouseReleaseEvent(MouseEvent& event, RenderingSurface* surface) override
    {
        if (event.getMouseButton() != MouseEvent::RIGHT_BUTTON)
            return;
        const bool reference = pickingReference && isViewOf(referenceViews, surface);
        const bool floating = !reference && pickingFloating && !pickingReference && isViewOf(floatingViews, surface);
        if (!reference && !floating)
            return;
        Cursor* cursor = reference ? referenceCursor : floatingCursor;
        glm::vec3 texture(0.0f);
        if (cursor == nullptr ||
            !cursor->textureDrawnAt(viewOf(reference ? referenceViews : floatingViews, surface), event.getPosX(),
                                    event.getPosY(), surface->getHeight(), texture))
        {
            message("Landmark Picking", reference ? "No reference landmark was picked: the view shows no voxel of "
                                                    "the reference volume where the button was released. Release "
                                                    "the right mouse button over the volume to pick one."
                                                  : "No floating landmark was picked: the view shows no voxel of "
                                                    "the floating volume where the button was released. Release "
                                                    "the right mouse button over the volume to pick one.");
            return;
        }
        if (reference)
        {
            finishReferenceLandmarkPicking(texture);
            message("Landmark Picking", "Reference landmark selected successfully.");
        }
        else
        {
            finishFloatingLandmarkPicking(texture);
            message("Landmark Picking", "Floating landmark selected successfully.");
        }
        if (referenceFinished && floatingFinished)
            message("Landmark Picking", "Landmark picking completed successfully.");
    }

    /// Ends a running pick without a landmark (its module goes away, or the
    /// selection it belongs to was undone).
    void cancelPicking()
    {
        if (pickingReference)
        {
            pickingReference = false;
            stop(referenceCursor, referenceViews, referenceCursorWasOn);
        }
        if (pickingFloating)
        {
            pickingFloating = false;
            stop(floatingCursor, floatingViews, floatingCursorWasOn);
        }
        referenceModule.reset();
        floatingModule.reset();
    }

    /// Key of the callback, from 1 up.
    int addFinishedCallback(std::function<void()> callback)
    {
        finishedCallbacks[++lastCallbackId] = std::move(callback);
        return lastCallbackId;
    }
    void runFinishedCallbacks()
    {
        for (auto& entry : finishedCallbacks)
            if (entry.second)
                entry.second();
    }

    bool isPickingReference() const { return pickingReference; }
    bool isPickingFloating() const { return pickingFloating; }
    bool isReferenceFinished() const { return referenceFinished; }
    bool isFloatingFinished() const { return floatingFinished; }
    void setReferenceFinished(bool finished) { referenceFinished = finished; }
    void setFloatingFinished(bool finished) { floatingFinished = finished; }
    glm::vec3 getReferenceLandmark() const { return referenceLandmark; }
    glm::vec3 getFloatingLandmark() const { return floatingLandmark; }

private:
    void message(const char* title, const char* text)
    {
        if (mainWindow != nullptr)
            mainWindow->showMessageBox(title, text);
    }

    static void notify(Cursor* cursor, bool activated)
    {
        if (cursor == nullptr)
            return;
        const auto event = cursor->setActivated(activated);
        cursor->notifyAll(event, cursor, event);
    }

    void attach(RenderingSurfaceSet* views)
    {
        if (views == nullptr)
            return;
        views->getRenderingSurfaceAxial()->addController(this);
        views->getRenderingSurfaceCoronal()->addController(this);
        views->getRenderingSurfaceSagittal()->addController(this);
    }

    void detach(RenderingSurfaceSet*& views)
    {
        if (views == nullptr)
            return;
        views->getRenderingSurfaceAxial()->removeController(this);
        views->getRenderingSurfaceCoronal()->removeController(this);
        views->getRenderingSurfaceSagittal()->removeController(this);
        views = nullptr;
    }

    static bool isViewOf(RenderingSurfaceSet* views, RenderingSurface* surface)
    {
        return views != nullptr && surface != nullptr &&
               (surface == views->getRenderingSurfaceAxial() || surface == views->getRenderingSurfaceCoronal() ||
                surface == views->getRenderingSurfaceSagittal());
    }

    /// Which 2D view of `views` the surface is (it is one of them).
    static LandmarkCursor::View viewOf(RenderingSurfaceSet* views, RenderingSurface* surface)
    {
        return surface == views->getRenderingSurfaceAxial()     ? LandmarkCursor::AXIAL
               : surface == views->getRenderingSurfaceCoronal() ? LandmarkCursor::CORONAL
                                                                : LandmarkCursor::SAGITTAL;
    }

    template <class Module>
    void start(Cursor* cursor, const std::shared_ptr<Module>& module, Cursor*& cursorSlot,
               std::shared_ptr<Module>& moduleSlot, RenderingSurfaceSet*& viewsSlot, bool& picking, bool& wasOn)
    {
        // A second press of the same button starts over rather than attaching twice.
        if (picking)
            stop(cursorSlot, viewsSlot, wasOn);
        wasOn = cursor != nullptr && cursor->isActivated();
        cursorSlot = cursor;
        moduleSlot = module;
        viewsSlot = module ? module->getRenderingSurfaceSet() : nullptr;
        notify(cursor, true);
        picking = true;
        attach(viewsSlot);
    }

    void stop(Cursor* cursor, RenderingSurfaceSet*& views, bool wasOn)
    {
        detach(views);
        notify(cursor, wasOn);
    }

    template <class Module>
    void finish(Cursor* cursor, const std::shared_ptr<Module>& module, RenderingSurfaceSet*& views,
                glm::vec3& landmark, bool wasOn, glm::vec3 texture)
    {
        stop(cursor, views, wasOn);
        if (!module || module->getAcquisition() == nullptr)
            return;
        landmark = landmarkOf(*module->getAcquisition(), texture);
    }

    bool pickingReference = false;
    bool pickingFloating = false;
    bool referenceFinished = false;
    bool floatingFinished = false;
    RenderingSurfaceSet* referenceViews = nullptr;
    RenderingSurfaceSet* floatingViews = nullptr;
    glm::vec3 referenceLandmark{0.0f};
    glm::vec3 floatingLandmark{0.0f};
    bool referenceCursorWasOn = false;
    bool floatingCursorWasOn = false;
    Cursor* referenceCursor = nullptr;
    Cursor* floatingCursor = nullptr;
    std::shared_ptr<Reference> referenceModule;
    std::shared_ptr<Floating> floatingModule;
    MainWindow* mainWindow;
    std::map<int, std::function<void()>> finishedCallbacks;
    int lastCallbackId = 0;
};
