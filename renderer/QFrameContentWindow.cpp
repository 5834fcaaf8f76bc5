#include "renderer/QFrameContentWindow.h"

#include "renderer/DoubleClickEventFilter.h"
#include "renderer/QWidgetOpenGL.h"

#include <QAbstractButton>
#include <QDockWidget>
#include <QGridLayout>
#include <QMainWindow>
#include <QRect>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

QFrameContentWindow::QFrameContentWindow(QWidget* parent) : QFrame(parent)
{
    m_Layout = std::make_unique<QGridLayout>(this);
    m_Layout->setSpacing(1);
    m_Layout->setContentsMargins(1, 1, 1, 1);

    // QMainWindow adds Qt::Window to the flags it is built with: take it off
    // again so the inner window is embedded in the tab, not a window of its own.
    m_InnerWindow = std::make_unique<QMainWindow>(this, Qt::WindowFlags());
    m_InnerWindow->setWindowFlags(Qt::Widget);
    m_InnerWindow->setDockNestingEnabled(true);
    QWidget* central = new QWidget(m_InnerWindow.get());
    m_InnerWindow->setCentralWidget(central);
    central->hide();
    m_InnerWindow->setStyleSheet("QMainWindow::separator {  height: 4px; }");
    m_Layout->addWidget(m_InnerWindow.get());
}

QFrameContentWindow::~QFrameContentWindow()
{
    m_InnerWindow.reset();
    m_Layout.reset();
}

QWidgetOpenGL* QFrameContentWindow::addDockWidgetOpenGL(felnAbstractRender* renderer,
                                                        RenderingSurfaceCallback onInitialized,
                                                        const QGLFormat& format, const QGLWidget* shareWidget,
                                                        bool debug, std::string label, std::string title)
{
    QDockWidget* dock = new QDockWidget(QString::fromLatin1(title.c_str()), m_InnerWindow.get());
    m_Docks.append(dock);

    QFrame* frame = new QFrame(dock);
    frame->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    frame->setMinimumSize(75, 75);
    m_Frames.append(frame);
    QVBoxLayout* box = new QVBoxLayout(frame);

    dock->installEventFilter(new DoubleClickEventFilter(dock));

    QWidgetOpenGL* view =
        new QWidgetOpenGL(renderer, std::move(onInitialized), format, frame, shareWidget, Qt::WindowFlags());
    view->enableDebug(debug, label);

    box->addWidget(view, 0);
    box->setContentsMargins(0, 0, 0, 0);

    dock->setFeatures(dock->features() & ~QDockWidget::DockWidgetClosable);
    dock->setWidget(frame);
    // The dock's float button reads as "maximise": a floated view opens over
    // the whole of its tab's views. Left where it was docked, it would hide
    // the title bar and most of the view below it, leaving a strip of that
    // view in sight. The same button docks it again in its place.
    if (auto* floatButton = dock->findChild<QAbstractButton*>("qt_dockwidget_floatbutton"))
        floatButton->setToolTip(tr("Show this view over the whole tab; press again to dock it back"));
    connect(dock, &QDockWidget::topLevelChanged, this, [this, dock](bool floating) {
        if (floating)
            dock->setGeometry(QRect(m_InnerWindow->mapToGlobal(QPoint(0, 0)), m_InnerWindow->size()));
    });

    // The right-hand views share the height: minimum heights of 45 % (two
    // views) or 28 % (three) shape the first layout; resizeEvent relaxes them.
    const float height = static_cast<float>(m_InnerWindow->height());
    switch (m_ViewCount)
    {
    case 0:
        m_InnerWindow->addDockWidget(Qt::LeftDockWidgetArea, dock);
        break;
    case 1:
        m_InnerWindow->addDockWidget(Qt::RightDockWidgetArea, dock);
        break;
    case 2:
    {
        const int minimum = static_cast<int>(height * 0.45f);
        for (int i = 1; i <= 2; ++i)
            m_Frames[i]->setMinimumSize(75, minimum);
        m_InnerWindow->addDockWidget(Qt::RightDockWidgetArea, dock);
        break;
    }
    case 3:
    {
        const int minimum = static_cast<int>(height * 0.28f);
        for (int i = 1; i <= 3; ++i)
            m_Frames[i]->setMinimumSize(75, minimum);
        m_InnerWindow->addDockWidget(Qt::RightDockWidgetArea, dock);
        shareRightHandHeight();
        break;
    }
    default:
        break;
    }
    ++m_ViewCount;
    return view;
}

void QFrameContentWindow::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (m_MinimumSizesRelaxed || m_Frames.isEmpty())
        return;
    std::cout << "fixing dock minimum size " << std::endl;
    for (QFrame* frame : m_Frames)
        frame->setMinimumSize(75, 75);
    m_MinimumSizesRelaxed = true;
    shareRightHandHeight();
}

void QFrameContentWindow::shareRightHandHeight()
{
    // The dock layout applies minimum sizes lazily, so a tab that is resized
    // before its layout settles would keep the first right-hand view at full
    // height and squeeze the others to their minimum. Once the layout has
    // settled (next turn of the event loop), give the 3D view and the 2D
    // column equal widths and the right-hand views equal heights.
    QTimer::singleShot(0, this, [this]() {
        if (m_Docks.size() < 2)
            return;
        QList<QDockWidget*> rightHand;
        for (int i = 1; i < m_Docks.size() && i <= 3; ++i)
            rightHand.append(m_Docks[i]);
        const int width = std::max(75, m_InnerWindow->width() / 2);
        m_InnerWindow->resizeDocks({m_Docks[0], m_Docks[1]}, {width, width}, Qt::Horizontal);
        if (rightHand.size() < 2)
            return;
        const int share = std::max(75, m_InnerWindow->height() / rightHand.size());
        QList<int> sizes;
        for (int i = 0; i < rightHand.size(); ++i)
            sizes.append(share);
        m_InnerWindow->resizeDocks(rightHand, sizes, Qt::Vertical);
    });
}
