// Widgets of the shell driven as a user would: the checked visualization
// tabs, the progress dialog and its worker thread, the main window's styles,
// tool placement and menu tools.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QImage>
#include <QFontDatabase>
#include <QAbstractItemView>
#include <QScreen>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "shell/QCheckedTabWidget.h"
#include "shell/core/ModelObserver.h"
#include "tests/acquisitions/NiftiFixture.h"
#include "shell/QCustomProgressDialog.h"
#include "shell/QMainWindowFELN.h"
#include "shell/framework/ProgressDialogAbortException.h"
#include "shell/framework/VisualizationTab.h"
#include "shell/modules/ModuleManager.h"
#include "shell/framework/ToolBase.h"
#include "shell/framework/UIFactoryQt.h"
#include "tests/shell/ModalCloser.h"
#include "tests/shell/StderrCapture.h"

Q_DECLARE_METATYPE(std::function<void(QCheckedTabWidget&)>)

namespace {

// Gives the whole resource as text, one character per byte. A resource that cannot be opened gives
// a null string, which equals an empty one, so a caller that compares sheets must first check that
// the text is not empty.
QString readResource(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}

// A panel that is a widget and a tool, as every feature panel is.
class PanelTool : public QWidget, public ToolBase
{
public:
    PanelTool(const std::string& name, QWidget* parent) : QWidget(parent), ToolBase(name) {}
    void updateComponents() override {}
    void currentVisualizationTabChanged(VisualizationTab*) override {}
};

// Makes a PanelTool for the names it was given and returns nullptr for others. `asked` counts the
// refused requests too, so a test can tell a factory that declined a tool from one that was passed
// over.
class PanelFactory : public UIFactoryQt
{
public:
    PanelFactory(std::string name, std::vector<std::string> known)
        : UIFactoryQt(std::move(name)), m_known(std::move(known))
    {
    }
    ToolBase* createTool(std::string toolClassName) override
    {
        ++asked;
        // The match is exact and case-sensitive. The new panel gets the parent widget the factory
        // holds at the moment of this call.
        for (const std::string& name : m_known)
            if (name == toolClassName)
                return new PanelTool(toolClassName, getParentWidget());
        return nullptr;
    }
    int asked = 0;

private:
    std::vector<std::string> m_known;
};

// Keeps the events in the order they arrive, as plain ints so that a test can compare the whole
// list with one such as {NEW_ACQUISITION}. An empty list means that none of the subscribed events
// was sent.
class SetEvents : public ModelObserver<ModelAcquisitionSet, ModelAcquisitionSetEvent>
{
public:
    void update(ModelAcquisitionSet*, ModelAcquisitionSetEvent event) override { events.push_back(event); }
    std::vector<int> events;
};

// The titles come in the order of the bar's actions, so comparing the list checks the place of a
// menu as well as its presence.
QStringList menuTitles(QMenuBar* bar)
{
    QStringList titles;
    for (QAction* action : bar->actions())
        titles << action->text();
    return titles;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name without that ending. A new test has to be
// declared among these slots to be run.
class ShellWidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    void checkedTabs_data();
    void checkedTabs();
    void uncheckedTabHasNoCheckBox();
    void removedTabKeepsCheckIndicesTrue();

    void progressBusyIndicatorAndInitialLabel();
    void progressDefaultTaskLeavesWindowUntilFinish();
    void progressWorkerUpdatesTouchWidgetsOnlyOnGuiThread();
    void progressGuiKeepsProcessingEventsWhilePolling();
    void progressCancelThrowsAtNextReportInWorker();
    void progressCancelInDisplayMode();
    void progressCancelAfterTheLastReportReachesTheCaller();
    void progressEscapeCancelsLikeClosing();
    void progressThrowingTaskFinishes();
    void progressValueAtMaximumHidesWindow();
    void progressWindowOfARunningTaskStaysUntilTheTaskStops();
    void loadsRunOneAtATimeAndAClosedWindowStopsTheLoad();

    void mainWindowStartsWithFileAndStyleMenus();
    void styleSwitch_data();
    void styleSwitch();
    void addToolCreatesTabOnceAndReusesItsGrid();
    void menuToolsAndMenus();
    void toolMenusKeepOneOrder();
    void unknownTabClassesAreReported();
    void visualizationTabOfAModuleAndItsRemoval();
    void dialogButtonOpensThePanel();
    void messageBoxesAndBlocking();
    void comboListsShowWholeItemTexts();
    void comboListsOpenBelowTheirBox();
};

// Each row: tabs (true = checkable), a script of ticks, the checked list
// afterwards, the signals it emitted and the alerts shown.
void ShellWidgetsTest::checkedTabs_data()
{
    // A script is a list of steps separated by single spaces: "+3" ticks box 3, "-3" unticks it
    // and "*" unchecks everything. The expected signals are written the other way round, index
    // first: "3+" for a tick of tab 3.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expectedChecked");
    QTest::addColumn<QString>("expectedSignals");
    QTest::addColumn<int>("expectedAlerts");

    QTest::newRow("tick order is kept") << "+3 +1" << "3,1" << "3+ 1+" << 0;
    QTest::newRow("unticking the first leaves the second") << "+3 +1 -3" << "1" << "3+ 1+ 3-" << 0;
    // With 0 and 2 ticked, the tick of 4 goes past the limit of two: one alert, no signal for tab
    // 4, and the list stays "0,2".
    QTest::newRow("a third tick is refused") << "+0 +2 +4" << "0,2" << "0+ 2+" << 1;
    // Unticking 0 makes room again, so the second "+4" is accepted and the list becomes "2,4". It
    // can take effect only because the refusal left box 4 unticked; setting a box to the state it
    // already has changes nothing.
    QTest::newRow("after a refusal an untick still works") << "+0 +2 +4 -0 +4" << "2,4" << "0+ 2+ 0- 4+" << 1;
    // The ticks came as 4 then 1, but the untick signals come as 1 then 4, following the tabs and
    // not the order of ticking.
    QTest::newRow("uncheck all reports in tab order") << "+4 +1 *" << "" << "4+ 1+ 1- 4-" << 0;
}

void ShellWidgetsTest::checkedTabs()
{
    QFETCH(QString, script);
    QFETCH(QString, expectedChecked);
    QFETCH(QString, expectedSignals);
    QFETCH(int, expectedAlerts);

    QCheckedTabWidget tabs;
    QList<QCheckBox*> boxes;
    for (int i = 0; i < 5; ++i) {
        // The page is named before it is added because addTab() makes the check box and the box's
        // name is built from the page's: "page3" gives "m_check_page3".
        auto* page = new QWidget();
        page->setObjectName(QStringLiteral("page%1").arg(i));
        tabs.addTab(page, QStringLiteral("Tab %1").arg(i), true);
        boxes << qobject_cast<QCheckBox*>(tabs.tabBar()->tabButton(i, QTabBar::LeftSide));
        QVERIFY(boxes.back() != nullptr);
        QCOMPARE(boxes.back()->objectName(), QStringLiteral("m_check_page%1").arg(i));
    }
    tabs.show();

    QStringList emitted;
    connect(&tabs, &QCheckedTabWidget::tabCheckBoxToggled,
            [&](unsigned short index, bool checked) { emitted << QString::number(index) + (checked ? "+" : "-"); });

    // The alert of a refused tick is modal and is answered while setChecked() is still running, by
    // this object's timer. It must therefore exist before the script starts, or the test would
    // stay in the first alert.
    ModalCloser closer;
    for (const QString& step : script.split(' ')) {
        // The first character of a step is the sign and the rest is the index, so "-0" sets box 0
        // to unticked.
        if (step == "*")
            tabs.uncheckAllTab();
        else
            boxes[step.mid(1).toInt()]->setChecked(step[0] == '+');
    }

    QStringList checked;
    for (unsigned short index : tabs.listIDTabsWithCheck())
        checked << QString::number(index);
    QCOMPARE(checked.join(','), expectedChecked);
    QCOMPARE(tabs.countTabsWithCheck(), checked.size());
    QCOMPARE(emitted.join(' '), expectedSignals);
    QCOMPARE(closer.seen.size(), expectedAlerts);
    for (const QString& alert : closer.seen)
        QCOMPARE(alert, QStringLiteral("Alert|You can select up to 2 views!"));
    // A refused tick leaves its box unticked.
    int ticked = 0;
    // Counted on the boxes themselves, since the widget's own list could be right while a refused
    // box still showed its tick. For "+0 +2 +4" this gives 2 of the five boxes.
    for (QCheckBox* box : boxes)
        ticked += box->isChecked() ? 1 : 0;
    QCOMPARE(ticked, checked.size());
}

// A tab added with false as its last argument has no button on the left side of the tab bar, so
// code that looks for a tab's check box must expect a null pointer there.
void ShellWidgetsTest::uncheckedTabHasNoCheckBox()
{
    QCheckedTabWidget tabs;
    tabs.addTab(new QWidget(), "plain", false);
    QCOMPARE(tabs.tabBar()->tabButton(0, QTabBar::LeftSide), static_cast<QWidget*>(nullptr));
    QCOMPARE(tabs.countTabsWithCheck(), 0);
}

// Indices are positions on the bar, not identities given at creation. Tabs 3 and 1 are ticked and
// tab 1 goes away, so the former tab 3 now stands at 2: the list must read {2} and its next signal
// must carry 2.
void ShellWidgetsTest::removedTabKeepsCheckIndicesTrue()
{
    QCheckedTabWidget tabs;
    for (int i = 0; i < 4; ++i)
        tabs.addTab(new QWidget(), QString::number(i), true);
    qobject_cast<QCheckBox*>(tabs.tabBar()->tabButton(3, QTabBar::LeftSide))->setChecked(true);
    qobject_cast<QCheckBox*>(tabs.tabBar()->tabButton(1, QTabBar::LeftSide))->setChecked(true);
    // Deleting the page is enough for QTabWidget to drop its tab. The widget has to forget the
    // tick of that tab by this path too, without a call to removeTab().
    delete tabs.widget(1);
    QCOMPARE(tabs.listIDTabsWithCheck(), (std::vector<unsigned short>{2}));
    // Connected after the two ticks and the removal, so the single signal it counts is the one
    // from the untick below.
    QSignalSpy spy(&tabs, &QCheckedTabWidget::tabCheckBoxToggled);
    qobject_cast<QCheckBox*>(tabs.tabBar()->tabButton(2, QTabBar::LeftSide))->setChecked(false);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).value<unsigned short>(), static_cast<unsigned short>(2));
    QCOMPARE(tabs.countTabsWithCheck(), 0);
}

// A range from 0 to 0 makes QProgressDialog show a busy indicator instead of a percentage. No task
// is set, so start() returns with the window still up and the test can inspect it.
void ShellWidgetsTest::progressBusyIndicatorAndInitialLabel()
{
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    QCustomProgressDialog dialog(&parent);
    dialog.setMinPercentage(0);
    dialog.setMaxPercentage(0);
    // Set before start(), so the window is created with this text and needs no update call to show
    // it.
    dialog.setLabelText("Loading NIfTI file...");
    dialog.start();
    QProgressDialog* window = dialog.getProgressWindow();
    QVERIFY(window != nullptr);
    QCOMPARE(window->minimum(), 0);
    QCOMPARE(window->maximum(), 0);
    QCOMPARE(window->labelText(), QStringLiteral("Loading NIfTI file..."));
    QCOMPARE(window->windowTitle(), QStringLiteral("FELN"));
    QCOMPARE(window->windowModality(), Qt::WindowModal);
    // A label set while the window is shown waits for onProgressUpdate(true).
    dialog.setLabelText("Second");
    // With false, the update leaves the label alone even though a new one is stored; the text
    // shown changes only with the true passed below.
    dialog.onProgressUpdate(false);
    QCOMPARE(window->labelText(), QStringLiteral("Loading NIfTI file..."));
    dialog.onProgressUpdate(true);
    QCOMPARE(window->labelText(), QStringLiteral("Second"));
    dialog.finish();
}

void ShellWidgetsTest::progressDefaultTaskLeavesWindowUntilFinish()
{
    QWidget parent;
    parent.show();
    QCustomProgressDialog dialog(&parent);
    dialog.onProgressUpdate(true); // before start: nothing, no throw
    QElapsedTimer clock;
    clock.start();
    dialog.start();
    // With no task set, start() has nothing to wait for. The bound of one second is there to catch
    // a start() that waits anyway.
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(dialog.isTaskFinished());
    QVERIFY(dialog.getProgressWindow() != nullptr);
    QVERIFY(dialog.getProgressWindow()->isVisible());
    // The window outlives the finished task and is given up here, so a pointer taken from
    // getProgressWindow() must not be used after finish().
    dialog.finish();
    QCOMPARE(dialog.getProgressWindow(), static_cast<QProgressDialog*>(nullptr));
    dialog.onProgressUpdate(false); // after finish: nothing, no throw
}

void ShellWidgetsTest::progressWorkerUpdatesTouchWidgetsOnlyOnGuiThread()
{
    QWidget parent;
    parent.show();
    QCustomProgressDialog dialog(&parent);
    QThread* const guiThread = QThread::currentThread();
    // Two flags keep the threads in step. The task waits for `watching`, so that 42 is not
    // reported before anyone listens, and then for `seen42`, so that the queued update is
    // delivered while the task still runs. They are atomic because both threads use them.
    std::atomic<bool> watching{false};
    std::atomic<bool> seen42{false};
    std::atomic<QThread*> taskThread{nullptr};
    std::atomic<int> offGuiWidgetUpdates{0};
    // Not atomic, unlike the flags above: the handler fills it before setting seen42, and the test
    // reads it after start() has returned.
    QString labelSeen;

    // Once the window exists, watch its bar from the GUI thread side.
    QTimer watcher;
    watcher.setInterval(5);
    connect(&watcher, &QTimer::timeout, [&] {
        QProgressDialog* window = dialog.getProgressWindow();
        // Ticks before the window exists do nothing, and ticks after the connection is made do
        // nothing either, so the handler is connected once.
        if (window == nullptr || watching)
            return;
        auto* bar = window->findChild<QProgressBar*>();
        QVERIFY(bar != nullptr);
        // The direct connection runs the handler in whichever thread changes the bar. A queued one
        // would bring it to the GUI thread and hide the very mistake that offGuiWidgetUpdates
        // counts.
        connect(
            bar, &QProgressBar::valueChanged, bar,
            [&, window](int value) {
                if (QThread::currentThread() != guiThread)
                    ++offGuiWidgetUpdates;
                if (value == 42) {
                    labelSeen = window->labelText();
                    seen42 = true;
                }
            },
            Qt::DirectConnection);
        watching = true;
    });
    watcher.start();

    dialog.setTask([&] {
        taskThread = QThread::currentThread();
        // Gives up after 200 rounds of 5 ms, about one second, so that a window that never appears
        // fails the checks below instead of hanging the test.
        for (int i = 0; i < 200 && !watching; ++i)
            QThread::msleep(5);
        // The label and the value are stored first and then sent together by one update. The
        // argument true is what makes the update carry the label; with false the window would keep
        // its old text and labelSeen would be wrong.
        dialog.setLabelText("Step two");
        dialog.setCurrentPercentage(42);
        dialog.onProgressUpdate(true);
        // The update is queued: it shows once the GUI thread polls again.
        for (int i = 0; i < 200 && !seen42; ++i)
            QThread::msleep(5);
    });
    dialog.start();
    dialog.finish();

    QVERIFY(taskThread.load() != nullptr);
    QVERIFY(taskThread.load() != guiThread);
    QVERIFY(seen42);
    QCOMPARE(labelSeen, QStringLiteral("Step two"));
    QCOMPARE(offGuiWidgetUpdates.load(), 0);
}

void ShellWidgetsTest::progressGuiKeepsProcessingEventsWhilePolling()
{
    QWidget parent;
    parent.show();
    QCustomProgressDialog dialog(&parent);
    // Used on the GUI thread alone. The worker reads the atomic copy `ticksSeen` instead, because
    // a plain int must not be read in one thread while another changes it.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    std::atomic<int> ticksSeen{0};
    // Connected after the handler that counts, and Qt calls handlers in the order of their
    // connection, so the copy already includes the current tick.
    connect(&ticker, &QTimer::timeout, [&] { ticksSeen = ticks; });
    std::atomic<qint64> taskEndMs{0};
    std::atomic<bool> tickedWhileRunning{false};
    QElapsedTimer clock;
    clock.start();
    // The task ends once the GUI thread's timer has fired four times while it
    // runs: if start() stopped the event loop, the task would give up after
    // its generous limit and the test fails on the flag, whatever the load.
    dialog.setTask([&] {
        QElapsedTimer limit;
        limit.start();
        while (ticksSeen.load() < 4 && limit.elapsed() < 30000)
            QThread::msleep(5);
        tickedWhileRunning = ticksSeen.load() >= 4;
        // Taken in the worker from the clock started on the GUI thread, so that its distance from
        // returnedMs is the time start() needed to notice the end of the task.
        taskEndMs = clock.elapsed();
    });
    dialog.start();
    // Read before finish(), so that the time spent on taking the window down is not counted
    // against start().
    const qint64 returnedMs = clock.elapsed();
    dialog.finish();
    QVERIFY2(tickedWhileRunning.load(), qPrintable(QString::number(ticks)));
    // start() returns within a few polling rounds of the task's end (the
    // bound leaves room for a loaded machine).
    QVERIFY2(returnedMs - taskEndMs <= 3000, qPrintable(QString::number(returnedMs - taskEndMs)));
}

void ShellWidgetsTest::progressCancelThrowsAtNextReportInWorker()
{
    QWidget parent;
    parent.show();
    QCustomProgressDialog dialog(&parent);
    // Starts at -1, which means that no exception was seen. A task that runs through all its
    // rounds leaves it there, and the lower bound in the last check fails.
    std::atomic<int> reportsAfterClose{-1};
    std::atomic<bool> closed{false};
    std::atomic<bool> abortedInWorker{false};
    QThread* const guiThread = QThread::currentThread();

    // Nothing runs the event loop before start(), so this fires inside it, while the worker is
    // already reporting.
    QTimer::singleShot(150, [&] {
        QVERIFY(dialog.getProgressWindow() != nullptr);
        dialog.getProgressWindow()->close(); // the user closes the window
        closed = true;
    });
    dialog.setTask([&] {
        int afterClose = 0;
        try {
            // Without a cancel the loop ends by itself after 2000 rounds of 5 ms, at least ten
            // seconds, so a cancel that gets lost cannot hang the test.
            for (int i = 0; i < 2000; ++i) {
                // Read before the report, so that a report counts only if it began after the close
                // and still returned normally. If the first report after the close throws, the
                // count is 0.
                const bool wasClosed = closed;
                dialog.setCurrentPercentage(i % 100);
                dialog.onProgressUpdate(false);
                if (wasClosed)
                    ++afterClose;
                QThread::msleep(5);
            }
        } catch (const ProgressDialogAbortException&) {
            // The exception is caught inside the task, so the dialog sees a task that ended
            // normally and hasTaskFailed() stays false. The thread is compared because the
            // exception must arise in the worker, where it can unwind the work being done.
            abortedInWorker = QThread::currentThread() != guiThread;
            reportsAfterClose = afterClose;
        }
    });
    dialog.start();
    dialog.finish();
    QVERIFY(abortedInWorker);
    QVERIFY(!dialog.hasTaskFailed());
    // The cancelled state reaches the worker within a polling round or so
    // (a report every 5 ms; the bound leaves room for a loaded machine).
    QVERIFY2(reportsAfterClose >= 0 && reportsAfterClose <= 60, qPrintable(QString::number(reportsAfterClose)));
}

void ShellWidgetsTest::progressCancelAfterTheLastReportReachesTheCaller()
{
    // The task has made its last report when the user cancels: it runs to its
    // end, and the caller must still learn of the cancel to drop the result.
    QWidget parent;
    parent.show();
    QCustomProgressDialog dialog(&parent);
    std::atomic<bool> reported{false};
    std::atomic<bool> closed{false};
    QTimer closer;
    closer.setInterval(10);
    // Closed once the last report is made: a window closed before it would
    // make that report stop the task.
    connect(&closer, &QTimer::timeout, [&] {
        QProgressDialog* window = dialog.getProgressWindow();
        // The close has to fall between the last report and the end of the task. `reported` opens
        // that gap and `closed` ends it, as the task keeps waiting until it is set.
        if (window != nullptr && window->isVisible() && reported && !closed) {
            window->close();
            closed = true;
        }
    });
    closer.start();
    dialog.setTask([&] {
        dialog.setCurrentPercentage(90);
        dialog.onProgressUpdate(false);
        reported = true;
        QElapsedTimer waited;
        waited.start();
        // The limit of 60 s serves only to end the test if the window is never closed; `closed` is
        // then still false and the first check after start() fails.
        while (!closed && waited.elapsed() < 60000)
            QThread::msleep(5);
    });
    dialog.start();
    closer.stop();
    QVERIFY(closed);
    QVERIFY(!dialog.hasTaskFailed());
    // Asked before and after finish(), because a caller may take the window down first and decide
    // about the result afterwards; the answer must survive that.
    QVERIFY(dialog.wasCancelled());
    dialog.finish();
    QVERIFY(dialog.wasCancelled());

    // A run nobody cancels says so, window or not.
    dialog.setTask([&] { dialog.onProgressUpdate(false); });
    dialog.start();
    // The same dialog was cancelled in the run before, so this also checks that start() clears the
    // old answer.
    QVERIFY(!dialog.wasCancelled());
    dialog.finish();
    QVERIFY(!dialog.wasCancelled());
}

// Without a task the caller does the work itself on the GUI thread between start() and finish().
// The cancel then reaches it as an exception out of onProgressUpdate(), so such a caller must be
// ready to catch it.
void ShellWidgetsTest::progressCancelInDisplayMode()
{
    QWidget parent;
    parent.show();
    QCustomProgressDialog dialog(&parent);
    dialog.start();
    dialog.setCurrentPercentage(10);
    dialog.onProgressUpdate(false);
    QCOMPARE(dialog.getProgressWindow()->value(), 10);
    dialog.getProgressWindow()->close();
    // No task is running, so the window goes at once. While one runs, the same close() leaves it
    // on screen until the task has stopped.
    QVERIFY(!dialog.getProgressWindow()->isVisible());
    dialog.setCurrentPercentage(20);
    bool thrown = false;
    try {
        dialog.onProgressUpdate(false);
    } catch (const ProgressDialogAbortException& exception) {
        thrown = true;
        // The text differs from the name of the exception class. It is compared literally, so
        // changing what() breaks this test.
        QCOMPARE(std::string(exception.what()), std::string("RegistrationAbortException"));
    }
    QVERIFY(thrown);
    // The report of 20 must not bring back the window that the user has closed.
    QVERIFY(!dialog.getProgressWindow()->isVisible());
    dialog.finish();

    // start() after finish() runs again with a fresh window.
    dialog.start();
    // Stands outside any try block: a cancel left over from the run before would throw here and
    // fail the test.
    dialog.onProgressUpdate(false);
    dialog.finish();
}

void ShellWidgetsTest::progressEscapeCancelsLikeClosing()
{
    // Escape hides a dialog: on the progress window it must stop the task
    // too, or the task runs on behind a window that is gone.
    QWidget parent;
    parent.show();
    QCustomProgressDialog dialog(&parent);
    dialog.start();
    QProgressDialog* window = dialog.getProgressWindow();
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    // keyClick() delivers the key before it returns, so the window's state can be checked on the
    // next line without running the event loop.
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(window->wasCanceled());
    bool thrown = false;
    try {
        dialog.onProgressUpdate(false);
    } catch (const ProgressDialogAbortException&) {
        thrown = true;
    }
    QVERIFY(thrown);
    dialog.finish();
}

void ShellWidgetsTest::progressThrowingTaskFinishes()
{
    QWidget parent;
    parent.show();
    QCustomProgressDialog dialog(&parent);
    // The exception does not come out of start(), which returns normally. It is kept as
    // hasTaskFailed() and its what() text as getTaskErrorText(), so a caller has to ask after
    // start() or it will miss the failure.
    dialog.setTask([] { throw std::runtime_error("broken.nii: truncated"); });
    StderrCapture capture;
    dialog.start();
    QVERIFY(dialog.isTaskFinished());
    QVERIFY(dialog.hasTaskFailed());
    QCOMPARE(dialog.getTaskErrorText(), std::string("broken.nii: truncated"));
    dialog.finish();
}

// No maximum is set here, so the test relies on the default range ending at 100. Reporting that
// value hides the window by itself, yet finish() is still called to end the run.
void ShellWidgetsTest::progressValueAtMaximumHidesWindow()
{
    QWidget parent;
    parent.show();
    QCustomProgressDialog dialog(&parent);
    dialog.start();
    QVERIFY(dialog.getProgressWindow()->isVisible());
    dialog.setCurrentPercentage(100);
    dialog.onProgressUpdate(false);
    QVERIFY(!dialog.getProgressWindow()->isVisible());
    dialog.finish();
}

void ShellWidgetsTest::progressWindowOfARunningTaskStaysUntilTheTaskStops()
{
    // Closing the window, or Escape, while the task runs asks the task to
    // stop; the window stays (and keeps the parent from input) until it has.
    QWidget parent;
    parent.show();
    QCustomProgressDialog dialog(&parent);
    // Serves two ends: it lets the task finish, and it keeps the handler below from closing the
    // window a second time.
    std::atomic<bool> release{false};
    bool shownAfterClose = false, shownAfterEscape = false, blockingAfterClose = false;
    bool requestedAfterClose = false;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [&] {
        QProgressDialog* window = dialog.getProgressWindow();
        if (window == nullptr || !window->isVisible() || release)
            return;
        window->close();
        // Lets a hide that was merely queued take effect before the window is looked at; otherwise
        // the check could pass on a window about to vanish.
        QApplication::processEvents();
        shownAfterClose = window->isVisible();
        // Being visible is not enough: the window must still be the active modal one, as that is
        // what keeps input from its parent.
        blockingAfterClose = QApplication::activeModalWidget() == window;
        requestedAfterClose = dialog.isCancelRequested();
        QTest::keyClick(window, Qt::Key_Escape);
        shownAfterEscape = window->isVisible();
        release = true;
    });
    closer.start();
    // The task asks for the cancel itself, as a load does between its blocks.
    std::atomic<bool> sawRequest{false};
    dialog.setTask([&] {
        while (!release)
            QThread::msleep(5);
        // Read after `release`, so both the close and the Escape have already happened. The task
        // makes no report, so no exception is thrown and it ends normally with the request seen.
        sawRequest = dialog.isCancelRequested();
    });
    dialog.start();
    closer.stop();
    QVERIFY(release);
    QVERIFY(shownAfterClose);
    QVERIFY(blockingAfterClose);
    QVERIFY(requestedAfterClose);
    QVERIFY(shownAfterEscape);
    QVERIFY(sawRequest);
    QVERIFY(dialog.wasCancelled());
    dialog.finish();

    // A new run starts with no cancel.
    dialog.setTask([] {});
    dialog.start();
    // The request made in the run before must be gone here, or a load that asks between its blocks
    // would stop before doing anything.
    QVERIFY(!dialog.isCancelRequested());
    dialog.finish();
}

void ShellWidgetsTest::loadsRunOneAtATimeAndAClosedWindowStopsTheLoad()
{
    // The first load is a diffusion series whose b-value file is a named
    // pipe: the gradient files are read front to back, so the load waits
    // there until the test writes the values. Meanwhile the user closes the
    // progress window and a second load is asked for.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string series = folder.filePath("dwi.nii").toStdString();
    {
        feln_test::NiftiHeaderFields fields;
        // The first entry is the number of dimensions: four of them, 4 x 4 x 4 voxels in 3
        // volumes. The data written below must match, at 4 * 4 * 4 * 3 = 192 values.
        const int16_t dims[8] = {4, 4, 4, 4, 3, 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        feln_test::writeNifti(series, fields, std::vector<int16_t>(4 * 4 * 4 * 3, 100));
    }
    // Three rows for x, y and z with one column per volume: (0 0 0), (1 0 0) and (0 1 0). The
    // three b-values sent through the pipe later, 0 1000 1000, pair with them in that order.
    feln_test::writeText(folder.filePath("dwi.bvec").toStdString(), "0 1 0\n0 0 1\n0 0 0\n");
    const std::string pipe = folder.filePath("dwi.bval").toStdString();
    // Opening a named pipe for reading waits until somebody opens it for writing, which is what
    // holds the first load at a known point for as long as the test needs.
    QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string volume = folder.filePath("t1.nii").toStdString();
    {
        feln_test::NiftiHeaderFields fields;
        // A single volume of 4 x 4 x 4 voxels, hence the 64 values. The remaining header fields
        // keep the defaults of the fixture.
        fields.dim[1] = fields.dim[2] = fields.dim[3] = 4;
        feln_test::writeNifti(volume, fields, std::vector<int16_t>(64, 7));
    }

    QMainWindowFELN window;
    window.show();
    auto set = std::make_shared<ModelAcquisitionSet>();
    SetEvents log;
    // Both outcomes are subscribed to, so an empty log later shows that the stopped load was
    // reported neither as a failure nor as a new acquisition.
    set->subscribe(&log, ACQUISITION_LOAD_FAILED);
    set->subscribe(&log, NEW_ACQUISITION);
    ControllerFileManagerToolTab controller;
    controller.setModelAcquisitionSet(set);
    controller.setMainWindow(&window);
    // Acts on message boxes alone, so it answers the alert of the refused load and leaves the
    // progress window to the `user` timer below.
    ModalCloser boxes;

    // What the user does while the first load waits, once its window shows.
    int step = 0;
    bool shownAfterClose = false, blockingAfterClose = false;
    // Starts at a value other than the expected 0, so that a handler that never got this far
    // cannot pass for a correct result.
    std::size_t heldDuringSecondLoad = 99;
    std::vector<int> eventsDuringSecondLoad;
    // Declared out here so that it outlives the handler that starts it. A std::thread that is
    // still joinable when destroyed ends the program, hence the join after the load.
    std::thread writer;
    QTimer user;
    user.setInterval(10);
    connect(&user, &QTimer::timeout, [&] {
        auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        // Waits until the progress window is the active modal widget and visible, and goes through
        // once: later ticks find `step` changed and return.
        if (step != 0 || progress == nullptr || !progress->isVisible())
            return;
        // Set before anything below runs the event loop, so that the handler cannot be entered for
        // a second round while it is still in the first.
        step = 1;
        progress->close();
        QApplication::processEvents();
        shownAfterClose = progress->isVisible();
        blockingAfterClose = QApplication::activeModalWidget() == progress;
        // A second load asked for while the first runs.
        controller.loadNiftiFile(volume);
        // The second load has already returned, its alert answered by `boxes`, while the first
        // still waits at the pipe. The set and the events are therefore noted at a moment when
        // both loads are accounted for and neither has added anything.
        heldDuringSecondLoad = set->getAcquisitions().size();
        eventsDuringSecondLoad = log.events;
        // The b-values arrive: the first load goes on, to its next check.
        writer = std::thread([pipe] {
            // Opening for writing waits in turn for a reader, so it is done in a thread of its own
            // and cannot hold up the GUI thread.
            const int fd = ::open(pipe.c_str(), O_WRONLY);
            if (fd >= 0)
            {
                const char values[] = "0 1000 1000\n";
                // One byte less than the array, to leave out the terminating zero: 12 of 13 bytes.
                // Closing the pipe afterwards gives the reader its end of file.
                [[maybe_unused]] const ssize_t written = ::write(fd, values, sizeof values - 1);
                ::close(fd);
            }
        });
        step = 2;
    });
    user.start();
    controller.loadNiftiFile(series);
    user.stop();
    // The thread exists only if the handler got as far as starting it, and joining a thread that
    // was never started throws.
    if (writer.joinable())
        writer.join();

    QCOMPARE(step, 2);
    QVERIFY2(shownAfterClose, "the progress window went while its load ran");
    QVERIFY(blockingAfterClose);
    QCOMPARE(heldDuringSecondLoad, std::size_t(0));
    QCOMPARE(eventsDuringSecondLoad, std::vector<int>{});
    QCOMPARE(boxes.seen, QStringList{"Alert|The NIfTI file " + QString::fromStdString(volume) +
                                     " can not be opened!\nAnother file is still being loaded: open this one once it "
                                     "is done."});
    // The closed window stopped the first load: nothing added, nothing told.
    QVERIFY(set->getAcquisitions().empty());
    QCOMPARE(log.events, std::vector<int>{});

    // Once it is over, the next load runs.
    controller.loadNiftiFile(volume);
    // This is the very file that was refused before, so the refusal came from the running load and
    // not from the file. The count of alerts stays at 1, as this load shows none.
    QCOMPARE(set->getAcquisitions().size(), std::size_t(1));
    QCOMPARE(log.events, std::vector<int>{NEW_ACQUISITION});
    QCOMPARE(boxes.seen.size(), 1);
}

void ShellWidgetsTest::mainWindowStartsWithFileAndStyleMenus()
{
    QMainWindowFELN window;
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("FELN - V4.0"));
    auto* bar = window.findChild<QMenuBar*>("m_menuBar");
    QVERIFY(bar != nullptr);
    QCOMPARE(menuTitles(bar), (QStringList{"File", "Style"}));
    QMenu* style = bar->actions().at(1)->menu();
    QCOMPARE(style->actions().size(), 2);
    QCOMPARE(style->actions().at(0)->text(), QStringLiteral("Original"));
    QVERIFY(style->actions().at(0)->isChecked());
    QVERIFY(!style->actions().at(1)->isChecked());
    QMenu* file = bar->actions().at(0)->menu();
    QStringList entries;
    // A separator becomes "-" and other entries their text and shortcut, as in "Exit Ctrl+Q". By
    // default toString() gives the portable form of the keys, so the expected texts do not depend
    // on the platform.
    for (QAction* action : file->actions())
        entries << (action->isSeparator() ? "-" : action->text() + " " + action->shortcut().toString());
    QCOMPARE(entries, (QStringList{"Open File... Ctrl+O", "Open Directory... Ctrl+Shift+O", "-", "Exit Ctrl+Q"}));

    auto* tools = window.findChild<QTabWidget*>("m_tabWidgetTools");
    QCOMPARE(tools->count(), 0);
    // No tool tab exists yet, and -1 stands for that; callers must not use the value as an index
    // unchecked.
    QCOMPARE(window.getCurrentToolTab(), static_cast<short>(-1));
    QVERIFY(!window.findChild<QPushButton*>("m_pushButtonSavePreferences")->isVisible());
    QVERIFY(!window.findChild<QPushButton*>("m_pushButtonPrint")->isVisible());

    // "Exit" goes through the close handling.
    file->actions().at(3)->trigger();
    // The separator counts as an action, so "Exit" is at 3 in the menu: the two open entries are 0
    // and 1 and the separator is 2.
    QVERIFY(!window.isVisible());
}

void ShellWidgetsTest::styleSwitch_data()
{
    QTest::addColumn<QStringList>("choices");
    // The sheets for the window and the tools are given as resource names and compared by content.
    // The visualization sheet is the expected text itself, and the frame colour only has to occur
    // somewhere in the frame's sheet.
    QTest::addColumn<QString>("windowSheet");
    QTest::addColumn<QString>("toolsSheet");
    QTest::addColumn<QString>("visualizationSheet");
    QTest::addColumn<QString>("frameColour");
    QTest::addColumn<int>("checkedAction");

    QTest::newRow("light blue") << QStringList{"Light Blue"} << ":/light_blue" << ":/light_blue_tab_widget"
                                << "background-color: rgb(229, 229, 229);" << "#ccebff" << 1;
    QTest::newRow("back to original") << QStringList{"Light Blue", "Original"} << ":/original_2"
                                      << ":/original_tab_widget" << "background-color: rgb(76, 76, 76);"
                                      << "#616161" << 0;
    // Original is already the checked style at start. Choosing it must nevertheless put
    // ":/original_2" in place of the sheet from the form, so a choice of the current style cannot
    // be skipped as having no effect.
    QTest::newRow("original chosen again") << QStringList{"Original", "Original"} << ":/original_2"
                                           << ":/original_tab_widget" << "background-color: rgb(76, 76, 76);"
                                           << "#616161" << 0;
}

void ShellWidgetsTest::styleSwitch()
{
    QFETCH(QStringList, choices);
    QFETCH(QString, windowSheet);
    QFETCH(QString, toolsSheet);
    QFETCH(QString, visualizationSheet);
    QFETCH(QString, frameColour);
    QFETCH(int, checkedAction);

    QMainWindowFELN window;
    // The form's copy of Original has no rule for disabled check-box indicators.
    QVERIFY(!window.styleSheet().contains("QCheckBox::indicator:disabled"));
    QVERIFY(readResource(":/original_2").contains("QCheckBox::indicator:disabled"));
    QMenu* style = window.findChild<QMenuBar*>("m_menuBar")->actions().at(1)->menu();
    // Actions are found by their text and triggered in the order of the row, so "back to original"
    // really passes through Light Blue first.
    for (const QString& choice : choices)
        for (QAction* action : style->actions())
            if (action->text() == choice)
                action->trigger();

    // A missing resource reads as an empty string and would equal an empty style sheet, so the
    // comparison below means something only after this check.
    QVERIFY(!readResource(windowSheet).isEmpty());
    QCOMPARE(window.styleSheet(), readResource(windowSheet));
    QCOMPARE(window.findChild<QTabWidget*>("m_tabWidgetTools")->styleSheet(), readResource(toolsSheet));
    QCOMPARE(window.findChild<QTabWidget*>("m_tabWidget_reg")->styleSheet(), visualizationSheet);
    QVERIFY(window.findChild<QFrame*>("m_frame9_2")->styleSheet().contains(frameColour));
    QVERIFY(style->actions().at(checkedAction)->isChecked());
    // There are two styles, so 1 - checkedAction is the other one: 0 for 1 and 1 for 0. Exactly
    // one may be checked.
    QVERIFY(!style->actions().at(1 - checkedAction)->isChecked());
    QVERIFY(readResource(windowSheet).contains("\"Open Sans\""));
}

void ShellWidgetsTest::addToolCreatesTabOnceAndReusesItsGrid()
{
    QMainWindowFELN window;
    auto first = std::make_unique<PanelFactory>("UIFactoryFirstQt", std::vector<std::string>{"ToolCursor"});
    auto second = std::make_unique<PanelFactory>("UIFactorySecondQt", std::vector<std::string>{"ToolCursor", "ToolMPR"});
    // The window takes ownership of the factories below, so plain pointers are taken first to read
    // the counters later. They stay usable as long as the window keeps its factories.
    PanelFactory* firstFactory = first.get();
    PanelFactory* secondFactory = second.get();
    window.addUIFactory(std::move(first));
    window.addUIFactory(std::move(second));
    auto* tools = window.findChild<QTabWidget*>("m_tabWidgetTools");

    // The four numbers are row, column, row span and column span in the grid of the tab, in the
    // order QGridLayout uses.
    QVERIFY(window.createTool("ToolCursor", "Exploration", 1, 0, 1, 1));
    QCOMPARE(tools->count(), 1);
    QCOMPARE(tools->tabText(0), QStringLiteral("Exploration"));
    QCOMPARE(firstFactory->asked, 1);
    QCOMPARE(secondFactory->asked, 0); // the first factory that makes the tool wins
    QCOMPARE(window.getCurrentToolTab(), static_cast<short>(0));

    QVERIFY(window.createTool("ToolMPR", "Exploration", 0, 4, 2, 1));
    QCOMPARE(tools->count(), 1);
    // A ToolBase is no QWidget by itself. The cast crosses over to the other base of PanelTool and
    // gives nullptr for a tool that is not a widget.
    auto* mpr = dynamic_cast<QWidget*>(window.getTool("ToolMPR", "Exploration"));
    QVERIFY(mpr != nullptr);
    auto* grid = qobject_cast<QGridLayout*>(mpr->parentWidget()->layout());
    QVERIFY(grid != nullptr);
    int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
    // Reads the cell back from the layout of the panel's parent, which shows that the second tool
    // went into the grid of the existing tab at the place asked for.
    grid->getItemPosition(grid->indexOf(mpr), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({0, 4, 2, 1}));

    StderrCapture capture;
    // Neither factory knows the tool, so createTool() gives false. The tab "Other" must not
    // appear, which means that the tool has to be made before its tab is.
    QVERIFY(!window.createTool("ToolUnknown", "Other"));
    QCOMPARE(capture.text(), std::string("QMainWindowFELN::addTool -->> ToolUnknown not found!\n"));
    QCOMPARE(tools->count(), 1); // not even the tab

    // The same tool class may be placed in a second tab, so a tool is identified by its class
    // together with the name of its tab, the two things getTool() asks for.
    QVERIFY(window.createTool("ToolCursor", "File"));
    QCOMPARE(tools->count(), 2);
    QCOMPARE(tools->tabText(1), QStringLiteral("File"));
}

void ShellWidgetsTest::menuToolsAndMenus()
{
    QMainWindowFELN window;
    // Both factories can make the tool, and this one is added first. For menu tools the last
    // argument names the factory, so this one must be neither asked nor given a parent widget,
    // whereas createTool() goes by the order of the factories.
    auto skipped = std::make_unique<PanelFactory>("UIFactoryOtherQt", std::vector<std::string>{"ToolSliceAnimation"});
    PanelFactory* skippedFactory = skipped.get();
    window.addUIFactory(std::move(skipped));
    window.addUIFactory(std::make_unique<PanelFactory>("UIFactory2DSliceQt", std::vector<std::string>{"ToolSliceAnimation"}));
    auto* bar = window.findChild<QMenuBar*>("m_menuBar");

    QVERIFY(window.createMenuToolBaseUniqueAddingDialog("Tools", "Slice animation", "ToolSliceAnimation",
                                                        "UIFactory2DSliceQt"));
    QCOMPARE(skippedFactory->asked, 0);
    QCOMPARE(skippedFactory->getParentWidget(), static_cast<QWidget*>(nullptr));
    QCOMPARE(menuTitles(bar), (QStringList{"File", "Style", "Tools"}));
    // addMainMenu() hands back the menu that already has this title and makes a new one only if
    // there is none, so it also serves as a lookup.
    QMenu* tools = window.addMainMenu("Tools");
    QCOMPARE(window.addMainMenu("Tools"), tools);
    QCOMPARE(menuTitles(bar), (QStringList{"File", "Style", "Tools"}));
    QCOMPARE(tools->actions().size(), 1);
    QCOMPARE(tools->actions().at(0)->text(), QStringLiteral("Slice animation"));

    // The panel lives in a tool dialog that the entry shows.
    auto* panel = dynamic_cast<QWidget*>(window.getToolUniqueWindowFloat("ToolSliceAnimation"));
    QVERIFY(panel != nullptr);
    // window() gives the top-level ancestor, here the dialog around the panel. It must differ from
    // the main window and stay hidden until the entry is triggered.
    QWidget* dialog = panel->window();
    QVERIFY(dialog != &window);
    QVERIFY(!dialog->isVisible());
    tools->actions().at(0)->trigger();
    QVERIFY(dialog->isVisible());
    dialog->close();

    // A second request for the same entry text adds no entry.
    QVERIFY(window.addMenuToolbaseUniqueAddingDialog("Tools", "Slice animation", "ToolSliceAnimation",
                                                     "UIFactory2DSliceQt") != nullptr);
    // The request above returned a tool, yet the menu still has one entry: the text of the entry
    // decides whether it is new.
    QCOMPARE(tools->actions().size(), 1);

    StderrCapture capture;
    QCOMPARE(window.addMenuToolbaseUniqueAddingDialog("Tools", "X", "ToolNone", "UIFactory2DSliceQt"),
             static_cast<ToolBase*>(nullptr));
    // The function as the compiler names it: clang writes "ToolBase *".
#ifdef __clang__
    const std::string returned = "ToolBase *";
#else
    const std::string returned = "ToolBase* ";
#endif
    // The message begins with the full signature of the function, so changing its parameters, its
    // return type or its being virtual changes the expected text as well.
    QCOMPARE(capture.text(),
             "virtual " + returned + "QMainWindowFELN::addMenuToolbaseUniqueAddingDialog(std::string, "
             "std::string, std::string, std::string) -->> Tool ToolNone not found!\n");

    // The main menu "Diffusion" does not exist yet and is created along the way, at the end of the
    // bar. Asking again for the same pair gives the same submenu.
    QMenu* sub = window.addSubMenu("Diffusion", "DTI");
    QCOMPARE(window.addSubMenu("Diffusion", "DTI"), sub);
    QCOMPARE(menuTitles(bar), (QStringList{"File", "Style", "Tools", "Diffusion"}));
}

void ShellWidgetsTest::toolMenusKeepOneOrder()
{
    // A diffusion series opened first asks for "Diffusion" before its slicing
    // asks for "Tools"; a structural series asks only for "Tools". The bar
    // reads the same either way, and a menu of another name goes at the end.
    const std::vector<std::vector<std::string>> requests = {
        {"Tools", "Diffusion"},
        {"Diffusion", "Tools"},
        {"Diffusion", "Other", "Tools"},
        {"Other", "Diffusion", "Tools"},
    };
    const std::vector<QStringList> expected = {
        {"File", "Style", "Tools", "Diffusion"},
        {"File", "Style", "Tools", "Diffusion"},
        {"File", "Style", "Tools", "Diffusion", "Other"},
        {"File", "Style", "Other", "Tools", "Diffusion"},
    };
    // In the third row "Other" comes after "Diffusion" and stays last when "Tools" is put in front
    // of "Diffusion". In the fourth it was there first, and "Tools" goes directly before
    // "Diffusion", not before "Other". Each run has a window of its own, so no menus carry over.
    for (size_t run = 0; run < requests.size(); ++run) {
        QMainWindowFELN window;
        window.addUIFactory(std::make_unique<PanelFactory>(
            "UIFactoryPanelsQt", std::vector<std::string>{"ToolSliceAnimation", "ToolDiffusion", "ToolOther"}));
        for (const std::string& menu : requests[run]) {
            // Every menu title gets a tool of its own, so no request in a run meets a tool that an
            // earlier request has already made.
            const std::string tool = menu == "Tools" ? "ToolSliceAnimation" : menu == "Diffusion" ? "ToolDiffusion"
                                                                                                  : "ToolOther";
            QVERIFY(window.createMenuToolBaseUniqueAddingDialog(menu, "Entry", tool, "UIFactoryPanelsQt"));
        }
        auto* bar = window.findChild<QMenuBar*>("m_menuBar");
        QCOMPARE(menuTitles(bar), expected[run]);
        // A menu asked for again stays where it is.
        window.addMainMenu("Diffusion");
        window.addMainMenu("Tools");
        QCOMPARE(menuTitles(bar), expected[run]);
        // Asking for the menu again must not lose or repeat its single entry.
        QCOMPARE(window.addMainMenu("Diffusion")->actions().size(), 1);
    }
}

// An unknown class name gives nullptr and one line on stderr, not an exception, so callers have to
// check the result. The blank after "tool tab!" belongs to the message and is compared too.
void ShellWidgetsTest::unknownTabClassesAreReported()
{
    QMainWindowFELN window;
    StderrCapture capture;
    QCOMPARE(window.addToolTab("QTabNone", ""), static_cast<feln::BaseToolTab*>(nullptr));
    QCOMPARE(window.addVisualizationTab("NoTab", "x", true), static_cast<VisualizationTab*>(nullptr));
    QCOMPARE(capture.text(), std::string("QMainWindowFELN::addToolTab -->> cant dynamic cast tool tab! \n"
                                         "QMainWindowFELN::addVisualizationTab -->> cant dynamic cast visualization "
                                         "tab!\n"));
}

namespace {

// Creates its tab in init(), which runs when the module is added to the window's manager, and
// hands itself over as the tab's module. `tab` is null until then, and the module does not delete
// it.
class TabModule : public BaseModule
{
public:
    TabModule() : BaseModule("TabModule") {}
    void init(MainWindow* window) override
    {
        tab = window->createVisualizationTab("---", this, "OpenGLVisualizationTab", true);
    }
    VisualizationTab* tab = nullptr;
};

} // namespace

void ShellWidgetsTest::visualizationTabOfAModuleAndItsRemoval()
{
    QMainWindowFELN window;
    window.show();
    auto* area = window.findChild<QCheckedTabWidget*>("m_tabWidget_reg");
    QVERIFY(area != nullptr);
    std::vector<unsigned short> currentTabs;
    // Added before the modules so that it hears about both tabs. Each new tab becomes the current
    // one, which gives {0, 1}.
    window.addCurrentVisualizationTabChangedHandler([&](unsigned short index) { currentTabs.push_back(index); });

    auto first = std::make_shared<TabModule>();
    auto second = std::make_shared<TabModule>();
    // Adding the module runs its init() with the window, so its tab exists as soon as this call
    // returns.
    window.getModuleManager()->addModule(first);
    window.getModuleManager()->addModule(second);
    QVERIFY(first->tab != nullptr && second->tab != nullptr);
    QCOMPARE(first->tab->getTabClassName(), std::string("OpenGLVisualizationTab"));
    QCOMPARE(area->count(), 2);
    QCOMPARE(area->tabText(1), QStringLiteral("---"));
    QVERIFY(area->tabBar()->tabButton(1, QTabBar::LeftSide) != nullptr);
    QCOMPARE(area->currentIndex(), 1);
    QVERIFY(second->tab->getStateCurrentTab());
    QCOMPARE(currentTabs, (std::vector<unsigned short>{0, 1}));

    // Ticking a tab box reaches the window's handlers with the tab index.
    std::vector<unsigned short> ticked;
    window.addTabCheckBoxToggledHandler([&](unsigned short index, bool checked) {
        if (checked)
            ticked.push_back(index);
    });
    qobject_cast<QCheckBox*>(area->tabBar()->tabButton(1, QTabBar::LeftSide))->setChecked(true);
    QCOMPARE(ticked, (std::vector<unsigned short>{1}));
    QCOMPARE(window.getNumSelectedTabs(), 1);

    // The weak pointer watches the module without keeping it alive. Once the test has given up its
    // own reference, `closed` expires only if closing the tab also makes the remaining owners let
    // go of the module.
    std::weak_ptr<TabModule> closed = first;
    first.reset();
    window.visualuzationTabClosed(0);
    QVERIFY(closed.expired());
    QCOMPARE(area->count(), 1);
    QCOMPARE(window.getNumVisualizationTab(), static_cast<unsigned short>(1));
    // The tab of `second` was ticked at index 1 and moves to 0 when the first tab goes. The tick
    // must move with it, and so must the index that getVisualizationTabIndexOf() gives.
    QCOMPARE(window.getIndexSelectedTabs(), (std::vector<unsigned short>{0}));
    QCOMPARE(window.getVisualizationTabIndexOf(second->tab), static_cast<short>(0));
}

// The tab receives just a button, while the panel lives in a separate top-level window that stays
// hidden until the button is clicked. The returned pointer is the panel's tool and not the button.
void ShellWidgetsTest::dialogButtonOpensThePanel()
{
    QMainWindowFELN window;
    window.addUIFactory(std::make_unique<PanelFactory>("UIFactoryPanelQt", std::vector<std::string>{"ToolPanel"}));
    ToolBase* tool = window.addToolAsDialogWindow("ToolPanel", "Exploration", "Open panel", 0, 2, 1, 1);
    QVERIFY(tool != nullptr);
    auto* panel = dynamic_cast<QWidget*>(tool);
    auto* tools = window.findChild<QTabWidget*>("m_tabWidgetTools");
    QCOMPARE(tools->count(), 1);
    QPushButton* button = nullptr;
    // The search is confined to the page of the tool tab, so buttons elsewhere in the main window
    // that share this object name are not picked up.
    for (QPushButton* candidate : tools->widget(0)->findChildren<QPushButton*>("m_pushButton"))
        button = candidate;
    QVERIFY(button != nullptr);
    QCOMPARE(button->text(), QStringLiteral("Open panel"));
    QVERIFY(panel->window() != &window);
    QVERIFY(!panel->window()->isVisible());
    button->click();
    QVERIFY(panel->window()->isVisible());
    panel->window()->close();

    StderrCapture capture;
    QCOMPARE(window.addToolAsDialogWindow("ToolNone", "Exploration", "x", 0, 3, 1, 1), static_cast<ToolBase*>(nullptr));
    QCOMPARE(capture.text(), std::string("QMainWindowFELN::addToolAsDialogWindow -->> Tool ToolNone not found!\n"));
}

void ShellWidgetsTest::messageBoxesAndBlocking()
{
    QMainWindowFELN window;
    window.show();
    {
        // Each closer lives in a block of its own, so its timer is gone before the next one
        // starts. Two at once would compete for the same box with different buttons.
        ModalCloser yes(QMessageBox::Yes);
        QVERIFY(window.showQuestionMessageBox("Question", "Keep the work folder?"));
        QCOMPARE(yes.seen, QStringList{"Question|Keep the work folder?"});
    }
    {
        // NoButton makes the closer dismiss the box without an answer, as Escape does, and that
        // has to count as a no.
        ModalCloser closed(QMessageBox::NoButton);
        QVERIFY(!window.showQuestionMessageBox("Question", "Keep?"));
    }
    {
        ModalCloser ok;
        window.showMessageBox("Alert", "The NIfTI file x can not be opened!");
        QCOMPARE(ok.seen, QStringList{"Alert|The NIfTI file x can not be opened!"});
    }

    auto* area = window.findChild<QCheckedTabWidget*>("m_tabWidget_reg");
    auto* page = new QWidget();
    area->addTab(page, "page", false);
    // Only the tab bar is disabled, so the user cannot switch views but can go on working in the
    // current one. blockToolTabs() below disables the whole tab widget, and with it the panels
    // inside.
    window.blockVisualizationTabs(true);
    QVERIFY(!area->tabBar()->isEnabled());
    QVERIFY(page->isEnabled()); // the views stay usable
    window.blockVisualizationTabs(false);
    QVERIFY(area->tabBar()->isEnabled());
    auto* tools = window.findChild<QTabWidget*>("m_tabWidgetTools");
    window.blockToolTabs(true);
    QVERIFY(!tools->isEnabled());
    window.blockToolTabs(false);
    QVERIFY(tools->isEnabled());
}

// Boxes laid out narrower than their texts, as in the Exploration panels at
// 1920 pixels: every row of their open lists shows the same pixels as the row
// of a box wide enough for all its texts (an elided "Deac...ated" does not),
// the boxes keep their widths, and a list opened at the right edge of the
// screen stays on it.
namespace {

// The item view of an open combo box and the top-level window that holds it. Both are null if the
// list did not come up, so `list` has to be checked before either is used.
struct OpenList
{
    QAbstractItemView* list = nullptr;
    QWidget* popup = nullptr;
};

OpenList openList(QComboBox* box)
{
    box->showPopup();
    OpenList open{box->view(), box->view()->window()};
    // Geometry and pixels are reliable only once the window system shows the popup. If that takes
    // too long, the empty result lets the caller fail with a clear check.
    if (!QTest::qWaitForWindowExposed(open.popup))
        return OpenList{};
    QTest::qWait(50); // the list lays its rows out once shown
    return open;
}

// The left `width` pixels of a row of the open list.
QImage rowPixels(const OpenList& open, int row, int width)
{
    // visualRect() is in the coordinates of the viewport, so it is the viewport that is grabbed
    // and not the view around it.
    const QRect rect = open.list->visualRect(open.list->model()->index(row, 0));
    return open.list->viewport()->grab(QRect(rect.x(), rect.y(), width, rect.height())).toImage();
}

} // namespace

void ShellWidgetsTest::comboListsShowWholeItemTexts()
{
    // The family the window's sheet asks for, registered as at start-up.
    QVERIFY(QFontDatabase::addApplicationFont(":/font_main") != -1);
    QCursor::setPos(0, 0); // no row under the pointer
    QMainWindowFELN window;
    auto* tools = window.findChild<QTabWidget*>("m_tabWidgetTools");
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    const QStringList slicingTexts{"Deactivated", "3D Slicing", "2D Stacking", "3D Clipping"};
    const QStringList scalarTexts{"----", "FA", "Color-coded FA", "MD"};
    QComboBox* narrow[2];
    QComboBox* wide[2];
    for (int i = 0; i < 2; ++i)
    {
        narrow[i] = new QComboBox(page);
        wide[i] = new QComboBox(page);
        for (QComboBox* box : {narrow[i], wide[i]})
        {
            box->addItems(i == 0 ? slicingTexts : scalarTexts);
            box->setCurrentIndex(i == 0 ? 1 : 3); // rows that are checked are drawn alike in both
            layout->addWidget(box);
        }
        // Fixed widths of 70 and 400 pixels: the first is too narrow for a text such as
        // "Color-coded FA", the second leaves room for every text and supplies the reference
        // picture.
        narrow[i]->setFixedWidth(70);
        wide[i]->setFixedWidth(400);
    }
    layout->addStretch();
    tools->addTab(page, "Exploration");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.setGeometry(screen.left() + 100, screen.top() + 50, 1200, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Noted before any list is opened, to show at the end that widening the lists has not raised
    // the minimum width of the window.
    const int windowMinimum = window.minimumSizeHint().width();

    for (int i = 0; i < 2; ++i)
    {
        // The wide box goes first because its rows are the reference. Its popup must be gone
        // before the narrow box opens its own, hence the wait after hidePopup().
        const OpenList reference = openList(wide[i]);
        QVERIFY(reference.list != nullptr);
        std::vector<QImage> whole;
        for (int row = 0; row < wide[i]->count(); ++row)
            whole.push_back(reference.list->viewport()->grab(reference.list->visualRect(reference.list->model()->index(row, 0))).toImage());
        wide[i]->hidePopup();
        QTRY_VERIFY(!reference.popup->isVisible());

        const OpenList open = openList(narrow[i]);
        QVERIFY(open.list != nullptr);
        QVERIFY(open.popup->width() > narrow[i]->width());
        // The last 4 pixels on the right are left out, and the reference rows are cropped to the
        // same width, since images of different sizes never compare equal.
        const int width = open.list->viewport()->width() - 4;
        for (int row = 0; row < narrow[i]->count(); ++row)
            QVERIFY2(rowPixels(open, row, width) == whole[row].copy(0, 0, width, whole[row].height()),
                     qPrintable(narrow[i]->itemText(row) + QString(" is not shown whole in a list %1 pixels wide")
                                                             .arg(open.popup->width())));
        narrow[i]->hidePopup();
        QTRY_VERIFY(!open.popup->isVisible());
        // Only the popup may grow; the box itself has to keep the width the layout gave it.
        QCOMPARE(narrow[i]->width(), 70);
    }

    // At the right edge of the screen the widened list moves left onto it.
    const int boxEnd = narrow[1]->mapTo(&window, QPoint(narrow[1]->width(), 0)).x();
    // Moves the window so that the right end of the box lies 10 pixels inside the screen. With
    // screen.right() at 1919, boxEnd at 300 and no frame, x becomes 1609 and the box ends at 1909,
    // within the range of 1880 to 1919 accepted below.
    window.move(screen.right() - boxEnd - 10 - (window.frameGeometry().width() - window.width()), window.y());
    // A move is carried out by the window system and may take effect late, so the position is
    // polled instead of being read once.
    QTRY_VERIFY(narrow[1]->mapToGlobal(QPoint(narrow[1]->width(), 0)).x() > screen.right() - 40);
    QVERIFY(narrow[1]->mapToGlobal(QPoint(narrow[1]->width(), 0)).x() <= screen.right());
    const OpenList open = openList(narrow[1]);
    QVERIFY(open.list != nullptr);
    QVERIFY(open.popup->width() > narrow[1]->width());
    // A box that ends at 1909 begins at 1839, so a list 150 pixels wide opened there would reach
    // past 1919. It stays on the screen only if it is shifted to the left.
    QVERIFY2(screen.contains(open.popup->geometry()),
             qPrintable(QString("list at %1 width %2").arg(open.popup->x()).arg(open.popup->width())));
    narrow[1]->hidePopup();
    QCOMPARE(window.minimumSizeHint().width(), windowMinimum);
}

// In each style the list of a box opens below the box, so that the item
// under the pointer is not the one next to the current item: a click where
// "FA" stood picks "FA" again, not "MD".
void ShellWidgetsTest::comboListsOpenBelowTheirBox()
{
    QMainWindowFELN window;
    auto* tools = window.findChild<QTabWidget*>("m_tabWidgetTools");
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    auto* box = new QComboBox(page);
    box->addItems({"----", "FA", "Color-coded FA", "MD"});
    layout->addWidget(box);
    layout->addStretch();
    tools->addTab(page, "Exploration");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.setGeometry(screen.left() + 100, screen.top() + 50, 800, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QMenu* style = window.findChild<QMenuBar*>("m_menuBar")->actions().at(1)->menu();
    // The empty string matches no action, so the first round checks the style the window starts
    // with, before any choice has replaced its sheet.
    for (const QString& choice : {QString(), QString("Light Blue"), QString("Original")})
    {
        for (QAction* action : style->actions())
            if (action->text() == choice)
                action->trigger();
        // A list laid over its box would start higher the further down the current item is, so an
        // item near the top and the last one are both tried.
        for (int current : {1, 3})
        {
            box->setCurrentIndex(current);
            // Lets the new style sheet and the new current item take effect before the list works
            // out where to open.
            QApplication::processEvents();
            const OpenList open = openList(box);
            QVERIFY(open.list != nullptr);
            const int boxBottom = box->mapToGlobal(QPoint(0, box->height())).y();
            // Allows an overlap of one pixel: with the box ending at y 200, a list starting at 199
            // passes and one at 198 does not.
            QVERIFY2(open.popup->geometry().top() >= boxBottom - 1,
                     qPrintable(QString("style \"%1\", item %2: the list starts at y %3, the box ends at y %4")
                                    .arg(choice.isEmpty() ? QString("at start") : choice)
                                    .arg(current)
                                    .arg(open.popup->geometry().top())
                                    .arg(boxBottom)));
            box->hidePopup();
            // The next round opens the same list again, so it must be closed first, or its old
            // position could be measured.
            QTRY_VERIFY(!open.popup->isVisible());
        }
    }
}

// Supplies a main() that creates the QApplication these widgets need and runs the slots of the
// class. The moc file is included after it because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_MAIN(ShellWidgetsTest)
#include "ShellWidgetsTest.moc"
