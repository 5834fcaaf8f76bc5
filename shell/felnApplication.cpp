#include "shell/felnApplication.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "shell/framework/FailureReport.h"

felnApplication::felnApplication(int& argc, char** argv) : QApplication(argc, argv) {}

namespace {

// Writes without allocating: what is left when even the report cannot be
// built (the memory ran out again).
void writeUnreported(const char* reason)
{
    static const char start[] = "felnApplication::notify -->> An operation failed and was abandoned: ";
    static const char end[] = " (the failure could not be reported)\n";
    const auto put = [](const char* text, std::size_t length) {
        while (length > 0) {
            const ssize_t written = ::write(STDERR_FILENO, text, length);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            text += written;
            length -= std::size_t(written);
        }
    };
    put(start, sizeof start - 1);
    put(reason, std::strlen(reason));
    put(end, sizeof end - 1);
}

} // namespace

bool felnApplication::notify(QObject* receiver, QEvent* event)
{
    // The reason is kept as the exception gave it: building a text here
    // could run out of memory again, outside any handler.
    const char* reason = "unknown exception";
    bool outOfMemory = false;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
        reason = "not enough memory";
    } catch (const std::exception& exception) {
        reason = exception.what();
        // what() of a caught exception stays valid only inside its handler:
        // report from here.
        report(receiver, reason, false);
        return false;
    } catch (...) {
    }
    report(receiver, reason, outOfMemory);
    return false;
}

void felnApplication::report(QObject* receiver, const char* reason, bool outOfMemory) noexcept
{
    try {
        const QByteArray receiverClass = receiver != nullptr ? receiver->metaObject()->className() : "nothing";
        FailureReport::report("felnApplication::notify (" + receiverClass.toStdString() + ")",
                              std::string("An operation failed and was abandoned: ") +
                                  (outOfMemory ? "Not enough memory." : reason));
    } catch (...) {
        writeUnreported(reason);
    }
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
