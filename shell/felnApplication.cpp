#include "shell/felnApplication.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <string>

#include "shell/framework/FailureReport.h"

felnApplication::felnApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool felnApplication::notify(QObject* receiver, QEvent* event)
{
    std::string reason;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& exception) {
        reason = exception.what();
    } catch (...) {
        reason = "unknown exception";
    }
    const QByteArray receiverClass = receiver != nullptr ? receiver->metaObject()->className() : "nothing";
    FailureReport::report("felnApplication::notify (" + receiverClass.toStdString() + ")",
                          "An operation failed and was abandoned: " + reason);
    return false;
}

void felnApplication::showFailuresInMessageBoxes()
{
    FailureReport::setNotifier([](const std::string& reason) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr)
            return;
        const QString text = QString::fromStdString(reason);
        QMetaObject::invokeMethod(
            application,
            [text] { QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Alert"), text); },
            Qt::QueuedConnection);
    });
}
