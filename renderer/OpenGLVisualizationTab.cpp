/*
 * Builds a tab in two stages: the first tab with OpenGL sets up the format and the shared widget
 * for the whole process, then each tab makes its own content window. createRenderingSurface()
 * passes the format and the shared widget on to every new view. Without OpenGL the constructor
 * returns early, the tab stays empty and no view can be created.
 */
#include "renderer/OpenGLVisualizationTab.h"

#include "renderer/QCheckingOpenGL.h"
#include "renderer/QFrameContentWindow.h"
#include "renderer/QWidgetOpenGL.h"

#include <QGLWidget>
#include <QGridLayout>

#include <iostream>

QGLFormat OpenGLVisualizationTab::mGLFormat;
QGLWidget* OpenGLVisualizationTab::mSharedWidget = nullptr;
bool OpenGLVisualizationTab::mFlagInitSharedWidget = false;

OpenGLVisualizationTab::OpenGLVisualizationTab(QWidget* parent)
    : QWidget(parent), VisualizationTab("OpenGLVisualizationTab")
{
    if (!QGLFormat::hasOpenGL())
    {
        std::cout << "This system has no OpenGL support" << std::endl;
        return;
    }
    m_OpenGLAvailable = true;
    std::cout << "This system has OpenGL support" << std::endl;
    if (!mFlagInitSharedWidget)
    {
        mFlagInitSharedWidget = true;
        QCheckingOpenGL::checkingCurrentSystemProfile();
        // Must come before the shared widget is built, which takes its format from mGLFormat, as
        // later views do.
        QCheckingOpenGL::settingGLFormat(mGLFormat);
        QCheckingOpenGL::checkingProfile(QGLFormat(mGLFormat));
        // Lives until the process ends: every view of every tab shares its context.
        mSharedWidget = new QGLWidget(mGLFormat, nullptr, nullptr);
        mSharedWidget->setEnabled(false);
    }
    m_ContentWindow = std::make_unique<QFrameContentWindow>(this);
    m_Layout = std::make_unique<QGridLayout>(this);
    m_Layout->addWidget(m_ContentWindow.get());
    m_Layout->setContentsMargins(1, 1, 1, 1);
    setLayout(m_Layout.get());
}

OpenGLVisualizationTab::~OpenGLVisualizationTab()
{
    // Deleting a child also takes it off its Qt parent, so the QWidget destructor does not delete
    // it again.
    m_ContentWindow.reset();
    m_Layout.reset();
    // The views went with their docks above; this only drops the stale pointers.
    m_Views.clear();
}

RenderingSurface* OpenGLVisualizationTab::createRenderingSurface(felnAbstractRender* renderer,
                                                                 RenderingSurfaceCallback onInitialized,
                                                                 std::string name, bool debug, std::string label)
{
    if (!m_OpenGLAvailable)
        return nullptr;
    QWidgetOpenGL* view = m_ContentWindow->addDockWidgetOpenGL(renderer, std::move(onInitialized), mGLFormat,
                                                               mSharedWidget, debug, label, name);
    // The list and the caller both get a plain pointer; the dock keeps ownership.
    m_Views.append(view);
    return view;
}
