// The "Misc." page over a structural module in a real OpenGL tab: without a
// focused view it asks for a click; with one it saves a PNG of the view's frame.

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <string>

#include "FakeWindow.h"
#include "acquisitions/model/felnAcquisition.h"
#include "renderer/OpenGLVisualizationTab.h"
#include "renderer/QWidgetOpenGL.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/misc/QTabMisc.h"
#include "tests/modules/TestApplication.h"

namespace {

/// The fake window with real Qt pages: an OpenGL tab inside `host` and a QTabMisc.
class QtPagesWindow : public feln_test::FakeWindow
{
public:
    // Parent of the tab and the page, and so their owner. It is destroyed before ~FakeWindow runs,
    // so a test should let its module go first, as the one below does.
    QWidget host;
    std::vector<std::pair<std::string, std::string>> boxes;

    VisualizationTab* addVisualizationTab(std::string, std::string title, bool checkable) override
    {
        tabRequests.emplace_back(title, checkable);
        // Owned by `host` and not entered in `tabs`, so tab(i) does not find it. The host has no
        // layout, hence the size set by hand.
        auto* tab = new OpenGLVisualizationTab(&host);
        tab->resize(800, 600);
        return tab;
    }
    feln::BaseToolTab* addToolTab(std::string toolTabClassName, std::string) override
    {
        if (toolTabClassName != "QTabMisc")
            return nullptr;
        misc = new QTabMisc(&host);
        return misc;
    }
    QTabMisc* misc = nullptr;
};

// Keeps the event loop turning until `done` holds or the time is up. The condition is asked once
// more at the end, so it must have no side effects, and success in the last round still counts.
bool waitFor(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

TEST(MiscTabGl, SavesThePngOfTheFocusedViewAtItsFrameSize)
{
    // Has to come before the application is made: Qt's X11 plugin ends the whole process when it
    // finds no display, and this message would be lost.
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        FAIL() << "no display: run under xvfb-run -a -s '-screen 0 1920x1080x24'";
    feln_test::glApplication();
    QtPagesWindow window;
    window.host.resize(1000, 800);
    window.host.show();

    auto* acquisition = new felnAcquisition();
    acquisition->m_modality = "---";
    ::testing::internal::CaptureStdout();
    auto module = std::make_shared<AcquisitionModule>(acquisition);
    window.getModuleManager()->addModule(module);
    // The views come up through the event loop, so it must be pumped here. The 20 s are only a
    // ceiling; the wait ends with the fourth view.
    const bool ready = waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ready) << out;
    EXPECT_NE(out.find("call onAllRenderingSurfacesCreated 4 4\n"), std::string::npos);

    ASSERT_NE(window.misc, nullptr);
    auto* button = window.misc->findChild<QPushButton*>("m_pushButtonSaveImage");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());

    // No view has the focus yet, so this click must end in the message box and open no file
    // dialog.
    button->click();
    ASSERT_EQ(window.messageBoxes.size(), 1u);
    EXPECT_EQ(window.messageBoxes[0], std::make_pair(std::string("Save image"),
                                                     std::string("Click on a view to save the image.")));

    // The process id keeps parallel runs apart, and removing a leftover ensures that the file read
    // below was written by this run.
    const QString file = QDir::temp().filePath(QString("feln_misc_%1.png").arg(QApplication::applicationPid()));
    QFile::remove(file);
    module->getRenderingSurfaceSet()->setFocusCoronal();
    // Qt's own file dialog: type the name and accept.
    bool answered = false;
    // Queued before the click because the click blocks in the dialog's own event loop; the timer
    // fires inside that loop. The dialog has to be up by then, or `answered` stays false.
    QTimer::singleShot(200, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
            name->setText(file);
        else
            dialog->selectFile(file);
        // Called by name because accept() is protected in QFileDialog; the direct connection runs
        // it before the call returns.
        answered = QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    button->click();
    EXPECT_TRUE(answered);
    EXPECT_EQ(window.messageBoxes.size(), 1u);

    auto* view = dynamic_cast<QWidgetOpenGL*>(module->getRenderingSurface(VisualizationModule::VIEW_CORONAL));
    ASSERT_NE(view, nullptr);
    const QImage saved(file);
    ASSERT_FALSE(saved.isNull()) << file.toStdString();
    // Widget sizes are in logical pixels and the image is in device pixels: 400 at a ratio of 1.5
    // must give 600.
    const qreal ratio = view->devicePixelRatioF();
    EXPECT_EQ(saved.width(), qRound(view->width() * ratio));
    EXPECT_EQ(saved.height(), qRound(view->height() * ratio));
    QFile::remove(file);

    ::testing::internal::CaptureStdout();
    window.getModuleManager()->removeModule(module);
    module.reset();
    window.visualizationTabClosed(0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(button->isEnabled()) << "no controller once its module has gone";
}
