// Start-up of a program built without its font resource: the alert, and an
// exit code that tells the failure, before any window is built.

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include "shell/QMainWindowFELN.h"
#include "shell/QSplashScreenCopyright.h"
#include "shell/StartUp.h"
#include "tests/shell/ModalCloser.h"

class StartUpNoFontTest : public QObject
{
    Q_OBJECT

private slots:
    void missingFontEndsWithAlertAndFailureCode()
    {
        bool windowBuilt = false;
        QTimer watcher;
        watcher.setInterval(10);
        connect(&watcher, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (qobject_cast<QSplashScreenCopyright*>(widget) || qobject_cast<QMainWindowFELN*>(widget))
                    windowBuilt = true;
        });
        watcher.start();
        ModalCloser closer;
        const int exitCode = runApplication(*qApp);
        QCOMPARE(exitCode, 1);
        QCOMPARE(closer.seen, QStringList{"Alert message|The font file is not loaded."});
        QVERIFY(!windowBuilt);
    }
};

QTEST_MAIN(StartUpNoFontTest)
#include "StartUpNoFontTest.moc"
