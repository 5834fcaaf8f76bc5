#include "shell/StartUp.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

#include "shell/QMainWindowFELN.h"
#include "shell/QSplashScreenCopyright.h"

int runApplication(QApplication& application)
{
    // Only registered: style sheets and the splash text ask for the family by name.
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/font_main")) == -1) {
        QMessageBox::information(nullptr, QStringLiteral("Alert message"),
                                 QStringLiteral("The font file is not loaded."), QMessageBox::Ok);
        return 1;
    }

    QSplashScreenCopyright splash(nullptr);
    splash.m_timeLimit = 6000;
    splash.setWindowFlags(Qt::CustomizeWindowHint);
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    splash.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, splash.size(), desktop));
    splash.show();
    // Ends when the splash, the last visible window, closes.
    application.exec();

    QMainWindowFELN mainWindow(nullptr);
    mainWindow.show();
    return application.exec();
}
