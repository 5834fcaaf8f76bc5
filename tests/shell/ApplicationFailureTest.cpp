// The application object stops an exception that a slot or an event handler
// let through: the failure is reported once, the program keeps running, and
// with the start-up's notifier the user sees it in an "Alert" box.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <stdexcept>
#include <string>

#include "shell/felnApplication.h"
#include "tests/FailureRecorder.h"
#include "tests/shell/ModalCloser.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

felnApplication& application()
{
    static int argc = 1;
    static char name[] = "feln_application_test";
    static char* argv[] = {name, nullptr};
    static felnApplication* app = new felnApplication(argc, argv);
    return *app;
}

} // namespace

TEST(felnApplication, AnExceptionOutOfASlotIsReportedOnceAndTheProgramGoesOn)
{
    application();
    feln_test::FailureRecorder failures;
    QPushButton button("Load");
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        throw std::runtime_error("the series has no b-values");
    });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    CaptureStderr();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    // A queued call that throws goes through the same gate.
    bool queuedRan = false;
    QMetaObject::invokeMethod(
        &button,
        [&] {
            queuedRan = true;
            throw std::bad_alloc();
        },
        Qt::QueuedConnection);
    QCoreApplication::processEvents();
    const std::string err = GetCapturedStderr();

    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(queuedRan);
    ASSERT_EQ(failures.reasons.size(), 2u) << err;
    EXPECT_EQ(failures.reasons[0], "An operation failed and was abandoned: the series has no b-values");
    EXPECT_EQ(failures.reasons[1], "An operation failed and was abandoned: Not enough memory.");
    EXPECT_NE(err.find("felnApplication::notify (QPushButton) -->> An operation failed"), std::string::npos) << err;
    EXPECT_TRUE(button.isVisible());
}

TEST(felnApplication, FailuresReachTheUserAsOneAlertBoxEach)
{
    application();
    FailureReport::forgetReported();
    felnApplication::showFailuresInMessageBoxes();
    ModalCloser closer;
    CaptureStderr();
    FailureReport::report("Test::draw", "A view cannot draw: no texture");
    FailureReport::report("Test::draw", "A view cannot draw: no texture");
    GetCapturedStderr();
    // The box is shown from the event loop, not inside the report.
    EXPECT_TRUE(closer.seen.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !closer.seen.isEmpty(); }, 10000));
    QCoreApplication::processEvents();
    FailureReport::setNotifier({});
    EXPECT_EQ(closer.seen, QStringList{"Alert|A view cannot draw: no texture"});
}

// Out of memory, the report itself can fail: the failure still ends in the
// application object, with a line on standard error, and the program goes on.
TEST(felnApplication, AFailureWhoseReportRunsOutOfMemoryEndsThereToo)
{
    application();
    FailureReport::forgetReported();
    FailureReport::setNotifier([](const std::string&) { throw std::bad_alloc(); });
    QPushButton button("Open");
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        throw std::bad_alloc();
    });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    CaptureStderr();
    bool escaped = false;
    try {
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
    } catch (...) {
        escaped = true;
    }
    const std::string err = GetCapturedStderr();
    FailureReport::setNotifier({});
    FailureReport::forgetReported();

    EXPECT_FALSE(escaped);
    EXPECT_EQ(clicks, 2);
    EXPECT_NE(err.find("felnApplication::notify -->> An operation failed and was abandoned: not enough memory (the "
                       "failure could not be reported)\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(button.isVisible());
}
