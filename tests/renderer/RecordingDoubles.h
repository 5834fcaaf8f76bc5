/*
 * Records calls made on controllers, passes, renderers and views as strings in one journal owned
 * by the test, so a single equality check covers both which calls happened and their order across
 * objects. The doubles hold that journal by reference: it must be declared before them and outlive
 * them. Calls reach them through the virtual functions they override, either from the class under
 * test or straight from the mouse helper. No double forwards to its base class, so what the
 * journal shows is what the caller asked for.
 */
#pragma once

// Test doubles that record what the views, renderers and passes do to them.

#include "renderer/ControllerRenderingSurface.h"
#include "renderer/MouseEvent.h"
#include "renderer/RenderingSurface.h"
#include "renderer/SubRendererBase.h"
#include "renderer/felnAbstractRender.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

/// A shared journal in which every double writes "<name>.<call>".
using Journal = std::vector<std::string>;

/// How often `entry` stands in the journal.
inline std::size_t count(const Journal& journal, const std::string& entry)
{
    return static_cast<std::size_t>(std::count(journal.begin(), journal.end(), entry));
}

/// Whether `controller` is among the view's controllers.
inline bool attached(const RenderingSurface& view, const ControllerRenderingSurface* controller)
{
    // The copy in a local matters: begin and end must come from the same vector, which two
    // separate getter calls would not guarantee if the getter returns by value.
    const auto controllers = view.getControllers();
    return std::find(controllers.begin(), controllers.end(), controller) != controllers.end();
}

/// A press (or, with `press` false, a move) of `button` at (x, y) handed to
/// the handler as coming from the view.
inline void mouse(ControllerRenderingSurface& handler, RenderingSurface& view, bool press, int x, int y,
                  MouseEvent::MouseButton button)
{
    // The event is a local that dies with this call, so a handler must not keep a reference to it.
    MouseEvent event(x, y, button, MouseEvent::DEFAULT_TYPE);
    if (press)
        handler.mousePressEvent(event, &view);
    else
        handler.mouseMoveEvent(event, &view);
}

class RecordingController : public ControllerRenderingSurface
{
public:
    RecordingController(Journal& journal, std::string name) : m_Journal(journal), m_Name(std::move(name)) {}
    void afterRendering() override { m_Journal.push_back(m_Name + ".afterRendering"); }
    void mousePressEvent(MouseEvent& e, RenderingSurface* s) override { record("press", e, s); }
    void mouseMoveEvent(MouseEvent& e, RenderingSurface* s) override { record("move", e, s); }
    void mouseReleaseEvent(MouseEvent& e, RenderingSurface* s) override { record("release", e, s); }

    // Null until the first mouse event; afterRendering leaves it unchanged.
    RenderingSurface* lastSurface = nullptr;

private:
    // The position and the button's numeric value go into the entry: a left press at (3, 4) on a
    // controller named a becomes "a.press(3,4,1)".
    void record(const char* what, MouseEvent& e, RenderingSurface* s)
    {
        lastSurface = s;
        m_Journal.push_back(m_Name + "." + what + "(" + std::to_string(e.getPosX()) + "," +
                            std::to_string(e.getPosY()) + "," + std::to_string(e.getMouseButton()) + ")");
    }
    Journal& m_Journal;
    std::string m_Name;
};

class RecordingPass : public SubRendererBase
{
public:
    RecordingPass(Journal& journal, std::string name) : m_Journal(journal), m_Name(std::move(name)) {}
    void initialize() override { m_Journal.push_back(m_Name + ".initialize"); }
    void render() override { m_Journal.push_back(m_Name + ".render"); }
    void resize(int w, int h) override
    {
        m_Journal.push_back(m_Name + ".resize(" + std::to_string(w) + "," + std::to_string(h) + ")");
    }
    // std::to_string prints a float with six decimals, so 1.5f is journalled as "ratio(1.500000)".
    void pixelRatioChanged(float r) override { m_Journal.push_back(m_Name + ".ratio(" + std::to_string(r) + ")"); }
    void viewportChanged(int x, int y, int w, int h) override
    {
        m_Journal.push_back(m_Name + ".viewport(" + std::to_string(x) + "," + std::to_string(y) + "," +
                            std::to_string(w) + "," + std::to_string(h) + ")");
    }

private:
    Journal& m_Journal;
    std::string m_Name;
};

/// Renderer that records the calls a view makes (no OpenGL).
class RecordingRenderer : public felnAbstractRender
{
public:
    // The entries have a fixed prefix, so two of these on one journal cannot be told apart.
    explicit RecordingRenderer(Journal& journal) : m_Journal(journal) {}
    void initialize() override { m_Journal.push_back("renderer.initialize"); }
    void render() override { m_Journal.push_back("renderer.render"); }
    void resize(int w, int h) override
    {
        m_Journal.push_back("renderer.resize(" + std::to_string(w) + "," + std::to_string(h) + ")");
    }
    void updatePixelRatio(float r) override { m_Journal.push_back("renderer.ratio(" + std::to_string(r) + ")"); }

private:
    Journal& m_Journal;
};

/// A concrete view without a toolkit: records the pure operations.
class RecordingSurface : public RenderingSurface
{
public:
    RecordingSurface(Journal& journal, std::string name, felnAbstractRender* renderer,
                     RenderingSurfaceCallback callback = {})
        : RenderingSurface(renderer, std::move(callback)), m_Journal(journal), m_Name(std::move(name))
    {
    }
    // No entry is written here, nor in setAutoUpdateEnabled and setCursorEnum, so a journal
    // comparison cannot show whether these were called.
    void enableDebug(bool, std::string) override {}
    void setRenderingContext() override { log("context"); }
    void updateRendering() override { log("update"); }
    void createFocusBorder() override { log("focusBorder"); }
    // Journalled under another name than the function's: expected lists must say "normalBorder".
    void removeFocusBorder() override { log("normalBorder"); }
    void saveImage(bool noDialog) override { log(noDialog ? "saveImage(true)" : "saveImage(false)"); }
    void setAutoUpdateEnabled(bool) override {}
    void setCursorEnum(int) override {}
    // Logging instead of loading OpenGL functions lets doInitializeGL run without a context.
    void initializeGlew() override { log("glew"); }

private:
    void log(const std::string& what) { m_Journal.push_back(m_Name + "." + what); }
    Journal& m_Journal;
    std::string m_Name;
};
