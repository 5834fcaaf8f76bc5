#include "renderer/HiddenViewWindow.h"

#include <GL/glew.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <map>

// The X11 headers come last: their macros (None, Bool, Status, ...) clash
// with Qt's names.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace
{
struct WindowState
{
    Display* display = nullptr;
    bool shrunk = false;
    /// Reports of the one-pixel size the X server has still to send.
    int pendingReports = 0;
};

std::map<unsigned long, WindowState>& windows()
{
    static std::map<unsigned long, WindowState> states;
    return states;
}

/// Keeps from Qt the X server's reports of a window made one pixel large
/// here (Qt would take one as the widget's new size), also when the window
/// got its size back before the report came in.
class ShrinkReportFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
    {
        if (eventType != "xcb_generic_event_t" || message == nullptr)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY)
            return false;
        const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
        if (configure->width != 1 || configure->height != 1)
            return false;
        const auto it = windows().find(configure->window);
        if (it == windows().end() || it->second.pendingReports == 0)
            return false;
        --it->second.pendingReports;
        if (!it->second.shrunk && it->second.pendingReports == 0)
            windows().erase(it);
        return true;
    }
};

Display* currentDisplay()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return glXGetCurrentDisplay();
}
} // namespace

namespace HiddenViewWindow
{
bool shrink(unsigned long window)
{
    Display* display = currentDisplay();
    if (display == nullptr || window == 0)
        return false;
    static ShrinkReportFilter* filter = [] {
        auto* f = new ShrinkReportFilter; // for the life of the process
        QCoreApplication::instance()->installNativeEventFilter(f);
        return f;
    }();
    (void)filter;
    WindowState& state = windows()[window];
    state.display = display;
    state.shrunk = true;
    ++state.pendingReports;
    XResizeWindow(display, window, 1, 1);
    XFlush(display);
    return true;
}

void restore(unsigned long window, int width, int height)
{
    const auto it = windows().find(window);
    if (it == windows().end() || !it->second.shrunk)
        return;
    it->second.shrunk = false;
    Display* display = it->second.display;
    if (it->second.pendingReports == 0)
        windows().erase(it);
    XResizeWindow(display, window, static_cast<unsigned>(width > 0 ? width : 1),
                  static_cast<unsigned>(height > 0 ? height : 1));
    XFlush(display);
}

bool isShrunk(unsigned long window)
{
    const auto it = windows().find(window);
    return it != windows().end() && it->second.shrunk;
}

void forget(unsigned long window) { windows().erase(window); }
} // namespace HiddenViewWindow
