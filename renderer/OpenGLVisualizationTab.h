#pragma once

#include <GL/glew.h>

#include "renderer/RenderingSurface.h"
#include "shell/framework/VisualizationTab.h"

#include <QGLFormat>
#include <QList>
#include <QWidget>

#include <memory>

class QFrameContentWindow;
class QGLWidget;
class QGridLayout;
class QWidgetOpenGL;

/// The visualization tab: its views sit in docks of a QFrameContentWindow.
/// Owns the process-wide view format and the hidden widget whose context
/// every view of every tab shares.
class OpenGLVisualizationTab : public QWidget, public VisualizationTab
{
    Q_OBJECT

public:
    explicit OpenGLVisualizationTab(QWidget* parent = nullptr);
    ~OpenGLVisualizationTab() override;

    /// Null without OpenGL; otherwise a new view in a new dock.
    RenderingSurface* createRenderingSurface(felnAbstractRender* renderer, RenderingSurfaceCallback onInitialized,
                                             std::string name, bool debug, std::string label) override;

    bool hasOpenGL() const { return m_OpenGLAvailable; }
    QFrameContentWindow* getContentWindow() const { return m_ContentWindow.get(); }
    const QList<QWidgetOpenGL*>& getViews() const { return m_Views; }

    static const QGLFormat& getGLFormat() { return mGLFormat; }
    /// The hidden widget whose context all views share; null before the first tab with OpenGL.
    static QGLWidget* getSharedWidget() { return mSharedWidget; }

private:
    static QGLFormat mGLFormat;
    static QGLWidget* mSharedWidget;
    static bool mFlagInitSharedWidget;

    bool m_OpenGLAvailable = false;
    // Qt children, held here so that they go in the destructor's body, while
    // this is still a whole tab: the content window first (its docks take
    // the views with them), then the layout.
    std::unique_ptr<QFrameContentWindow> m_ContentWindow;
    std::unique_ptr<QGridLayout> m_Layout;
    /// Owned by their docks in the content window.
    QList<QWidgetOpenGL*> m_Views;
};
