#pragma once

#include <GL/glew.h>

#include "renderer/RenderingSurface.h"

#include <QFrame>
#include <QList>

#include <memory>
#include <string>

class QDockWidget;
class QGLFormat;
class QGLWidget;
class QGridLayout;
class QMainWindow;
class QResizeEvent;
class QWidgetOpenGL;

/// The content of a visualization tab: an embedded main window whose docks
/// carry the views, the first (3D) on the left and the next three stacked on
/// the right.
class QFrameContentWindow : public QFrame
{
    Q_OBJECT

public:
    explicit QFrameContentWindow(QWidget* parent);
    ~QFrameContentWindow() override;

    /// Creates a dock titled `title` holding a new view.
    QWidgetOpenGL* addDockWidgetOpenGL(felnAbstractRender* renderer, RenderingSurfaceCallback onInitialized,
                                       const QGLFormat& format, const QGLWidget* shareWidget, bool debug,
                                       std::string label, std::string title);

    const QList<QDockWidget*>& getDocks() const { return m_Docks; }
    const QList<QFrame*>& getFrames() const { return m_Frames; }
    QMainWindow* getInnerMainWindow() const { return m_InnerWindow.get(); }

protected:
    /// The first resize relaxes the proportional minimum heights of the docks.
    void resizeEvent(QResizeEvent* event) override;

private:
    void shareRightHandHeight();

    QList<QDockWidget*> m_Docks;
    QList<QFrame*> m_Frames;
    int m_ViewCount = 0;
    // Qt children, held here so that they go in the destructor's body, while
    // this is still a whole content window: the inner window (with its docks
    // and views) first, then the layout.
    std::unique_ptr<QMainWindow> m_InnerWindow;
    std::unique_ptr<QGridLayout> m_Layout;
    bool m_MinimumSizesRelaxed = false;
};
