/*
 * Replaces the native title bar of a window with a widget that shows the title, drags the window,
 * closes it and collapses it. setupUi builds the bar and makes the window frameless; a later title
 * change reaches updateTitle, which also moves the window's existing layout into a content frame
 * below the bar. Collapsing hides that frame. For the framing to happen on a title change, the
 * window needs its layout before that title is set. Activation events switch the style sheets.
 */
#include "modules/visualization/submodules/volume_renderer/transfer_function/QCollapsibleTitleBar.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyleOption>
#include <QVBoxLayout>

namespace
{
const char* const STYLE_TITLE_BAR =
    "QWidget:hover { }QWidget:pressed { }QWidget:focus { border: none; outline: none;}QWidget {border: "
    "none;background-color: rgb(255, 255, 255);border-width: 0px;border-style: outset;border-radius: 0;padding: "
    "0px;padding-left: 0px;padding-right: 0px;}";
const char* const STYLE_EXPAND_ACTIVE =
    "QWidget:hover {  background-color: rgb(191, 191, 191); }QWidget:pressed { background-color: rgb(127, 127, 127); "
    "}QWidget:focus { border: none; outline: none;}QWidget {border: none;background-color: rgba(63, 63, 63, "
    "0);border-width: 0px;border-style: outset;border-radius: 0;padding: 0px;padding-left: 0px;padding-right: 0px;}";
const char* const STYLE_CLOSE_ACTIVE =
    "QPushButton:hover { background-color: rgb(255, 0, 0); }QPushButton:pressed { background-color: rgb(100, 0, 0); "
    "}QPushButton:focus { border: none; outline: none;}QPushButton {border: none;background-color: rgba(64, 64, 64, "
    "0);border-width: 0px;border-style: outset;border-radius: 0;padding: 0px;padding-left: 0px;padding-right: 0px;}";
const char* const STYLE_CLOSE_INACTIVE =
    "QPushButton:hover { background-color: rgb(200, 0, 0); }QPushButton:pressed { background-color: rgb(100, 0, 0); "
    "}QPushButton:focus { border: none; outline: none;}QPushButton {border: none;background-color: rgba(255, 255, "
    "255, 255);border-width: 0px;border-style: outset;border-radius: 0;padding: 0px;padding-left: 0px;padding-right: "
    "0px;}";
const char* const STYLE_LABEL_ACTIVE = "QLabel { color : black; }";
const char* const STYLE_LABEL_INACTIVE = "QLabel { color : gray; }";
} // namespace

// The window is kept in m_Window as well as being the parent, because framing detaches the bar
// from its parent for a while.
QCollapsibleTitleBar::QCollapsibleTitleBar(QWidget* window) : QWidget(window), m_Window(window)
{
    setupUi(window);
}

void QCollapsibleTitleBar::setupUi(QWidget* window)
{
    // The size the window has now is the one a later expand returns to, so it has to be sized
    // before the bar is created.
    m_ExpandedWidth = window->width();
    m_ExpandedHeight = window->height();
    m_Title = QStringLiteral("Title");
    m_Title = window->windowTitle();
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("m_widgetTitleBar"));
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    setMinimumSize(QSize(0, 24));

    m_GridLayout = new QGridLayout(this);
    m_GridLayout->setObjectName(QStringLiteral("gridLayout_2"));
    m_GridLayout->setSpacing(0);
    m_GridLayout->setContentsMargins(6, 0, 0, 0);

    m_ButtonExpandCollapse = new QPushButton(this);
    m_ButtonExpandCollapse->setObjectName(QStringLiteral("m_pBExpandable_Collapsible"));
    m_ButtonExpandCollapse->setToolTip(tr("Collapse the window to its title bar, or expand it again"));
    m_ButtonExpandCollapse->setIcon(QIcon(QStringLiteral(":/arrow_up")));
    m_GridLayout->addWidget(m_ButtonExpandCollapse, 0, 2);

    m_LabelTitle = new QLabel(this);
    m_LabelTitle->setObjectName(QStringLiteral("m_labelTitleDBS"));
    QFont font = m_LabelTitle->font();
    font.setBold(true);
    font.setWeight(75);
    m_LabelTitle->setFont(font);
    m_GridLayout->addWidget(m_LabelTitle, 0, 0);

    m_ButtonClose = new QPushButton(this);
    m_ButtonClose->setObjectName(QStringLiteral("m_pBClose"));
    m_ButtonClose->setToolTip(tr("Close the window"));
    QIcon closeIcon;
    closeIcon.addFile(QStringLiteral(":/close_gray"), QSize(), QIcon::Normal, QIcon::Off);
    closeIcon.addFile(QStringLiteral(":/close2"), QSize(), QIcon::Normal, QIcon::On);
    m_ButtonClose->setIcon(closeIcon);
    m_GridLayout->addWidget(m_ButtonClose, 0, 3);

    m_Spacer = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_GridLayout->addItem(m_Spacer, 0, 1);

    // Without the native frame this bar is what moves and closes the window. setWindowFlags also
    // hides a visible window, so it has to be shown after this call.
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_Dragging = false;
    m_Expanded = true;

    m_StyleTitleBarActive = QString::fromLatin1(STYLE_TITLE_BAR);
    m_StyleTitleBarInactive = QString::fromLatin1(STYLE_TITLE_BAR);
    m_StyleExpandActive = QString::fromLatin1(STYLE_EXPAND_ACTIVE);
    m_StyleExpandInactive = QString::fromLatin1(STYLE_TITLE_BAR);
    m_StyleCloseActive = QString::fromLatin1(STYLE_CLOSE_ACTIVE);
    m_StyleCloseInactive = QString::fromLatin1(STYLE_CLOSE_INACTIVE);
    applyStyles(true);
    m_LabelTitle->setText(m_Title);

    connect(window, SIGNAL(windowTitleChanged(QString)), this, SLOT(updateTitle(QString)));
    connect(m_ButtonClose, SIGNAL(clicked()), window, SLOT(close()));
    connect(m_ButtonExpandCollapse, SIGNAL(clicked()), this, SLOT(on_m_pBExpandable_Collapsible_clicked()));
}

// A sheet set on the bar also applies to its children, so the buttons and the label get their own.
// setupUi gives the bar the same sheet for both states; the difference shows in the buttons and
// the label.
void QCollapsibleTitleBar::applyStyles(bool active)
{
    setStyleSheet(active ? m_StyleTitleBarActive : m_StyleTitleBarInactive);
    m_ButtonExpandCollapse->setStyleSheet(active ? m_StyleExpandActive : m_StyleExpandInactive);
    m_ButtonClose->setStyleSheet(active ? m_StyleCloseActive : m_StyleCloseInactive);
    m_LabelTitle->setStyleSheet(QString::fromLatin1(active ? STYLE_LABEL_ACTIVE : STYLE_LABEL_INACTIVE));
}

void QCollapsibleTitleBar::updateTitle(QString title)
{
    m_Title = title;
    m_LabelTitle->setText(title);
    autoFramingComponents();
}

// A window without a layout is left unframed, and the bar stays a plain child of it.
void QCollapsibleTitleBar::autoFramingComponents()
{
    if (m_Window->layout() != nullptr)
        framingWithWindowsLayout();
}

void QCollapsibleTitleBar::framingWithWindowsLayout()
{
    // The bar is itself a child of the window; detaching it first keeps it out of the deletion
    // loop below.
    setParent(nullptr);
    m_ContentFrame = new QFrame();
    m_ContentFrame->setObjectName(QStringLiteral("m_frameContainer"));
    // A layout handed to another widget takes its managed widgets along.
    m_ContentFrame->setLayout(m_Window->layout());

    // Copied because each delete changes the window's child list. Whatever is parented directly to
    // the window but not managed by its layout is destroyed here, non-visual objects included.
    const QObjectList leftOver = m_Window->children();
    for (QObject* child : leftOver)
        delete child;
    delete m_Window->layout();

    m_WindowLayout = new QVBoxLayout();
    m_WindowLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_WindowLayout->setContentsMargins(0, 0, 0, 0);
    m_WindowLayout->addWidget(this);
    m_WindowLayout->addWidget(m_ContentFrame);
    // Makes the window the parent of the bar and the frame again.
    m_Window->setLayout(m_WindowLayout);
}

// adjustSize may change the width too, so collapsing sets it back to m_ExpandedWidth. Expanding
// restores the size recorded in setupUi, not the one before the collapse. Without a content frame
// the window is just resized.
void QCollapsibleTitleBar::on_m_pBExpandable_Collapsible_clicked()
{
    if (m_Expanded)
    {
        m_Expanded = false;
        m_ButtonExpandCollapse->setIcon(QIcon(QStringLiteral(":/arrow_down")));
        if (m_ContentFrame != nullptr)
            m_ContentFrame->hide();
        m_Window->adjustSize();
        m_Window->resize(m_ExpandedWidth, m_Window->height());
    }
    else
    {
        m_Expanded = true;
        m_ButtonExpandCollapse->setIcon(QIcon(QStringLiteral(":/arrow_up")));
        m_Window->adjustSize();
        m_Window->resize(m_ExpandedWidth, m_ExpandedHeight);
        if (m_ContentFrame != nullptr)
            m_ContentFrame->show();
    }
}

void QCollapsibleTitleBar::pressOtherWidgetIntoFrame()
{
    m_Dragging = false;
}

// The left button alone starts a drag; a press with another button held ends it.
void QCollapsibleTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (rect().contains(event->pos()) && event->buttons() == Qt::LeftButton)
    {
        m_PressX = event->pos().x();
        m_PressY = event->pos().y();
        m_Dragging = true;
        return;
    }
    m_Dragging = false;
}

void QCollapsibleTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_Dragging || event->buttons() != Qt::LeftButton)
        return;
    // The shift since the press is added to the window position: pressed at (10, 5) and now at
    // (14, 8), a window at (100, 100) moves to (104, 103). The bar moves along, so the press
    // offset stays valid for the next event.
    m_Window->move(m_Window->mapToParent(event->pos() - QPoint(m_PressX, m_PressY)));
}

// The base class still has to get the event, since it dispatches mouse and paint events to the
// handlers here.
bool QCollapsibleTitleBar::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        applyStyles(true);
    else if (event->type() == QEvent::WindowDeactivate)
        applyStyles(false);
    return QWidget::event(event);
}

// A QWidget subclass does not draw its style-sheet background by itself; drawing PE_Widget does
// it.
void QCollapsibleTitleBar::paintEvent(QPaintEvent* event)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    QWidget::paintEvent(event);
}
