#pragma once

/// The drawing buffers of a view's native window while the view is hidden.
///
/// With Mesa's software rasteriser on X11 the buffers a window is drawn into
/// (the colour buffer in shared memory with the X server, depth and stencil in
/// the heap: about 10 bytes a pixel) have the window's size and stay allocated
/// while the window is hidden: a hidden tab's four views kept about 16 MB of a
/// 1600 x 1000 main window. The buffers take the window's size again when a
/// frame is next drawn after a swap, so a hidden view's window is made one
/// pixel large on the X server alone (Qt is not told: the widget keeps its
/// size and layout) and gets its size back before it is shown and drawn.
namespace HiddenViewWindow
{
/// With the view's context current: makes native window `window` 1 x 1 pixels
/// on the X server. False (and nothing done) when the platform is not X11.
bool shrink(unsigned long window);
/// Gives `window`, shrunk by shrink(), the size in device pixels Qt holds for
/// it; does nothing for a window that is not shrunk.
void restore(unsigned long window, int width, int height);
/// Whether `window` is shrunk now.
bool isShrunk(unsigned long window);
/// For a window about to be destroyed: no longer shrunk, nothing sent.
void forget(unsigned long window);
} // namespace HiddenViewWindow
