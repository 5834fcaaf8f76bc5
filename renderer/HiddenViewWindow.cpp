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
/// The windows shrunk, with the X connection of each.
std::map<unsigned long, Display*>& shrunkWindows()
{
    static std::map<unsigned long, Display*> windows;
    return windows;
}

/// Keeps from Qt the X server's report of a window made one pixel large here:
/// Qt would take it as the widget's new size.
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
        return configure->width == 1 && configure->height == 1 &&
               shrunkWindows().count(configure->window) != 0;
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
    shrunkWindows()[window] = display;
    XResizeWindow(display, window, 1, 1);
    XFlush(display);
    return true;
}

void restore(unsigned long window, int width, int height)
{
    const auto shrunk = shrunkWindows().find(window);
    if (shrunk == shrunkWindows().end())
        return;
    Display* display = shrunk->second;
    shrunkWindows().erase(shrunk);
    XResizeWindow(display, window, static_cast<unsigned>(width > 0 ? width : 1),
                  static_cast<unsigned>(height > 0 ? height : 1));
    XFlush(display);
}

bool isShrunk(unsigned long window) { return shrunkWindows().count(window) != 0; }

void forget(unsigned long window) { shrunkWindows().erase(window); }
} // namespace HiddenViewWindow
