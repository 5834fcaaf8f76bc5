#pragma once

#include <GL/glew.h>

#include "renderer/RenderingSurface.h"

#include <QFrame>
#include <QList>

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
    QMainWindow* getInnerMainWindow() const { return m_InnerWindow; }

protected:
    /// The first resize relaxes the proportional minimum heights of the docks.
    void resizeEvent(QResizeEvent* event) override;

private:
    void shareRightHandHeight();

    QList<QDockWidget*> m_Docks;
    QList<QFrame*> m_Frames;
    int m_ViewCount = 0;
    QMainWindow* m_InnerWindow = nullptr;
    QGridLayout* m_Layout = nullptr;
    bool m_MinimumSizesRelaxed = false;
};
