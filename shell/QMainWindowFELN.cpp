/*
 * Carries out the main window's services for the MainWindow base with Qt widgets: visualization
 * tabs, tool tabs, menus, message boxes and styles. Tools come from the UI factories through
 * createToolFromFactories; a tool is then laid out in a tool tab's grid, put behind a
 * QDialogButton or opened from a menu entry. Signals of the two tab widgets go the other way,
 * through slots that pass the tab index to MainWindow. Placing a tool or adding a visualization
 * tab may enlarge the window, but in a later turn of the event loop, when the layouts have
 * settled.
 */
#include "shell/QMainWindowFELN.h"
#include "shell/ComboPopupFit.h"

#include <QApplication>

#include <algorithm>
#include <iostream>

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QTimer>

#include "shell/CommonGUIFactory.h"
#include "shell/QCheckedTabWidget.h"
#include "shell/QCustomProgressDialog.h"
#include "shell/QDialogButton.h"
#include "shell/ToolRowScrollArea.h"
#include "shell/framework/BaseToolTab.h"
#include "shell/framework/ToolBase.h"
#include "shell/framework/UIFactoryQt.h"
#include "shell/framework/VisualizationTab.h"
#include "ui_QMainWindowFELN.h"

namespace {

// Style-sheet resources are Latin-1 text, read up to the first NUL byte; a
// resource that cannot be opened gives an empty sheet.
QString readStyleSheet(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return QString::fromLatin1(bytes);
}

QString toQString(const std::string& text)
{
    return QString::fromUtf8(text.c_str(), static_cast<int>(text.size()));
}

} // namespace

// The order matters: the form comes first because the rest reaches into it, and MainWindow::init()
// comes after the menus and the factory, so that a service it calls on this window finds them in
// place.
QMainWindowFELN::QMainWindowFELN(QWidget* parent)
    : QMainWindow(parent), MainWindow(), ui(std::make_unique<Ui::QMainWindowFELN>())
{
    // Besides building the widgets, this connects the two currentChanged slots by their names, so
    // they can already run during the tab changes below.
    ui->setupUi(this);
    connect(ui->actionExit, SIGNAL(triggered()), this, SLOT(close()));
    ui->m_tabWidgetTools->setCurrentIndex(0);
    ui->m_tabWidget_reg->setCurrentIndex(-1);

    ui->m_tabWidgetTools->removeTab(0);
    ui->m_pushButtonSavePreferences->hide();
    ui->m_pushButtonPrint->hide();

    connect(ui->m_tabWidget_reg, SIGNAL(tabCheckBoxToggled(unsigned short, bool)), this,
            SLOT(tabCheckBoxToggled(unsigned short, bool)));

    m_actionOriginalStyle = new QAction(QStringLiteral("Original"), this);
    m_actionOriginalStyle->setCheckable(true);
    m_actionOriginalStyle->setChecked(true);
    m_actionLightBlueStyle = new QAction(QStringLiteral("Light Blue"), this);
    m_actionLightBlueStyle->setCheckable(true);
    m_actionLightBlueStyle->setChecked(false);
    connect(m_actionOriginalStyle, SIGNAL(triggered()), this, SLOT(changeOriginalQssStyle()));
    connect(m_actionLightBlueStyle, SIGNAL(triggered()), this, SLOT(changeLightBlueQssStyle()));
    m_styleActionGroup = new QActionGroup(this);
    m_styleActionGroup->setExclusive(true);
    m_styleActionGroup->addAction(m_actionOriginalStyle);
    m_styleActionGroup->addAction(m_actionLightBlueStyle);

    // The menu has no parent and addMenu does not take ownership of it, so the unique_ptr is its
    // owner.
    m_styleMenu = std::make_unique<QMenu>(QStringLiteral("Style"));
    ui->m_menuBar->addMenu(m_styleMenu.get());
    m_styleMenu->addAction(m_actionOriginalStyle);
    m_styleMenu->addAction(m_actionLightBlueStyle);

    m_commonGUIFactory = std::make_unique<CommonGUIFactory>(this);

    connect(ui->m_tabWidget_reg, SIGNAL(tabCloseRequested(int)), this, SLOT(visualuzationTabClosed(int)));

    MainWindow::init();
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        fitComboPopupsToTheirItems(*application);
}

QMainWindowFELN::~QMainWindowFELN()
{
    // Modules may still call the window's services while they go away.
    releaseApplicationLogic();
    m_commonGUIFactory.reset();
    // The menu goes while the menu bar it hangs in still exists. ui.reset() then frees the struct
    // of pointers, not the widgets, which are deleted as children of this window.
    m_styleMenu.reset();
    ui.reset();
}

CommonGUIFactory* QMainWindowFELN::getCommonGUIFactory() const
{
    return m_commonGUIFactory.get();
}

void QMainWindowFELN::setCurrentVisualizationTab(short index)
{
    ui->m_tabWidget_reg->setCurrentIndex(index);
}

ProgressDialog* QMainWindowFELN::createProgressDialog()
{
    return new QCustomProgressDialog(this);
}

VisualizationTab* QMainWindowFELN::addVisualizationTab(std::string tabClassName, std::string title, bool checkable)
{
    // The factory is shared with addToolTab, which points it at the other tab widget, so its
    // parent is set again before each creation.
    m_commonGUIFactory->setParent(ui->m_tabWidget_reg);
    VisualizationTab* tab = m_commonGUIFactory->createVisualizationTab(tabClassName);
    auto* page = dynamic_cast<QWidget*>(tab);
    // Null both when the factory gave no tab and when the tab is not a widget; the caller gets
    // null in the first case and an unplaced tab in the second.
    if (page == nullptr) {
        std::cerr << "QMainWindowFELN::addVisualizationTab -->> cant dynamic cast visualization tab!" << std::endl;
        return tab;
    }
    ui->m_tabWidget_reg->addTab(page, toQString(title), checkable);
    growToContentsLater();
    return tab;
}

int QMainWindowFELN::getNumSelectedTabs()
{
    return ui->m_tabWidget_reg->countTabsWithCheck();
}

std::vector<unsigned short> QMainWindowFELN::getIndexSelectedTabs()
{
    return ui->m_tabWidget_reg->listIDTabsWithCheck();
}

void QMainWindowFELN::setCurrentToolTab(short index)
{
    ui->m_tabWidgetTools->setCurrentIndex(index);
}

short QMainWindowFELN::getCurrentToolTab()
{
    return static_cast<short>(ui->m_tabWidgetTools->currentIndex());
}

void QMainWindowFELN::showMessageBox(std::string title, std::string text)
{
    QMessageBox::information(this, toQString(title), toQString(text), QMessageBox::Ok);
}

bool QMainWindowFELN::showQuestionMessageBox(std::string title, std::string text)
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, toQString(title), toQString(text), QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    return answer == QMessageBox::Yes;
}

void QMainWindowFELN::uncheckAllVisualizationTab()
{
    ui->m_tabWidget_reg->uncheckAllTab();
}

void QMainWindowFELN::blockToolTabs(bool block)
{
    ui->m_tabWidgetTools->setEnabled(!block);
}

void QMainWindowFELN::blockVisualizationTabs(bool block)
{
    // The tab bar alone is disabled: the user can't switch or tick tabs, while the visible page
    // still takes input. blockToolTabs disables the pages as well.
    ui->m_tabWidget_reg->tabBar()->setEnabled(!block);
}

void QMainWindowFELN::setVisualizationTabToolTip(VisualizationTab* tab, std::string toolTip)
{
    const int index = ui->m_tabWidget_reg->indexOf(dynamic_cast<QWidget*>(tab));
    if (index >= 0)
        ui->m_tabWidget_reg->setTabToolTip(index, toQString(toolTip));
}

feln::BaseToolTab* QMainWindowFELN::addToolTab(std::string toolTabClassName, std::string title)
{
    m_commonGUIFactory->setParent(ui->m_tabWidgetTools);
    feln::BaseToolTab* toolTab = m_commonGUIFactory->createToolTab(toolTabClassName);
    auto* page = dynamic_cast<QWidget*>(toolTab);
    if (page == nullptr) {
        std::cerr << "QMainWindowFELN::addToolTab -->> cant dynamic cast tool tab! " << std::endl;
        return toolTab;
    }
    if (title.empty())
        title = toolTab->getToolTabTitle();
    ui->m_tabWidgetTools->addTab(page, toQString(title));
    return toolTab;
}

// Asks the factories in their stored order and returns the first tool one of them makes, so with
// filterByName off an earlier factory wins over a later one that knows the same class. With it on,
// factories whose class name differs from uiFactoryName are skipped. Null means that none made the
// tool.
ToolBase* QMainWindowFELN::createToolFromFactories(const std::string& toolClassName, const std::string& uiFactoryName,
                                                   QWidget* parent, bool filterByName)
{
    for (const std::unique_ptr<UIFactoryBase>& factory : getUIFactories()) {
        if (!factory || (filterByName && factory->getUIFactoryClassName() != uiFactoryName))
            continue;
        if (auto* qtFactory = dynamic_cast<UIFactoryQt*>(factory.get()))
            qtFactory->setParentWidget(parent);
        if (ToolBase* tool = factory->createTool(toolClassName))
            return tool;
    }
    return nullptr;
}

// Builds a tab as nested widgets: page, scrolling row, panels, frame, and in the frame the grid
// that is returned. The grid belongs to the frame, so a pointer to it stays valid as long as the
// frame exists.
QGridLayout* QMainWindowFELN::createDefaultToolTab(std::string name)
{
    auto* page = new QWidget(ui->m_centralWidget);
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // The panels sit in a row that scrolls sideways where it is wider than
    // the window, so that the window fits a small screen.
    auto* row = new ToolRowScrollArea(page);
    pageLayout->addWidget(row, 0, Qt::AlignTop);
    auto* panels = new QWidget(row);
    auto* panelsLayout = new QHBoxLayout(panels);
    panelsLayout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(panels);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    panelsLayout->addWidget(frame, 0, Qt::AlignLeft | Qt::AlignTop);
    row->setWidget(panels);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);
    ui->m_tabWidgetTools->addTab(page, toQString(name));
    return grid;
}

// Tabs are made on demand: the first widget for a name creates the tab, and later ones find its
// grid in m_toolTabGrids and share it. The name is both the key and the tab title. Tabs from
// addToolTab are not in the map, so using the title of one here makes a second tab. widget must
// not be null.
void QMainWindowFELN::placeOnToolTab(QWidget* widget, const std::string& toolTabName, unsigned short row,
                                     unsigned short column, unsigned short rowSpan, unsigned short columnSpan,
                                     bool alignLeft)
{
    widget->setParent(ui->m_centralWidget);
    QGridLayout* grid = nullptr;
    auto entry = m_toolTabGrids.find(toolTabName);
    if (entry == m_toolTabGrids.end()) {
        grid = createDefaultToolTab(toolTabName);
        m_toolTabGrids[toolTabName] = grid;
    } else {
        grid = entry->second;
    }
    if (alignLeft)
        grid->addWidget(widget, row, column, rowSpan, columnSpan, Qt::AlignLeft);
    else
        grid->addWidget(widget, row, column, rowSpan, columnSpan);
    growToContentsLater();
}

// Merges a burst of requests into one resize: while m_growing is set, further calls return at
// once, so adding ten tools in a row grows the window once. The timers take this window as
// context, so they do not fire after it is destroyed.
void QMainWindowFELN::growToContentsLater()
{
    if (m_growing)
        return;
    m_growing = true;
    QTimer::singleShot(0, this, [this] {
        // Panels placed on a tool tab that was never shown are laid out only
        // now: each row takes its new size before the window looks at them.
        for (ToolRowScrollArea* row : ui->m_tabWidgetTools->findChildren<ToolRowScrollArea*>())
            row->panelsChanged();
        // The second zero timer gives pending layout requests a turn before sizeHint() is read.
        // The flag is cleared before growing, so a request made during the resize starts a new
        // round.
        QTimer::singleShot(0, this, [this] {
            m_growing = false;
            growToContents();
        });
    });
}

// Enlarges the window towards its size hint, as far as the screen allows, and never shrinks it. A
// hidden, maximized or full-screen window is left as it is.
void QMainWindowFELN::growToContents()
{
    if (!isVisible() || isMaximized() || isFullScreen())
        return;
    const QScreen* screen = this->screen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // The window manager's frame around the window, where there is one.
    const QSize frame = frameGeometry().size() - size();
    // Room for the window without its frame: an area 1280 wide and a frame adding 16 leave 1264.
    const QSize room = area.size() - frame;
    const QSize wanted = sizeHint();
    QSize size = this->size();
    // With room for 1264, a window 1000 wide that wants 1400 becomes 1264. One already 1300 wide
    // stays at 1300: the outer max keeps the limit from shrinking it.
    if (wanted.width() > size.width())
        size.setWidth(std::max(size.width(), std::min(wanted.width(), room.width())));
    if (wanted.height() > size.height())
        size.setHeight(std::max(size.height(), std::min(wanted.height(), room.height())));
    if (size == this->size())
        return;
    resize(size);
    // A window that grew past the right or bottom edge of the area moves
    // back onto it.
    QRect place(frameGeometry().topLeft(), size + frame);
    // place includes the frame, and QRect::right() is left + width - 1. For an area from 0 to
    // 1279, a framed width of 1280 at x = 100 ends at 1379, and moveRight brings the left edge
    // back to 0.
    if (place.right() > area.right())
        place.moveRight(area.right());
    if (place.bottom() > area.bottom())
        place.moveBottom(area.bottom());
    // Left and top are checked last, so a window larger than the area keeps its top left corner on
    // the screen and overflows to the right and bottom.
    if (place.left() < area.left())
        place.moveLeft(area.left());
    if (place.top() < area.top())
        place.moveTop(area.top());
    if (place.topLeft() != frameGeometry().topLeft())
        move(place.topLeft());
}

ToolBase* QMainWindowFELN::addTool(std::string toolClassName, std::string toolTabName, unsigned short row,
                                   unsigned short column, unsigned short rowSpan, unsigned short columnSpan)
{
    ToolBase* tool = createToolFromFactories(toolClassName, std::string(), this, false);
    if (tool == nullptr) {
        std::cerr << "QMainWindowFELN::addTool -->> " << toolClassName << " not found!" << std::endl;
        return nullptr;
    }
    // A tool that is not a widget cannot be shown; it is returned unplaced.
    if (auto* widget = dynamic_cast<QWidget*>(tool))
        placeOnToolTab(widget, toolTabName, row, column, rowSpan, columnSpan, true);
    else
        std::cerr << "QMainWindowFELN::addTool -->> " << toolClassName << " is not a widget!" << std::endl;
    return tool;
}

// Puts a button on the tool tab and the tool in that button's dialog. For a tool that is not a
// widget the button is still placed, with nothing added to its dialog.
ToolBase* QMainWindowFELN::addToolAsDialogWindow(std::string toolClassName, std::string toolTabName,
                                                 std::string buttonText, unsigned short row, unsigned short column,
                                                 unsigned short rowSpan, unsigned short columnSpan)
{
    ToolBase* tool = createToolFromFactories(toolClassName, std::string(), this, false);
    if (tool == nullptr) {
        std::cerr << "QMainWindowFELN::addToolAsDialogWindow -->> Tool " << toolClassName << " not found!"
                  << std::endl;
        return nullptr;
    }
    auto* dialogButton = new QDialogButton(nullptr);
    dialogButton->setButtonText(buttonText);
    if (auto* widget = dynamic_cast<QWidget*>(tool))
        dialogButton->setCustomWidget(widget);
    else
        std::cerr << "QMainWindowFELN::addToolAsDialogWindow -->> Tool " << toolClassName << " is not a widget!"
                  << std::endl;
    placeOnToolTab(dialogButton, toolTabName, row, column, rowSpan, columnSpan, false);
    return tool;
}

ToolBase* QMainWindowFELN::addMenuToolbaseUnique(std::string menuName, std::string toolClassName,
                                                 std::string uiFactoryName)
{
    ToolBase* tool = createToolFromFactories(toolClassName, uiFactoryName, this, true);
    if (tool == nullptr) {
        std::cerr << __PRETTY_FUNCTION__ << " -->> Tool " << toolClassName << " not found!" << std::endl;
        return nullptr;
    }
    auto* widget = dynamic_cast<QWidget*>(tool);
    if (widget == nullptr) {
        std::cerr << __PRETTY_FUNCTION__ << " -->> cant dynamic cast tool tab! " << std::endl;
        return tool;
    }
    // The menu is fetched after the checks, so a failed tool leaves no empty menu behind.
    QMenu* menu = addMainMenu(menuName);
    // Qt::Dialog makes the tool a window of its own above this one, and changing the parent hides
    // it until its entry is triggered.
    widget->setParent(this, widget->windowFlags() | Qt::Dialog);
    const QString entry = toQString(toolClassName);
    // Entries are matched by text. If one exists already, it stays connected to the widget it was
    // made for.
    bool present = false;
    for (QAction* action : menu->actions())
        present = present || action->text() == entry;
    if (!present)
        connect(menu->addAction(entry), &QAction::triggered, widget, &QWidget::show);
    return tool;
}

ToolBase* QMainWindowFELN::addMenuToolbaseUniqueAddingDialog(std::string menuName, std::string actionTitle,
                                                             std::string toolClassName, std::string uiFactoryName)
{
    // Held here until the tool is placed in it; from then on its Qt parent,
    // the menu bar, owns it.
    auto held = std::make_unique<QDialog>(ui->m_menuBar);
    ToolBase* tool = createToolFromFactories(toolClassName, uiFactoryName, held.get(), true);
    if (tool == nullptr) {
        std::cerr << __PRETTY_FUNCTION__ << " -->> Tool " << toolClassName << " not found!" << std::endl;
        return nullptr;
    }
    auto* widget = dynamic_cast<QWidget*>(tool);
    if (widget == nullptr) {
        std::cerr << __PRETTY_FUNCTION__ << " -->> cant dynamic cast tool tab! " << std::endl;
        return tool;
    }
    QDialog* dialog = held.release();
    QMenu* menu = addMainMenu(menuName);
    dialog->setWindowFlags(dialog->windowFlags() | Qt::Tool);
    auto* layout = new QHBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget);
    const QString entry = toQString(actionTitle);
    bool present = false;
    for (QAction* action : menu->actions())
        present = present || action->text() == entry;
    // The entry opens the dialog around the tool, under actionTitle instead of the class name.
    if (!present)
        connect(menu->addAction(entry), &QAction::triggered, dialog, &QDialog::show);
    return tool;
}

ToolBase* QMainWindowFELN::addMenuToolBaseforTools(std::string mainMenuName, std::string subMenuName,
                                                   std::string toolClassName, std::string uiFactoryName)
{
    ToolBase* tool = createToolFromFactories(toolClassName, uiFactoryName, this, true);
    if (tool == nullptr) {
        std::cerr << __PRETTY_FUNCTION__ << "-->> Tool " << toolClassName << " not found!" << std::endl;
        return nullptr;
    }
    auto* widget = dynamic_cast<QWidget*>(tool);
    if (widget == nullptr) {
        std::cerr << __PRETTY_FUNCTION__ << " -->> cant dynamic cast tool tab! " << std::endl;
        return tool;
    }
    // Parent and window flags stay as the tool was created, unlike in addMenuToolbaseUnique, so
    // they decide whether show() opens a separate window.
    QMenu* menu = addSubMenu(mainMenuName, subMenuName);
    const QString entry = toQString(toolClassName);
    bool present = false;
    for (QAction* action : menu->actions())
        present = present || action->text() == entry;
    if (!present)
        connect(menu->addAction(entry), &QAction::triggered, widget, &QWidget::show);
    return tool;
}

// Returns the menu of that name, creating it on first use. Menus are recognised by object name,
// which is why it is set to the title on creation; the ranking below reads it too.
QMenu* QMainWindowFELN::addMainMenu(std::string name)
{
    const QString objectName = toQString(name);
    if (auto* menu = ui->m_menuBar->findChild<QMenu*>(objectName))
        return menu;
    auto* menu = new QMenu(objectName, ui->m_menuBar);
    menu->setObjectName(objectName);
    // Which module asks first for a menu depends on the series opened first
    // (a diffusion series asks for "Diffusion" before its slicing asks for
    // "Tools"): the menus of the tools keep one order whatever that is.
    static const QStringList kToolMenuOrder = {QStringLiteral("Tools"), QStringLiteral("Diffusion")};
    const int rank = kToolMenuOrder.indexOf(objectName);
    QAction* before = nullptr;
    // If "Diffusion" (rank 1) is in the bar and "Tools" (rank 0) is asked for, 1 > 0 makes it the
    // menu to insert before. In the opposite order 0 > 1 fails and the new menu goes to the end,
    // as does a menu not in the list, whose rank is -1.
    if (rank >= 0) {
        for (QAction* action : ui->m_menuBar->actions()) {
            const QMenu* present = action->menu();
            const int presentRank = present != nullptr ? kToolMenuOrder.indexOf(present->objectName()) : -1;
            if (presentRank > rank) {
                before = action;
                break;
            }
        }
    }
    if (before != nullptr)
        ui->m_menuBar->insertMenu(before, menu);
    else
        ui->m_menuBar->addMenu(menu);
    return menu;
}

QMenu* QMainWindowFELN::addSubMenu(std::string mainMenu, std::string subMenu)
{
    QMenu* main = addMainMenu(mainMenu);
    const QString objectName = toQString(subMenu);
    if (auto* menu = main->findChild<QMenu*>(objectName))
        return menu;
    QMenu* menu = main->addMenu(objectName);
    menu->setObjectName(objectName);
    return menu;
}

void QMainWindowFELN::on_m_tabWidget_reg_currentChanged(int index)
{
    MainWindow::currentVisualizationTabChanged(static_cast<short>(index));
}

void QMainWindowFELN::tabCheckBoxToggled(unsigned short tab_index, bool checked)
{
    MainWindow::notifyTabCheckBoxTooggled(tab_index, checked);
}

void QMainWindowFELN::on_m_tabWidgetTools_currentChanged(int index)
{
    // Qt sends -1 when the last tab is removed; there is no page to name then.
    if (index == -1)
        return;
    QWidget* page = ui->m_tabWidgetTools->widget(index);
    const std::string name = page != nullptr ? page->objectName().toUtf8().toStdString() : std::string();
    MainWindow::currentToolTabChanged(static_cast<short>(index), name);
}

void QMainWindowFELN::closeVisualizationTab(int index)
{
    visualuzationTabClosed(index);
}

// MainWindow is told first, while the page still exists and the index still refers to it. Deleting
// the page then takes it out of the tab widget, which runs QCheckedTabWidget::tabRemoved and moves
// the ticked indices down. An index out of range gives a null page and deletes nothing.
void QMainWindowFELN::visualuzationTabClosed(int index)
{
    MainWindow::visualizationTabClosed(index);
    if (QWidget* page = ui->m_tabWidget_reg->widget(index))
        delete page;
}

void QMainWindowFELN::changeOriginalQssStyle()
{
    // The window's sheet also applies to its children; the sheets set next on single widgets take
    // precedence over it there.
    setStyleSheet(readStyleSheet(QStringLiteral(":/original_2")));
    ui->m_tabWidgetTools->setStyleSheet(readStyleSheet(QStringLiteral(":/original_tab_widget")));
    ui->m_tabWidget_reg->setStyleSheet(QStringLiteral("background-color: rgb(76, 76, 76);"));
    ui->m_frame9_2->setStyleSheet(QStringLiteral(
        "background-color: QLinearGradient(x1:0, y1:0, x2:0, y2:1, stop:0 #616161, stop: 0.5 #505050, stop: 0.6 "
        "#434343, stop:1 #656565);"));
}

void QMainWindowFELN::changeLightBlueQssStyle()
{
    // The same four widgets are styled as in changeOriginalQssStyle; one set in just one of the
    // two would keep its old look after a switch.
    setStyleSheet(readStyleSheet(QStringLiteral(":/light_blue")));
    ui->m_tabWidgetTools->setStyleSheet(readStyleSheet(QStringLiteral(":/light_blue_tab_widget")));
    ui->m_tabWidget_reg->setStyleSheet(QStringLiteral("background-color: rgb(229, 229, 229);"));
    ui->m_frame9_2->setStyleSheet(QStringLiteral(
        "background-color: QLinearGradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ccebff, stop: 0.5 #ffffff, stop: 0.6 "
        "#ffffff, stop:1 #ccebff);"));
}

void QMainWindowFELN::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // The handler gets no event and so cannot refuse the close; accept() afterwards lets the
    // window close in any case.
    MainWindow::handleCloseEvent();
    event->accept();
}
