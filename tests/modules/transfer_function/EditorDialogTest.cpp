// The editor dialog and its collapsible title bar: the form under the title
// bar, collapsing, closing and dragging, the file buttons and loading from
// the tool's controller, and positioning.
#include "tests/modules/transfer_function/EditorTestSupport.h"
#include "tests/modules/transfer_function/FileDialogDriver.h"
#include "tests/shell/ModalCloser.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/ControllerTransferFunctionTool.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/QCollapsibleTitleBar.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/QTransferFunctionEditor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace
{
// Drives the transfer function editor through its child widgets and reads the outcome back from
// the widgets, the model, the emitted signals and files on disk. Each fixture test starts with a
// fresh dialog that has no controller; the loading tests that need the model's recorded path or
// the grayscale lock attach one first. Files go to a temporary folder, and the file and message
// dialogs are answered by helpers that must exist before the call that opens them. One test
// outside the fixture puts the title bar on a bare window instead.
class EditorDialogTest : public ::testing::Test
{
protected:
    // A QWidget can't be built before the application object exists, so the dialog is held by
    // pointer and created here rather than as a plain member. A failed assertion in SetUp keeps
    // the test body from running.
    void SetUp() override
    {
        feln_test::widgetApplication();
        ASSERT_TRUE(folder.isValid());
        dialog = std::make_unique<QTransferFunctionEditor>();
    }

    template <class W>
    W* child(const char* name) const
    {
        // The search goes down through nested widgets and gives null when no child has both this
        // name and this type. Many callers dereference the result at once, so renaming a widget in
        // the form crashes those tests instead of failing an expectation.
        return dialog->findChild<W*>(QString::fromLatin1(name));
    }

    QCollapsibleTitleBar* titleBar() const { return dialog->findChild<QCollapsibleTitleBar*>(); }

    // The assertion leaves only this helper, so the calling test goes on after a failed open. The
    // file is flushed and closed when the local QFile goes out of scope, which is why callers can
    // load it right away.
    void writeFile(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    /// The tool's controller over its own model on the dialog, with the grayscale lock on.
    void attachControllerWithTheLockOn()
    {
        controller.setModelTransferFunction(&model);
        dialog->setControllerTFTool(&controller);
        // setChecked() doesn't emit clicked(), so the slot is called by hand afterwards to do what
        // a user's click would.
        child<QCheckBox>("m_cBGrayScale")->setChecked(true);
        dialog->on_m_cBGrayScale_clicked(true);
    }

    QTemporaryDir folder;
    // Members are destroyed in reverse order of declaration: dialog, controller, model. Reordering
    // these lines would leave one of them pointing at a destroyed object.
    ModelTransferFunction model; // outlives the controller, which leaves it
    ControllerTransferFunctionTool controller;
    std::unique_ptr<QTransferFunctionEditor> dialog; // goes first
};

// Four equal blocks, each a count of 2 followed by two lines of two numbers. As they are equal,
// the expected alpha curve is the same whichever block is read as alpha.
const QByteArray GREY_FILE = "2\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 1\n1 0\n";
} // namespace

TEST_F(EditorDialogTest, TheFormStandsInAFrameUnderItsOwnTitleBar)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Transfer Function Editor"));
    // Qt::Tool is made of several bits, some shared with other window types, so the masked flags
    // are compared with the full value; a test for non-zero would also accept a plain dialog.
    EXPECT_EQ(dialog->windowFlags() & (Qt::Tool | Qt::FramelessWindowHint), Qt::Tool | Qt::FramelessWindowHint);
    QCollapsibleTitleBar* bar = titleBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("m_labelTitleDBS"))->text(),
              QStringLiteral("Transfer Function Editor"));

    // Framed once: the window's layout holds the title bar, then the frame with the form.
    auto* layout = qobject_cast<QVBoxLayout*>(dialog->layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemAt(0)->widget(), bar);
    EXPECT_EQ(layout->itemAt(1)->widget(), bar->getContentFrame());
    for (const char* name : {"m_wGradientEditor", "m_cBGrayScale", "m_pBSaveTFButton", "m_pBLoadTFButton",
                             "m_cBWindowimg", "m_frameSensibilityWindowing", "m_sBoxSensibilityWindowing"})
    {
        QWidget* widget = child<QWidget>(name);
        ASSERT_NE(widget, nullptr) << name;
        // isAncestorOf() accepts any depth, so the form may nest these widgets in further frames
        // or layouts.
        EXPECT_TRUE(bar->getContentFrame()->isAncestorOf(widget)) << name;
    }
    EXPECT_EQ(child<QCheckBox>("m_cBGrayScale")->text(), QStringLiteral("Gray Scale"));
    EXPECT_EQ(child<QPushButton>("m_pBSaveTFButton")->text(), QStringLiteral("Save TF"));
    EXPECT_EQ(child<QPushButton>("m_pBLoadTFButton")->text(), QStringLiteral("Load TF"));
    EXPECT_EQ(child<QCheckBox>("m_cBWindowimg")->text(), QStringLiteral("Windowing"));
    EXPECT_FALSE(child<QFrame>("m_frameSensibilityWindowing")->isEnabled());
    EXPECT_EQ(child<QSpinBox>("m_sBoxSensibilityWindowing")->maximum(), 99);
    EXPECT_EQ(dialog->getGradientEditor(), child<GradientEditor>("m_wGradientEditor"));
}

TEST_F(EditorDialogTest, CollapsingKeepsOnlyTheTitleBarAtTheWidthAndExpandingRestoresTheSize)
{
    dialog->show();
    QApplication::processEvents();
    QCollapsibleTitleBar* bar = titleBar();
    auto* button = bar->findChild<QPushButton*>(QStringLiteral("m_pBExpandable_Collapsible"));
    ASSERT_NE(button, nullptr);
    // The form needs more than the 400 x 200 the dialog was built with.
    const QSize shown = dialog->size();
    // Only the width is pinned to a number. The height depends on what the form needs under the
    // current font and style, so it is kept in the saved size and compared after expanding.
    EXPECT_EQ(shown.width(), 400);

    button->click();
    QApplication::processEvents();
    EXPECT_FALSE(bar->isExpanded());
    EXPECT_FALSE(bar->getContentFrame()->isVisible());
    EXPECT_EQ(dialog->width(), 400);
    EXPECT_LT(dialog->height(), 60) << "only the title bar is left";

    button->click();
    QApplication::processEvents();
    EXPECT_TRUE(bar->isExpanded());
    // A child counts as visible only while its window is shown too, so this check relies on the
    // show() at the start.
    EXPECT_TRUE(bar->getContentFrame()->isVisible());
    EXPECT_EQ(dialog->size(), shown);
}

TEST_F(EditorDialogTest, TheCloseButtonClosesTheWindow)
{
    dialog->show();
    QApplication::processEvents();
    // The spy has to be connected before the click. The count is read without processing events,
    // so the signal must come during the click itself, and just once.
    QSignalSpy hidden(dialog.get(), SIGNAL(onHideEvent()));
    titleBar()->findChild<QPushButton*>(QStringLiteral("m_pBClose"))->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(hidden.count(), 1);
}

TEST_F(EditorDialogTest, OnlyALeftOnlyPressStartsADragOfTheWindow)
{
    dialog->show();
    QApplication::processEvents();
    QCollapsibleTitleBar* bar = titleBar();
    // The left button is the one going down while the right is already held, so the event's button
    // is left but its set of held buttons has both.
    feln_test::sendMouse(bar, QEvent::MouseButtonPress, QPoint(40, 10), Qt::LeftButton,
                         Qt::LeftButton | Qt::RightButton);
    EXPECT_FALSE(bar->isDragging()) << "left and right together";
    feln_test::press(bar, QPoint(40, 10));
    EXPECT_TRUE(bar->isDragging());
    const QPoint before = dialog->pos();
    // The drag is measured from the press point: (70, 30) minus (40, 10) moves the window by (30,
    // 20).
    feln_test::move(bar, QPoint(70, 30));
    EXPECT_EQ(dialog->pos(), before + QPoint(30, 20)) << "the window moves with the pointer";
    feln_test::press(bar, QPoint(40, 10), Qt::RightButton);
    EXPECT_FALSE(bar->isDragging()) << "any other press ends it";
}

TEST(CollapsibleTitleBar, OnAWindowWithoutLayoutThereIsNothingToHide)
{
    feln_test::widgetApplication();
    QWidget window;
    window.resize(300, 150);
    window.setWindowTitle(QStringLiteral("Plain"));
    // The bar is given no title, so the text checked next can only come from the window. The
    // window owns the bar and deletes it.
    auto* bar = new QCollapsibleTitleBar(&window);
    EXPECT_EQ(bar->getTitle(), QStringLiteral("Plain"));
    EXPECT_EQ(bar->getContentFrame(), nullptr) << "no layout: no framing";
    auto* button = bar->findChild<QPushButton*>(QStringLiteral("m_pBExpandable_Collapsible"));
    button->click();
    EXPECT_FALSE(bar->isExpanded());
    EXPECT_EQ(window.width(), 300);
    button->click();
    // The expanded state and the old size are kept even with no content frame to hide.
    EXPECT_EQ(window.size(), QSize(300, 150));
}

TEST_F(EditorDialogTest, LoadingAFileSwitchesTheLockOffRecordsThePathAndReportsTheLoad)
{
    const QString path = folder.filePath(QStringLiteral("grey.tff"));
    writeFile(path, GREY_FILE); // three identical colour blocks
    attachControllerWithTheLockOn();
    // Both spies are created after the lock was switched on, so they count only what the load
    // emits.
    QSignalSpy loaded(dialog.get(), SIGNAL(onFileLoaded()));
    QSignalSpy grayscale(dialog.get(), SIGNAL(onGrayscaleModeActivated(bool)));

    ASSERT_TRUE(dialog->loadFileFromModel(path.toStdString()));
    // The lock goes off although the three colour curves in the file are equal; equal colours
    // alone don't keep it on.
    EXPECT_FALSE(child<QCheckBox>("m_cBGrayScale")->isChecked());
    EXPECT_FALSE(dialog->getGradientEditor()->getStateGrayScale());
    ASSERT_EQ(grayscale.count(), 1);
    EXPECT_FALSE(grayscale.at(0).at(0).toBool());
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(model.filePathTFLoaded(), path.toStdString());
    EXPECT_EQ(dialog->getGradientEditor()->getAlphaPointsAsVector(), feln_test::RAMP_UP);

    // Without a controller the file loads all the same.
    dialog->setControllerTFTool(nullptr);
    // A path starting with ":/" names a Qt resource built into the program, so no file on disk is
    // needed. The load count below is cumulative: one from before plus this one.
    ASSERT_TRUE(dialog->loadFromFile(QStringLiteral(":/dicom_rmi_new")));
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_EQ(dialog->getGradientEditor()->getRedPointsAsVector().size(), 10u);
}

TEST_F(EditorDialogTest, ARefusedFileChangesNeitherTheCurvesNorTheSwitches)
{
    const QString path = folder.filePath(QStringLiteral("bad.tff"));
    // The second block announces two lines but has one, and the last two blocks are absent.
    writeFile(path, "2\n0 1\n1 0\n2\n0 1\n");
    attachControllerWithTheLockOn();
    const std::vector<float> before = dialog->getGradientEditor()->getBluePointsAsVector();
    QSignalSpy loaded(dialog.get(), SIGNAL(onFileLoaded()));

    // Must be in place before the load, since a modal message would otherwise wait for a user and
    // hang the test.
    ModalCloser closer;
    EXPECT_FALSE(dialog->loadFromFile(path));
    QApplication::processEvents();
    EXPECT_EQ(closer.seen.size(), 1);
    EXPECT_TRUE(child<QCheckBox>("m_cBGrayScale")->isChecked());
    EXPECT_TRUE(dialog->getGradientEditor()->getStateGrayScale());
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(model.filePathTFLoaded(), "");
    EXPECT_EQ(dialog->getGradientEditor()->getBluePointsAsVector(), before);
}

TEST_F(EditorDialogTest, TheButtonsAskForAFileAndCompleteANameWithoutExtension)
{
    const QString typed = folder.filePath(QStringLiteral("no_extension"));
    const QString saved = typed + QStringLiteral(".tff");
    {
        // The braces end each driver before the next one starts, so each answers only the dialogs
        // of its own step.
        feln_test::FileDialogDriver driver({typed});
        child<QPushButton>("m_pBSaveTFButton")->click();
        ASSERT_EQ(driver.captions, QStringList{QStringLiteral("Salvar Arquivo TransferFunction")});
        EXPECT_EQ(driver.filters, QStringList{QStringLiteral("Transferfunctions *.tff")});
    }
    EXPECT_TRUE(QFile::exists(saved)) << "the name typed gets \".tff\", so the load dialog's list shows it";
    EXPECT_FALSE(QFile::exists(typed));
    // A name with an extension of its own is used as typed.
    const QString dotted = folder.filePath(QStringLiteral("curves.v2"));
    {
        feln_test::FileDialogDriver driver({dotted});
        child<QPushButton>("m_pBSaveTFButton")->click();
    }
    // The suffix "v2" is kept, and ".tff" is not added to it.
    EXPECT_TRUE(QFile::exists(dotted));

    // All four curves are overwritten first, so the red value checked below can only come from the
    // saved file.
    dialog->loadFromVectors(feln_test::TOP, feln_test::TOP, feln_test::TOP, feln_test::TOP);
    {
        feln_test::FileDialogDriver driver({saved});
        child<QPushButton>("m_pBLoadTFButton")->click();
        EXPECT_EQ(driver.captions, QStringList{QStringLiteral("Abrir Arquivo TransferFunction")});
    }
    const std::vector<float> red = dialog->getGradientEditor()->getRedPointsAsVector();
    ASSERT_EQ(red.size(), 4u);
    EXPECT_NEAR(red[3], 2.0 / 3, 1e-6) << "the saved first curves are back";

    // Cancelling either dialog changes nothing.
    QSignalSpy loaded(dialog.get(), SIGNAL(onFileLoaded()));
    {
        // A null name is what Qt's file dialog functions return on cancel.
        feln_test::FileDialogDriver driver({QString()});
        EXPECT_FALSE(dialog->loadWithDialog());
    }
    {
        feln_test::FileDialogDriver driver({QString()});
        EXPECT_FALSE(dialog->saveWithDialog());
    }
    EXPECT_EQ(loaded.count(), 0);
}

TEST_F(EditorDialogTest, LoadingVectorsChangesTheCurvesWithoutAnyTable)
{
    feln_test::TableRecorder recorder(*dialog->getGradientEditor());
    QSignalSpy stops(dialog->getGradientEditor(), SIGNAL(gradientStopsChanged(QGradientStops)));
    // Only the second argument is the ramp, so finding it in the green curve also shows that the
    // curves aren't mixed up.
    dialog->loadFromVectors(feln_test::TOP, feln_test::RAMP_UP, feln_test::TOP, feln_test::BOTTOM);
    EXPECT_TRUE(recorder.tables.empty());
    EXPECT_EQ(stops.count(), 0);
    EXPECT_EQ(dialog->getGradientEditor()->getGreenPointsAsVector(), feln_test::RAMP_UP);
}

TEST_F(EditorDialogTest, OnlyTheFirstPositioningAfterAResetMovesTheDialog)
{
    dialog->setGlobalPosition(QPoint(120, 140));
    EXPECT_EQ(dialog->pos(), QPoint(120, 140));
    dialog->setGlobalPosition(QPoint(300, 300));
    EXPECT_EQ(dialog->pos(), QPoint(120, 140));
    dialog->setFirstPositionState(false);
    // The y of 310 differs from the ignored 300, so a late effect of the earlier call can't pass
    // for this move.
    dialog->setGlobalPosition(QPoint(300, 310));
    EXPECT_EQ(dialog->pos(), QPoint(300, 310));
}
