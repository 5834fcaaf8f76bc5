// Start-up: the splash countdown, the start button, the two event loops of
// runApplication and the start-up log file.

#include <fstream>
#include <sstream>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include "shell/Logger.h"
#include "shell/QMainWindowFELN.h"
#include "shell/QSplashScreenCopyright.h"
#include "shell/StartUp.h"

namespace {

// Takes the first match in Qt's list and skips hidden widgets, so a splash that has closed but
// still exists is not returned. The result is null when no widget of type T is visible.
template <class T>
T* visibleTopLevel()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* typed = qobject_cast<T*>(widget))
            if (typed->isVisible())
                return typed;
    return nullptr;
}

// What the user sees during one run of runApplication.
struct StartUpObservation
{
    QString splashTitle;
    bool splashCentred = false;
    bool splashHasOnlyCustomizeHint = false;
    // -1 means not seen yet. The watcher in runObserved uses this value and mainWindowSeenMs as
    // its state, so both must start negative.
    qint64 splashSeenMs = -1;
    qint64 mainWindowSeenMs = -1;
    QString mainWindowTitle;
    QStringList menus;
    int exitCode = -1;
};

// Plays the user while runApplication blocks. A 20 ms timer fires inside whichever event loop is
// running and goes through two stages: first it waits for the splash and records it, then it waits
// for the main window, records it and closes it. With clickStart false the splash is left to its
// own countdown.
StartUpObservation runObserved(bool clickStart)
{
    StartUpObservation seen;
    QElapsedTimer clock;
    clock.start();
    QTimer watcher;
    watcher.setInterval(20);
    // Capturing by reference works because runApplication returns before these locals go away, and
    // the watcher, declared last, is destroyed before the data its callback writes to.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (seen.splashSeenMs < 0) {
            if (auto* splash = visibleTopLevel<QSplashScreenCopyright>()) {
                seen.splashSeenMs = clock.elapsed();
                seen.splashTitle = splash->windowTitle();
                const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
                // Manhattan distance adds the x and y offsets. Two pixels allow for the integer
                // rounding of both centres.
                seen.splashCentred = (splash->geometry().center() - area.center()).manhattanLength() <= 2;
                // The window type bits are masked out first, so the comparison fails on any extra
                // hint as well as on a missing one.
                seen.splashHasOnlyCustomizeHint =
                    (splash->windowFlags() & ~Qt::WindowType_Mask) == Qt::CustomizeWindowHint;
                // Clicked only after everything is recorded, because the click hides the splash.
                if (clickStart)
                    QTest::mouseClick(splash->findChild<QPushButton*>("m_start_app"), Qt::LeftButton);
            }
        } else if (seen.mainWindowSeenMs < 0) {
            if (auto* window = visibleTopLevel<QMainWindowFELN>()) {
                seen.mainWindowSeenMs = clock.elapsed();
                seen.mainWindowTitle = window->windowTitle();
                for (QAction* action : window->findChild<QMenuBar*>("m_menuBar")->actions())
                    seen.menus << action->text();
                // Without this close the main window's event loop would go on and runApplication
                // would not return.
                window->close();
            }
        }
    });
    watcher.start();
    seen.exitCode = runApplication(*qApp);
    return seen;
}

} // namespace

class StartUpTest : public QObject
{
    Q_OBJECT

private slots:
    void splashForm();
    // QtTest pairs this slot with splashCountdown through the _data suffix and runs that test once
    // per row; it is not a test itself.
    void splashCountdown_data();
    void splashCountdown();
    void startButtonClosesAtOnceAndStopsTheCountdown();
    void startUpWithTheStartButton();
    void startUpAfterSixTicks();
    void loggerAppendsToAnExistingLog();
};

// The splash is never shown here, so the active timer proves that the countdown starts with
// construction and not with show().
void StartUpTest::splashForm()
{
    QSplashScreenCopyright splash(nullptr);
    QCOMPARE(splash.windowTitle(), QStringLiteral("FELN"));
    QCOMPARE(splash.size(), QSize(979, 617));
    QCOMPARE(splash.m_timeLimit, 5000);
    QCOMPARE(splash.getElapsedTime(), 0);
    QVERIFY(splash.getTimer() != nullptr);
    QCOMPARE(splash.getTimer()->interval(), 1000);
    QVERIFY(splash.getTimer()->isActive());
    auto* logo = splash.findChild<QLabel*>("label");
    QVERIFY(logo != nullptr);
    QCOMPARE(logo->pixmap(Qt::ReturnByValue).size(), QSize(400, 383));
    auto* text = splash.findChild<QTextEdit*>("textEdit");
    QVERIFY(text->isReadOnly());
    const QString plain = text->toPlainText();
    QVERIFY(plain.contains("FELN development team"));
    QVERIFY(plain.contains("This software is not certified as a medical device for primary diagnostic. It is for "
                           "scientific research. Any other use is entirely at your own risk."));
    QCOMPARE(splash.findChild<QPushButton*>("m_start_app")->text(), QStringLiteral("Start"));
}

void StartUpTest::splashCountdown_data()
{
    QTest::addColumn<int>("timeLimit");
    QTest::addColumn<int>("closingTick"); // 0: never within ten ticks

    // 6 ticks of 1000 ms reach 6000 exactly.
    QTest::newRow("limit set by main") << 6000 << 6;
    QTest::newRow("class default") << 5000 << 5;
    // Elapsed time goes from 2000 to 3000 and never equals 2500, so the splash is expected to stay
    // open.
    QTest::newRow("limit not a multiple of the interval") << 2500 << 0;
}

// Calls the tick handler by hand instead of waiting. No event loop runs between the calls, so the
// splash's own timer adds no ticks and the counts are exact.
void StartUpTest::splashCountdown()
{
    QFETCH(int, timeLimit);
    QFETCH(int, closingTick);

    QSplashScreenCopyright splash(nullptr);
    splash.m_timeLimit = timeLimit;
    splash.show();
    for (int tick = 1; tick <= 10; ++tick) {
        QVERIFY(splash.isVisible());
        splash.counterTimeClose();
        // Leaves before the comparison below; the state after the closing tick is checked once the
        // loop has ended. A closingTick of 0 never matches, so that row runs all ten ticks.
        if (tick == closingTick)
            break;
        QCOMPARE(splash.getElapsedTime(), 1000 * tick);
    }
    if (closingTick == 0) {
        QVERIFY(splash.isVisible());
        QVERIFY(splash.getTimer() != nullptr);
    } else {
        QVERIFY(!splash.isVisible());
        QCOMPARE(splash.getTimer(), static_cast<QTimer*>(nullptr));
        splash.counterTimeClose(); // a stray call after closing changes nothing
        QCOMPARE(splash.getElapsedTime(), timeLimit);
    }
}

void StartUpTest::startButtonClosesAtOnceAndStopsTheCountdown()
{
    QSplashScreenCopyright splash(nullptr);
    splash.show();
    QTest::mouseClick(splash.findChild<QPushButton*>("m_start_app"), Qt::LeftButton);
    QVERIFY(!splash.isVisible());
    QCOMPARE(splash.getTimer(), static_cast<QTimer*>(nullptr));
    // Longer than one 1000 ms interval, so a timer still running would have raised the elapsed
    // time to 1000.
    QTest::qWait(1200);
    QCOMPARE(splash.getElapsedTime(), 0);
}

void StartUpTest::startUpWithTheStartButton()
{
    const StartUpObservation seen = runObserved(true);
    QCOMPARE(seen.exitCode, 0);
    QCOMPARE(seen.splashTitle, QStringLiteral("FELN"));
    QVERIFY(seen.splashCentred);
    QVERIFY(seen.splashHasOnlyCustomizeHint);
    // Has to come before the bound below, which an unseen window would pass: -1 minus 300 is -301,
    // less than 4000.
    QVERIFY(seen.mainWindowSeenMs >= 0);
    // At once, not after the splash's six 1000 ms ticks (the bound leaves room
    // for a loaded machine and stays far below the 5.5 s of the timed start).
    QVERIFY2(seen.mainWindowSeenMs - seen.splashSeenMs < 4000,
             qPrintable(QString::number(seen.mainWindowSeenMs - seen.splashSeenMs)));
    QCOMPARE(seen.mainWindowTitle, QStringLiteral("FELN - V4.0"));
    QCOMPARE(seen.menus, (QStringList{"File", "Style"}));
}

// The clock starts just before runApplication. Six ticks that are 5 % early still take 5700 ms,
// above the lower bound of 5500.
void StartUpTest::startUpAfterSixTicks()
{
    const StartUpObservation seen = runObserved(false);
    QCOMPARE(seen.exitCode, 0);
    QVERIFY(seen.splashSeenMs >= 0);
    // Six ticks of 1000 ms from the splash's construction (coarse timers may
    // fire up to 5 % early).
    QVERIFY2(seen.mainWindowSeenMs >= 5500 && seen.mainWindowSeenMs < 9000,
             qPrintable(QString::number(seen.mainWindowSeenMs)));
    QCOMPARE(seen.mainWindowTitle, QStringLiteral("FELN - V4.0"));
}

void StartUpTest::loggerAppendsToAnExistingLog()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString previous = QDir::currentPath();
    // The log is opened under a relative name, so the working directory decides which file is
    // touched. Moving to a temporary directory keeps the real one out of the test.
    QVERIFY(QDir::setCurrent(directory.path()));
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before Logger opens it.
        std::ofstream("log.txt") << "a line the user kept\n";
        Logger logger;
        QVERIFY(logger.isOpen());
    }
    std::ifstream in("log.txt");
    std::stringstream content;
    content << in.rdbuf();
    // Restored before the comparison, because a failing QCOMPARE returns from the function at
    // once.
    QDir::setCurrent(previous);
    QCOMPARE(QString::fromStdString(content.str()), QStringLiteral("a line the user kept\n"));

    // Without an existing file it is created.
    QTemporaryDir fresh;
    QVERIFY(QDir::setCurrent(fresh.path()));
    {
        Logger logger;
        QVERIFY(logger.isOpen());
    }
    QVERIFY(QFile::exists(fresh.filePath("log.txt")));
    QDir::setCurrent(previous);
}

// Creates the QApplication that runObserved hands on as qApp. The moc include must follow because
// a Q_OBJECT class is defined in this source file.
QTEST_MAIN(StartUpTest)
#include "StartUpTest.moc"
