// The window on a laptop's screen of 1366 x 768 pixels (an X server of that
// size started for the test): with a structural pair, a diffusion tab and
// every panel and dialog open, the window stays on the screen, every panel
// and dialog fits it, no panel is squeezed below the size its controls need,
// and every control can be brought into view (the rows of panels scroll).
#include "tests/modules/framework/WidgetPath.h"
#include "tests/register/PairWindowSupport.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/QToolTransferFunction.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/QTransferFunctionEditor.h"
#include "shell/framework/ToolBase.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
using feln_test::widgetPath;

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;

std::string laptopAnatomical()
{
    return "/usr/lib/python3/dist-packages/nibabel/tests/data/anatomical.nii";
}

std::string small64D()
{
    return "/usr/lib/python3/dist-packages/dipy/data/files/small_64D.nii";
}

/// Starts an X server (Xvfb) with one screen of width x height pixels for
/// this process alone and points DISPLAY at it; it ends with the process.
/// False when it could not be started.
bool startOwnScreen(int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0)
        {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    return true;
}

QString text(const QRect& r)
{
    return QString("%1 x %2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

QAction* menuEntry(QMainWindow& window, const QString& menu, const QString& entry)
{
    for (QAction* action : window.menuBar()->actions())
        if (action->menu() != nullptr && action->text() == menu)
            for (QAction* e : action->menu()->actions())
                if (e->text() == entry)
                    return e;
    return nullptr;
}

bool isControl(const QWidget* w)
{
    if (qobject_cast<const QLineEdit*>(w) != nullptr)
        return qobject_cast<const QAbstractSpinBox*>(w->parentWidget()) == nullptr &&
               qobject_cast<const QComboBox*>(w->parentWidget()) == nullptr;
    return qobject_cast<const QAbstractButton*>(w) != nullptr || qobject_cast<const QComboBox*>(w) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(w) != nullptr || qobject_cast<const QAbstractSlider*>(w) != nullptr;
}

/// Qt's own parts of composite widgets (a tab bar's scroll buttons, a
/// scroll bar, a table's corner button), which are not the program's controls.
bool isInnerPartOfAQtWidget(const QWidget* w)
{
    for (const QWidget* p = w; p != nullptr; p = p->parentWidget())
        if (p->inherits("QTabBar") || p->inherits("QScrollBar") || p->inherits("QHeaderView") ||
            p->inherits("QTableCornerButton") || p->objectName() == "qt_menubar_ext_button" ||
            p->objectName() == "qt_dockwidget_closebutton")
            return true;
    return false;
}

/// The part of `w` (global coordinates) left visible by its ancestors.
QRect shownPart(const QWidget* w)
{
    QRect shown(w->mapToGlobal(QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget())
    {
        shown &= QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
        if (p->isWindow())
            break;
    }
    return shown;
}

/// Scrolls `scroll` as a user would with its scroll bars until the whole of
/// `w` is in view (as far as the view is large enough).
void bringIntoView(QScrollArea& scroll, const QWidget& w)
{
    const QRect place(w.mapTo(scroll.widget(), QPoint(0, 0)), w.size());
    const QSize view = scroll.viewport()->size();
    QScrollBar* across = scroll.horizontalScrollBar();
    if (place.right() >= across->value() + view.width())
        across->setValue(place.right() + 1 - view.width());
    if (place.left() < across->value())
        across->setValue(place.left());
    QScrollBar* down = scroll.verticalScrollBar();
    if (place.bottom() >= down->value() + view.height())
        down->setValue(place.bottom() + 1 - view.height());
    if (place.top() < down->value())
        down->setValue(place.top());
}

/// Counts the layout requests the application delivers while it lives.
class LayoutRequests : public QObject
{
public:
    LayoutRequests() { QCoreApplication::instance()->installEventFilter(this); }
    ~LayoutRequests() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

class LaptopScreenWindow : public ::testing::Test
{
protected:
    /// What does not fit in the windows shown now: the main window, every
    /// visible top-level window, the panels of the current tool tab and every
    /// control of them (brought into view where a scroll area holds it).
    QStringList misfits(const QString& when)
    {
        QStringList found;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QApplication::processEvents();
        for (QWidget* top : QApplication::topLevelWidgets())
        {
            if (!top->isVisible() || top->inherits("QMenu") || top->inherits("QComboBoxPrivateContainer") ||
                top->inherits("QTipLabel"))
                continue;
            if (!screen.contains(top->frameGeometry()))
                found << when + ": " + widgetPath(top) + " " + text(top->frameGeometry()) +
                             " is not inside the screen " + text(screen);
            const QSize least = top->minimumSizeHint().expandedTo(top->minimumSize());
            if (least.width() > screen.width() || least.height() > screen.height())
                found << when + QString(": %1 needs at least %2 x %3")
                                    .arg(widgetPath(top))
                                    .arg(least.width())
                                    .arg(least.height());
            for (QWidget* w : top->findChildren<QWidget*>())
            {
                if (!w->isVisible() || isInnerPartOfAQtWidget(w))
                    continue;
                const bool panel = dynamic_cast<ToolBase*>(w) != nullptr;
                if (!panel && !isControl(w))
                    continue;
                // A panel or control that needs more than it was given is cut
                // (Qt sizes the buttons of the views' title bars itself).
                const QSize needed = w->minimumSizeHint().expandedTo(w->minimumSize());
                const bool sizedByQt = w->objectName().startsWith("qt_");
                if (!sizedByQt && (w->height() < needed.height() || (panel && w->width() < needed.width())))
                    found << when + ": " + widgetPath(w) + QString(" is %1 x %2 where it needs %3 x %4")
                                                     .arg(w->width()).arg(w->height()).arg(needed.width()).arg(needed.height());
                if (panel)
                    continue;
                for (QWidget* p = w->parentWidget(); p != nullptr && !p->isWindow(); p = p->parentWidget())
                    if (auto* scroll = qobject_cast<QScrollArea*>(p))
                        bringIntoView(*scroll, *w);
                const QRect whole(w->mapToGlobal(QPoint(0, 0)), w->size());
                const QRect shown = shownPart(w) & screen;
                if (shown != whole)
                    found << when + ": " + widgetPath(w) + " " + text(whole) + " is shown only as " + text(shown);
            }
        }
        found.removeDuplicates();
        return found;
    }

    void settle()
    {
        feln_test::waitFor([] { return false; }, 300);
    }
};
} // namespace

TEST_F(LaptopScreenWindow, TheWindowEveryPanelAndEveryControlFitTheScreen)
{
    if (!QFile::exists(QString::fromStdString(laptopAnatomical())) || !QFile::exists(QString::fromStdString(small64D())))
        GTEST_SKIP() << "needs nibabel's and dipy's test data (python3-nibabel, python3-dipy)";
    if (QCoreApplication::instance() != nullptr)
    {
        // Another test of this program made the application on the other
        // screen: this one runs again in a process of its own.
        QProcess again;
        again.setProcessChannelMode(QProcess::ForwardedChannels);
        again.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=LaptopScreenWindow.TheWindowEveryPanelAndEveryControlFitTheScreen"});
        ASSERT_TRUE(again.waitForFinished(240000));
        EXPECT_EQ(again.exitCode(), 0);
        return;
    }
    ASSERT_TRUE(startOwnScreen(kScreenWidth, kScreenHeight)) << "Xvfb could not be started";
    feln_test::glApplication();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(kScreenWidth, kScreenHeight));

    registerStartupPlugins();
    auto window = std::make_unique<QMainWindowFELN>();
    window->show();
    QApplication::processEvents();
    auto files = std::dynamic_pointer_cast<FileManagerModule>(
        window->getModuleManager()->getModule(std::string("FileManagerModule")));
    ASSERT_TRUE(files);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("feln_laptop_window_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    ::testing::internal::CaptureStdout();
    files->getController()->loadNiftiFile(laptopAnatomical());
    files->getController()->loadNiftiFile(laptopAnatomical());
    files->getController()->loadNiftiFile(small64D());
    auto reference = feln_test::readyModule<AcquisitionModule>(*window, 1);
    auto floating = feln_test::readyModule<AcquisitionModule>(*window, 2);
    auto diffusion = feln_test::readyModule<DiffusionAcquisitionModule>(*window, 3);
    std::shared_ptr<RegisterVisualizationModel> pair;
    if (reference && floating)
    {
        const auto loaded = feln_test::loadRegister(*reference, *floating, RegisterMatrices(), (folder / "identity.reg").string());
        if (loaded.result.added)
            pair = feln_test::openStructuralPair(*window, reference, floating, loaded);
    }
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reference && floating && diffusion && pair);
    const int pairTab = feln_test::tabOf(*window, pair);
    ASSERT_GE(pairTab, 0);

    QStringList found;
    auto* tools = window->findChild<QTabWidget*>("m_tabWidgetTools");
    ASSERT_NE(tools, nullptr);
    for (int page = 0; page < tools->count(); ++page)
    {
        tools->setCurrentIndex(page);
        settle();
        found += misfits("the pair's tab, tool tab " + tools->tabText(page));
    }
    int exploration = -1;
    for (int page = 0; page < tools->count(); ++page)
        if (tools->tabText(page) == "Exploration")
            exploration = page;
    ASSERT_GE(exploration, 0);
    tools->setCurrentIndex(exploration);

    // The reference tab with the transfer-function editor and the CR panel
    // on its temporal page (its widest).
    window->setCurrentVisualizationTab(static_cast<short>(feln_test::tabOf(*window, reference)));
    settle();
    QToolTransferFunction* transferFunction = nullptr;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (auto* panel = dynamic_cast<QToolTransferFunction*>(w))
            transferFunction = panel;
    ASSERT_NE(transferFunction, nullptr);
    transferFunction->findChild<QPushButton*>(QStringLiteral("m_pushButton_FT"))->click();
    auto* temporal = window->findChild<QPushButton*>(QStringLiteral("m_buttonTemporalCR"));
    ASSERT_NE(temporal, nullptr);
    temporal->click();
    settle();
    ASSERT_TRUE(transferFunction->getTransferFunctionEditor()->isVisible());
    found += misfits("a structural tab with the transfer-function editor and the CR panel");

    // The diffusion tab with every dialog of the menus.
    window->setCurrentVisualizationTab(static_cast<short>(feln_test::tabOf(*window, diffusion)));
    settle();
    for (const char* entry : {"DTI - Estimation", "DTI - Tractography", "HARDI - estimation", "DWI", "EPI Correction"})
    {
        QAction* action = menuEntry(*window, "Diffusion", entry);
        ASSERT_NE(action, nullptr) << entry;
        action->trigger();
    }
    for (const char* entry : {"Work session", "Slice animation"})
    {
        QAction* action = menuEntry(*window, "Tools", entry);
        ASSERT_NE(action, nullptr) << entry;
        action->trigger();
    }
    settle();
    found += misfits("the diffusion tab with the DTI, tractography, HARDI, DWI and EPI dialogs");

    // The pair's tab with its blending panel.
    window->setCurrentVisualizationTab(static_cast<short>(pairTab));
    settle();
    bool blendingShown = false;
    for (QWidget* w : window->findChildren<QWidget*>())
        blendingShown = blendingShown || (w->isVisible() && QString(w->metaObject()->className()) == "QToolVolumeBlending");
    EXPECT_TRUE(blendingShown);
    found += misfits("the pair's tab with its blending panel");

    EXPECT_TRUE(found.isEmpty()) << found.join("\n").toStdString();

    // Once everything is laid out, nothing lays the window out again and
    // again (a row that answered its own layout request with another one
    // kept the program busy while it was idle).
    settle();
    {
        LayoutRequests requests;
        settle();
        EXPECT_LE(requests.count, 2) << "layout requests in an idle window";
    }

    pair.reset();
    reference.reset();
    floating.reset();
    diffusion.reset();
    window.reset();
    QApplication::processEvents();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
