// The tractography tab, its tract table and the tract statistics dialog,
// driven through their widgets over a fitted model with a fake tracker.

#include "tests/dti/StatisticsSupport.h"

#include "modules/visualization/submodules/dti/controllers/ControllerDTIStatisticsToolTab.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTITractographyToolTab.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTIToolTab.h"
#include "modules/visualization/submodules/dti/panel/QToolDTI.h"
#include "modules/visualization/submodules/dti/panel/QDTIroiUIHandler.h"
#include "modules/visualization/submodules/roi/controllers/ControllerROIToolTab.h"
#include "modules/visualization/submodules/dti/models/ModelUIStateDTI.h"
#include "modules/visualization/submodules/dti/panel/QDTITractStatistics.h"
#include "modules/visualization/submodules/dti/panel/QDTITractsUIHandler.h"
#include "modules/visualization/submodules/dti/panel/QSimpleTableModel.h"
#include "modules/visualization/submodules/dti/panel/QTabDTITractography.h"
#include "modules/visualization/submodules/dti/panel/Ui_QTabDTITractography.h"
#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "tests/renderer/GlTestSupport.h"

#include <QBarSeries>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QBarSet>
#include <QChart>
#include <QLineSeries>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QValueAxis>

using namespace dtitest;
using namespace stattest;

namespace
{
/// A fitted graded series, the two controllers and the tab bound to a
/// visualization tab (compared only, never dereferenced).
struct Panel
{
    // Members are initialised in the order of their declaration, so the series exists before its
    // acquisition is made from it, and `tabKey` before its address is taken as the key.
    Panel()
        : series(gradedSeries()), acquisition(series.acquisition()),
          visualizationTab(reinterpret_cast<VisualizationTab*>(&tabKey))
    {
        // Qt needs its application object before the first widget. That is why the tab is held by
        // pointer and made further down in this body, not as a plain member.
        gltest::application();
        model.setAcquisition(acquisition.get());
        model.setTrackerFactory(fakeTrackers(log));
        views.setRenderingSurface3D(&surface3D);
        tracts.setModelDTI(&model);
        tracts.setModelUIStateDTI(&state);
        tracts.setRenderingSurfaceSet(&views);
        statistics.setModelDTI(&model);
        statistics.setRenderingSurfaceSet(&views);
        statistics.setRendererDTIData(&renderer);
        tab = std::make_unique<QTabDTITractography>();
        // Both controllers are registered under the same key. They take effect once
        // currentVisualizationTabChanged names that key, so the call comes after both
        // registrations.
        tab->setController(visualizationTab, &tracts);
        tab->setController(visualizationTab, &statistics);
        tab->currentVisualizationTabChanged(visualizationTab);
        form = tab->form();
    }
    ~Panel()
    {
        // The tab goes first, while the controllers it was given still exist. The controllers then
        // let go of the model, which is itself destroyed later because it is declared before them.
        tab.reset();
        tracts.setModelDTI(nullptr);
        statistics.setModelDTI(nullptr);
    }
    // An ASSERT in a helper leaves only the helper: if the fit fails, the failure is recorded but
    // the calling test goes on, without the notification below.
    void fit()
    {
        Quiet quiet;
        ASSERT_TRUE(model.computeDTI(TensorFitter::LLS));
        model.notify(nullptr);
    }
    /// Adds a tracked bundle through the model, as a tracking run would.
    void addTracked(const Bundle& bundle, const std::string& name)
    {
        // The new bundle takes index 0 and pushes the others down, so the bundle added last is
        // entry 1 of the dialog's lists, after the "----" entry.
        addBundle(model, makeSet(bundle), name);
        model.notify(nullptr);
    }

    // Only the address matters: it is different for each living Panel and serves as the tab's
    // identity. The value is never read.
    int tabKey = 0;
    tensortest::SyntheticSeries series;
    std::unique_ptr<felnDiffAcquisition> acquisition;
    TrackerLog log;
    ModelDTI model;
    ModelUIStateDTI state;
    ContextCountingSurface surface3D;
    RenderingSurfaceSet views;
    RendererDTIData renderer;
    ControllerDTITractographyToolTab tracts;
    ControllerDTIStatisticsToolTab statistics;
    VisualizationTab* visualizationTab;
    std::unique_ptr<QTabDTITractography> tab;
    // Belongs to the tab and is not reset with it, so it must not be used after `tab.reset()`.
    Ui::QTabDTITractography* form = nullptr;
};

QString cell(QTableWidget* table, int row, int column)
{
    // A cell without an item gives an empty string, so a wrong table fails a comparison instead of
    // crashing the test.
    QTableWidgetItem* item = table->item(row, column);
    return item != nullptr ? item->text() : QString();
}

// The table's cell holds a container widget with the control inside it, and findChild looks at the
// descendants, not at the container itself. Returns null if the cell has no widget or holds no
// control of type W.
template <class W>
W* cellWidget(QTableWidget* table, int row, int column)
{
    QWidget* cell = table->cellWidget(row, column);
    return cell != nullptr ? cell->findChild<W*>() : nullptr;
}

/// Answers the next modal box with `button` once it is shown.
void answerNextBox(QMessageBox::StandardButton button, QString* text = nullptr)
{
    // A modal box blocks its caller in a nested event loop, so this has to be called before the
    // click that opens the box; the timer then fires inside that loop. It keeps polling every 20
    // ms until a box appears, so call it only when one is sure to follow, and let `text` outlive
    // the box.
    auto* timer = new QTimer();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, button, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        // The text is copied before the click, while the box is certain to be still open.
        if (text != nullptr)
            *text = box->text();
        // A box that lacks the requested button is rejected, so the blocked caller returns in
        // either case.
        box->button(button) != nullptr ? box->button(button)->click() : box->reject();
        timer->deleteLater();
    });
    timer->start();
}
} // namespace

TEST(TractographyTab, DisabledUntilTheFieldExistsThenAddsAndRemovesTracts)
{
    // Table rows and model indices run in parallel here: a new bundle is inserted at row 0 and at
    // index 0, and becomes the edited one.
    Panel p;
    EXPECT_EQ(p.tab->windowTitle(), "Tract Creation");
    EXPECT_FALSE(p.tab->isEnabled());
    EXPECT_FALSE(p.form->pushButton_5->isEnabled());
    EXPECT_FALSE(p.form->pushButton_6->isEnabled());
    p.fit();
    EXPECT_TRUE(p.tab->isEnabled());
    // The columns used in these tests include 0, the radio button that picks the edited bundle, 1,
    // the check box that shows it, and 2, its editable name.
    EXPECT_EQ(p.form->m_tableWidgetTracts->columnCount(), 9);
    EXPECT_EQ(p.form->m_tableWidgetTracts->horizontalHeaderItem(3)->text(), "Fiber Length\nMin");
    EXPECT_FALSE(p.form->m_groupBoxROITractography->isEnabled()) << "no bundle is edited";

    QTest::mouseClick(p.form->m_pushButtonAddTract, Qt::LeftButton);
    ASSERT_EQ(p.model.getFiberBundleCount(), 1);
    EXPECT_EQ(p.model.getFiberBundleName(0), "new tract 0");
    EXPECT_EQ(p.model.getCurrentFiberBundleEditionIndex(), 0);
    QTableWidget* table = p.form->m_tableWidgetTracts;
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(cell(table, 0, 2), "new tract 0");
    ASSERT_NE(cellWidget<QRadioButton>(table, 0, 0), nullptr);
    EXPECT_TRUE(cellWidget<QRadioButton>(table, 0, 0)->isChecked());
    EXPECT_FALSE(cellWidget<QCheckBox>(table, 0, 1)->isChecked());
    EXPECT_EQ(cell(table, 0, 6), "0.15");
    EXPECT_EQ(cell(table, 0, 8), "0.5");
    EXPECT_TRUE(p.form->m_groupBoxROITractography->isEnabled());
    EXPECT_FALSE(p.form->m_groupBoxGlobalTractography->isEnabled()) << "whole-brain tracking stays off here";

    // The second bundle pushes the first to row 1 and takes over the edited mark, so the radio
    // button of row 0 is checked and that of row 1 is not.
    QTest::mouseClick(p.form->m_pushButtonAddTract, Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(cell(table, 0, 2), "new tract 1");
    EXPECT_EQ(cell(table, 1, 2), "new tract 0");
    EXPECT_EQ(p.model.getFiberBundleName(0), "new tract 1");
    EXPECT_TRUE(cellWidget<QRadioButton>(table, 0, 0)->isChecked());
    EXPECT_FALSE(cellWidget<QRadioButton>(table, 1, 0)->isChecked());

    // Choosing another row to edit; renaming through the table.
    QTest::mouseClick(cellWidget<QRadioButton>(table, 1, 0), Qt::LeftButton);
    EXPECT_EQ(p.model.getCurrentFiberBundleEditionIndex(), 1);
    // Changing the item's text emits the table's itemChanged signal, as an edit by the user does,
    // and so the name reaches the model.
    table->item(0, 2)->setText("renamed");
    EXPECT_EQ(p.model.getFiberBundleName(0), "renamed");

    // Remove depends on the selected row, not on the edited one: bundle 1 is being edited at this
    // point, yet the button is still off.
    EXPECT_FALSE(p.form->m_pushButtonRemoveTract->isEnabled());
    table->selectRow(0);
    EXPECT_TRUE(p.form->m_pushButtonRemoveTract->isEnabled());
    {
        Quiet quiet;
        QTest::mouseClick(p.form->m_pushButtonRemoveTract, Qt::LeftButton);
    }
    // The selected row 0, "renamed", is gone although row 1 was the edited one. The remaining
    // bundle moves up to index 0, which is why row 0 is selected again below.
    ASSERT_EQ(p.model.getFiberBundleCount(), 1);
    EXPECT_EQ(p.model.getFiberBundleName(0), "new tract 0");
    table->selectRow(0);
    {
        Quiet quiet;
        QTest::mouseClick(p.form->m_pushButtonRemoveTract, Qt::LeftButton);
    }
    EXPECT_EQ(p.model.getFiberBundleCount(), 0);
    QTest::mouseClick(p.form->m_pushButtonAddTract, Qt::LeftButton);
    EXPECT_EQ(p.model.getFiberBundleName(0), "new tract 0") << "the name counts the rows";
}

// Every refresh of the tab and of the dialog sets its widgets with their
// signals blocked: nothing goes back to the controllers.
TEST(TractographyTab, RefreshingNeverEchoesSettingsBack)
{
    // The settings are changed at the controllers, the refresh is run by hand, and then three
    // things are compared: the events sent, the number of tracking runs and the values in the
    // widgets.
    Panel p;
    p.fit();
    p.addTracked(crossingBundle(p.series), "first");
    p.addTracked(crossingBundle(p.series), "second");
    {
        Quiet quiet;
        p.tracts.setFiberLengthMin(70);
        p.tracts.setStoppingCriteriaFA(0.25f);
        p.tracts.setROIPlaneAngle(33);
    }
    QTest::mouseClick(p.form->m_pushButtonShowTractStat, Qt::LeftButton);
    QDTITractStatistics* dialog = p.tab->statisticsDialog();
    ASSERT_NE(dialog, nullptr);
    // "second" was added last, so the list reads "----", "second", "first". Entry 2 is therefore
    // bundle 1, and entry 1 of the comparison list is bundle 0.
    dialog->bundleSelector()->setCurrentIndex(2);
    dialog->comparisonSelector()->setCurrentIndex(1);
    ASSERT_EQ(p.statistics.getCurrentFiberTrackingNameIndex(), 1);

    // The listener is attached and the run counter read only after the set-up, so that only what
    // the refresh causes is counted.
    DTIEvents events(p.model, allDTIEvents());
    const int runs = p.log.runs;
    {
        Quiet quiet;
        p.tab->updateComponents();
        p.tab->updateTractography();
    }
    EXPECT_TRUE(events.take().empty()) << "a refresh changed the model";
    EXPECT_EQ(p.log.runs, runs);
    // Silence alone would also pass if the refresh did nothing. These values show that the widgets
    // do carry the controller's settings.
    EXPECT_EQ(p.form->m_spinBoxMinFiberLength->value(), 70);
    EXPECT_DOUBLE_EQ(p.form->m_doubleSpinBoxStoppingCriterionFA->value(), 0.25);
    EXPECT_EQ(p.form->m_spinBoxROIPlaneAngle->value(), 33);
    // The controller's indices are one below the list entries because of the leading "----": entry
    // 2 is index 1 and entry 1 is index 0.
    EXPECT_EQ(p.statistics.getCurrentFiberTrackingNameIndex(), 1);
    EXPECT_EQ(p.statistics.getCurrentFiberBundleComparisonIndex(), 0);
    EXPECT_EQ(dialog->bundleSelector()->currentIndex(), 2);
    EXPECT_EQ(dialog->comparisonSelector()->currentIndex(), 1);

    // A renamed bundle refreshes the lists, keeping both choices.
    p.tracts.setFiberBundleName(1, "first, renamed");
    // Bundle 1 is entry 2, the one chosen. If refreshing the list lost the choice, another entry's
    // text would stand here.
    EXPECT_EQ(dialog->bundleSelector()->currentText(), "first, renamed");
    EXPECT_EQ(p.statistics.getCurrentFiberTrackingNameIndex(), 1);
    EXPECT_EQ(dialog->comparisonSelector()->currentIndex(), 1);

    // A user's change still reaches the controller.
    QTest::keyClick(p.form->m_spinBoxMinFiberLength, Qt::Key_Up);
    EXPECT_EQ(p.model.getFiberBundleCount(), 2);
    uint32_t minLength = 0, maxLength = 0;
    uint16_t angle = 0;
    float fa = 0, seed = 0, w = 0;
    p.tracts.getTrackingParameters(minLength, maxLength, angle, fa, seed, w);
    EXPECT_EQ(minLength, 80u);
}

TEST(TractographyTab, EnterInTheSpinBoxesIsSwallowed)
{
    // The boxes share an event filter that consumes Return and Enter and prints a line. Left to
    // itself, a spin box answers these keys with editingFinished.
    Panel p;
    p.fit();
    // The element type is spelled out because integer and floating-point spin boxes are different
    // classes, and a plain braced list of them has no common type to deduce.
    for (QAbstractSpinBox* box : std::initializer_list<QAbstractSpinBox*>{
             p.form->m_spinBoxMinFiberLength, p.form->m_spinBoxMaxFiberLength,
             p.form->m_spinBoxStoppingCriterionAngle, p.form->m_doubleSpinBoxStoppingCriterionFA,
             p.form->m_doubleSpinBoxSeedCreationFA, p.form->m_doubleSpinBoxWpunct, p.form->m_spinBoxROIPlaneAngle})
    {
        // Qt reports the main Return key and the keypad's Enter as two different keys, so a filter
        // that tests for one would let the other through.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        {
            QSignalSpy finished(box, &QAbstractSpinBox::editingFinished);
            // Captured by hand because the printed text is compared: it is the evidence that the
            // filter saw the key, while the spy shows that the box did not act on it.
            testing::internal::CaptureStdout();
            QTest::keyClick(box, key);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(out, "eventFilter -->> Enter not work here! \n") << box->objectName().toStdString();
            EXPECT_EQ(finished.count(), 0) << "the key reached " << box->objectName().toStdString();
        }
    }
    // Other keys pass.
    QSignalSpy changed(p.form->m_spinBoxStoppingCriterionAngle, qOverload<int>(&QSpinBox::valueChanged));
    {
        Quiet quiet;
        QTest::keyClick(p.form->m_spinBoxStoppingCriterionAngle, Qt::Key_Up);
    }
    EXPECT_EQ(changed.count(), 1);
}

// A typed value reaches the controller (and re-tracks) once, when the box is
// left, not at every keystroke.
TEST(TractographyTab, TypedParametersCountOnceTheBoxIsLeft)
{
    // Typing 250 passes through the values 2, 25 and 250. A box that reported each of them could
    // start a tracking run per keystroke, so the value must wait until the box loses the focus.
    Panel p;
    p.fit();
    QTest::mouseClick(p.form->m_pushButtonAddTract, Qt::LeftButton);
    QSpinBox* box = p.form->m_spinBoxMaxFiberLength;
    DTIEvents events(p.model, {9});
    const int runs = p.log.runs;
    // With the old number selected, the typed digits replace it instead of being inserted into it.
    box->selectAll();
    QTest::keyClicks(box, "250");
    EXPECT_TRUE(events.take().empty()) << "a keystroke reached the controller";
    // The event is sent straight to the box, so the test needs neither a shown window nor real
    // keyboard focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    {
        Quiet quiet;
        QApplication::sendEvent(box, &out);
    }
    // Exactly one event and one run are expected; a second one would mean that leaving the box
    // reported the same value twice.
    EXPECT_EQ(events.take(), std::vector<int>{9});
    EXPECT_EQ(p.log.runs, runs + 1) << "one tracking run for the typed value";
    uint32_t minLength = 0, maxLength = 0;
    uint16_t angle = 0;
    float fa = 0, seed = 0, w = 0;
    p.tracts.getTrackingParameters(minLength, maxLength, angle, fa, seed, w);
    EXPECT_EQ(maxLength, 250u);
}

// A bundle that was never tracked cannot be shown.
TEST(TractographyTab, ShowingAnUntrackedBundleIsRefused)
{
    Panel p;
    p.fit();
    // A bundle made with the Add button has no fibers until a tracking run, which is the state
    // this test needs.
    QTest::mouseClick(p.form->m_pushButtonAddTract, Qt::LeftButton);
    QCheckBox* show = cellWidget<QCheckBox>(p.form->m_tableWidgetTracts, 0, 1);
    ASSERT_NE(show, nullptr);
    QString text;
    // Set up before the click, because the click does not return until the message box is closed.
    answerNextBox(QMessageBox::Ok, &text);
    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_EQ(text, "Reconstruct a fiber bundle before viewing!");
    // The click itself had already checked the box, so the tab has to take the check mark back for
    // it to agree with the model.
    EXPECT_FALSE(show->isChecked());
    EXPECT_FALSE(p.model.isFiberBundleVisible(0));
}

TEST(TractographyTab, AnsweringNoToWholeBrainTrackingStartsNothing)
{
    Panel p;
    p.fit();
    QTest::mouseClick(p.form->m_pushButtonAddTract, Qt::LeftButton);
    // The counter is read after the bundle is added, so the test depends only on the difference.
    const int runs = p.log.runs;
    QString text;
    answerNextBox(QMessageBox::No, &text);
    // The slot is called by name through the meta-object system, which works whether or not the
    // widgets that lead to it are enabled. An unknown name would only give a warning, and the
    // checks on the text and the run count would then fail.
    QMetaObject::invokeMethod(p.tab.get(), "on_m_pushButtonGlobalTracts_clicked");
    EXPECT_EQ(text, "This task is memory intensive and might lock your interface. Do you want to continue?");
    EXPECT_EQ(p.log.runs, runs);
    // The same call answered with Yes does start a run, so the missing run above was due to the
    // answer No.
    answerNextBox(QMessageBox::Yes);
    {
        Quiet quiet;
        QMetaObject::invokeMethod(p.tab.get(), "on_m_pushButtonGlobalTracts_clicked");
    }
    EXPECT_EQ(p.log.runs, runs + 1);
}

// A run that keeps no fiber says in the tab, under the parameters, which rule
// removed the fibers; a run that keeps fibers clears it.
TEST(TractographyTab, ShowsWhatRemovedTheFibersOfARunThatKeptNone)
{
    // The fake tracker is given the stop records to report, and the tab has to turn them into a
    // sentence. The first run keeps no fiber, the second keeps two.
    Panel p;
    p.fit();
    QTest::mouseClick(p.form->m_pushButtonAddTract, Qt::LeftButton);
    // The braces set the remaining fields to zero. With the mask saying that all regions were met,
    // the stop rule is the one reason left for losing the fiber.
    feln::tracking::SeedRecord stopped{};
    stopped.length = 1;
    stopped.mask = feln::tracking::kAllRegionsMet;
    stopped.stopRule = int32_t(feln::tracking::StopRule::PlaneFilter);
    // A seed point yields two halves, each with its own record, so four records stand for the 2
    // seed points named in the expected text, both of them stopped.
    p.log.records = {stopped, stopped, stopped, stopped};
    QLabel* note = p.tab->findChild<QLabel*>(QStringLiteral("m_labelTrackingNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "");
    answerNextBox(QMessageBox::Yes);
    {
        Quiet quiet;
        QMetaObject::invokeMethod(p.tab.get(), "on_m_pushButtonGlobalTracts_clicked");
    }
    ASSERT_EQ(p.log.runs, 1);
    EXPECT_EQ(note->text().toStdString(), "No fiber met the criteria: of 2 seed points, 2 stopped at the seed by the ROI "
                                          "plane filter (initial deviation above 40 degrees).");

    // The records are left as they were and only the number of fibers changes, so an empty note
    // now means that kept fibers clear it.
    p.log.fibersPerRun = 2;
    answerNextBox(QMessageBox::Yes);
    {
        Quiet quiet;
        QMetaObject::invokeMethod(p.tab.get(), "on_m_pushButtonGlobalTracts_clicked");
    }
    ASSERT_EQ(p.log.runs, 2);
    EXPECT_EQ(note->text(), "");
}

// The first click makes the dialog, later clicks show the same one; a tab
// without controllers disables the panel and hides the dialog.
TEST(TractStatisticsDialog, MadeOnceAndHiddenWithoutAController)
{
    Panel p;
    p.fit();
    p.tab->show();
    QTest::mouseClick(p.form->m_pushButtonShowTractStat, Qt::LeftButton);
    QDTITractStatistics* dialog = p.tab->statisticsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "DTI Tract Statistics");
    // As a child of the tab the dialog is deleted with it, so the pointer is valid only as long as
    // the tab is.
    EXPECT_EQ(dialog->parent(), p.tab.get());
    // Hidden first, so that the second click has to show the existing dialog again; the search
    // below then finds a single one among the tab's children.
    dialog->hide();
    QTest::mouseClick(p.form->m_pushButtonShowTractStat, Qt::LeftButton);
    EXPECT_EQ(p.tab->statisticsDialog(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(p.tab->findChildren<QDTITractStatistics*>().size(), 1);

    // No controller was ever registered under this address, so the tab has nothing to show for it.
    int otherKey = 0;
    p.tab->currentVisualizationTabChanged(reinterpret_cast<VisualizationTab*>(&otherKey));
    EXPECT_FALSE(p.tab->isEnabled());
    EXPECT_FALSE(dialog->isVisible());
    p.tab->currentVisualizationTabChanged(p.visualizationTab);
    EXPECT_TRUE(p.tab->isEnabled());
}

TEST(TractStatisticsDialog, ShowsTheChosenBundlesFiguresAndCharts)
{
    Panel p;
    p.fit();
    const Bundle bundle = crossingBundle(p.series);
    // The order matters: "crossing" is added last and becomes index 0 and list entry 1, while
    // "other" moves to index 1 and entry 2.
    p.addTracked({{walk(p.series, {0, 4, 1}, {1, 0, 0}, 6)}}, "other"); // 1
    p.addTracked(bundle, "crossing");                                   // 0
    QTest::mouseClick(p.form->m_pushButtonShowTractStat, Qt::LeftButton);
    QDTITractStatistics* d = p.tab->statisticsDialog();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->bundleSelector()->count(), 3);
    EXPECT_EQ(d->bundleSelector()->itemText(0), "----");
    EXPECT_EQ(d->bundleSelector()->itemText(1), "crossing");
    // Nothing is chosen yet, so the labels show dashes. The table already has its six measures,
    // since its size comes from its headers and not from the values.
    EXPECT_EQ(d->voxelsLabel()->text(), "Voxels: --");
    EXPECT_EQ(d->kappaLabel()->text(), "K value: -- ");
    EXPECT_EQ(d->tableModel()->rowCount(), 6);
    EXPECT_EQ(d->tableModel()->headerData(1, Qt::Vertical).toString(), "MD (mm^2/s)");
    EXPECT_EQ(d->tableModel()->headerData(1, Qt::Horizontal).toString(), "SD");

    testing::internal::CaptureStdout();
    d->bundleSelector()->setCurrentIndex(1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.statistics.getCurrentFiberTrackingNameIndex(), 0);
    // Recomputed from the vertices, with each voxel counted once: 7 voxels in the row along x and
    // 6 more from the second cluster give 13 voxels for 21 vertices.
    const std::vector<uint32_t> voxels = voxelsOf(*p.model.getDTI(), bundle);
    EXPECT_EQ(d->voxelsLabel()->text(), "Voxels: " + QString::number(voxels.size()));
    // The bundle has 4 + 3 = 7 halves. Two halves make a fiber, so there are 3 pairs, and the odd
    // half adds none.
    EXPECT_EQ(d->fibersLabel()->text(), "Fibers: 3");
    EXPECT_EQ(d->verticesLabel()->text(), "Vertices: 21");
    // Column 0 is the mean and column 1 the sample deviation. The table's values are read as
    // floats and the expected ones computed in double, hence the tolerance.
    const MeanSD fa = meanSD(*p.model.getDTI(), 0, voxels);
    EXPECT_NEAR(d->tableModel()->data(d->tableModel()->index(0, 0)).toFloat(), fa.mean, 1e-5);
    EXPECT_NEAR(d->tableModel()->data(d->tableModel()->index(0, 1)).toFloat(), fa.sd, 1e-5);
    EXPECT_EQ(d->kappaLabel()->text(), "K value: -- ");

    // A click on the FA row: the 60-bin histogram and the profile.
    const QRect row = d->table()->visualRect(d->tableModel()->index(0, 0));
    QTest::mouseClick(d->table()->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_EQ(d->histogramChart()->title(), "FA histogram");
    const auto bars = d->histogramChart()->series();
    ASSERT_FALSE(bars.isEmpty());
    auto* barSeries = qobject_cast<QtCharts::QBarSeries*>(bars.front());
    ASSERT_NE(barSeries, nullptr);
    ASSERT_EQ(barSeries->count(), 1);
    // FA is binned over 0 to 1, so a bin is 1/60 wide. A voxel at x = 6 has a nominal FA of 0.9 *
    // 6 / 7 = 0.771 and falls into bin int(0.771 * 60) = 46.
    const std::vector<float> expected = histogram(*p.model.getDTI(), 0, voxels, 60, 0.0, 1.0);
    ASSERT_EQ(barSeries->barSets().front()->count(), 60);
    // The bars are whole voxel counts, which float and double hold exactly, so they are compared
    // without a tolerance.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(barSeries->barSets().front()->at(i), double(expected[size_t(i)])) << i;
    ASSERT_EQ(d->profileChart()->series().size(), 1);
    EXPECT_EQ(d->profileChart()->series().front()->name(), "crossing");
    const int half = d->rightSpinBox()->value();
    EXPECT_GT(half, 0);
    // The profile's range is symmetric about 0: the left limit is the negative of the right one.
    EXPECT_EQ(d->leftSpinBox()->value(), -half);

    // A click on a row's name chooses that measure as well.
    QHeaderView* names = d->table()->verticalHeader();
    // The header has a viewport of its own. The point is half-way across it and in the middle of
    // section 1, the MD row.
    QTest::mouseClick(names->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(names->width() / 2, names->sectionViewportPosition(1) + names->sectionSize(1) / 2));
    EXPECT_EQ(d->histogramChart()->title(), "MD (mm^2/s) histogram");

    // Adding the other bundle's profile keeps the first one.
    d->profileSelector()->setCurrentIndex(2);
    // Entry 2 is "other". Its curve joins the one that the row click had put into both charts.
    QTest::mouseClick(d->addProfileButton(), Qt::LeftButton);
    EXPECT_EQ(d->profileChart()->series().size(), 2);
    EXPECT_EQ(d->samplesChart()->series().size(), 2);
    d->profileSelector()->setCurrentIndex(1);
    QTest::mouseClick(d->addProfileButton(), Qt::LeftButton);
    EXPECT_EQ(d->profileChart()->series().size(), 2) << "the bundle shown is not added twice";

    // Normalising shows at the next click, on the range 0 to 1.
    QTest::mouseClick(d->normalizeBox(), Qt::LeftButton);
    // The check box only sets the controller's flag. The charts take it up when a row click draws
    // them again.
    EXPECT_TRUE(p.statistics.isNormalizedChartEnabled());
    QTest::mouseClick(d->table()->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_EQ(d->profileChart()->series().size(), 1) << "a row click shows the chosen bundle's profile alone";
    ASSERT_NE(d->histogramAxisY(), nullptr);
    EXPECT_EQ(d->histogramAxisY()->max(), 1.0);
    EXPECT_EQ(d->histogramAxisY()->min(), 0.0);

    // Comparison with the other bundle: kappa from the controller.
    d->comparisonSelector()->setCurrentIndex(2);
    // Formatted with the same 'g' and six digits as the expected label text, since the two are
    // compared as strings.
    EXPECT_EQ(d->kappaLabel()->text(),
              "K value: " + QString::number(double(p.statistics.getFiberBundleComparisonKvalue()), 'g', 6));
    // The comparison is still set while the bundle is not, so the label shows 0 here and not the
    // dashes it had before any comparison was chosen.
    d->bundleSelector()->setCurrentIndex(0);
    EXPECT_EQ(d->kappaLabel()->text(), "K value: 0") << "no bundle chosen: the controller answers 0";
    EXPECT_EQ(d->voxelsLabel()->text(), "Voxels: --");
    EXPECT_EQ(d->histogramChart()->title(), "");
    ASSERT_EQ(d->profileChart()->series().size(), 1) << "the profile of the last row click stays";
    EXPECT_EQ(d->profileChart()->series().front()->name(), "crossing");
}

namespace
{
/// The texts a chart draws now (title, legend, axis labels).
QStringList drawnTexts(QtCharts::QChart& chart)
{
    // A chart's title and labels are text items in its graphics scene. A chart that is in no scene
    // gives an empty list, so callers must also check how many texts they got.
    QStringList texts;
    if (QGraphicsScene* scene = chart.scene())
        for (QGraphicsItem* item : scene->items())
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
                if (text->isVisible() && !text->toPlainText().isEmpty())
                    texts << text->toPlainText();
    return texts;
}

bool elided(const QString& label)
{
    // A shortened label may end in three dots or in the single ellipsis character, so both are
    // looked for.
    return label.contains("...") || label.contains(QChar(0x2026));
}
} // namespace

TEST(TractStatisticsDialog, AtItsDefaultSizeNoAxisLabelIsElided)
{
    Panel p;
    p.fit();
    p.addTracked(crossingBundle(p.series), "crossing");
    QTest::mouseClick(p.form->m_pushButtonShowTractStat, Qt::LeftButton);
    QDTITractStatistics* d = p.tab->statisticsDialog();
    ASSERT_NE(d, nullptr);
    testing::internal::CaptureStdout();
    d->bundleSelector()->setCurrentIndex(1);
    testing::internal::GetCapturedStdout();
    d->show();
    // The charts get their final size only when the window is on screen, and whether a label is
    // shortened depends on that size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    // FA (0 to 1) and MD (thousandths of mm^2/s): the charts as drawn.
    for (int row : {0, 1})
    {
        const QRect cell = d->table()->visualRect(d->tableModel()->index(row, 0));
        QTest::mouseClick(d->table()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        // Lets the event loop lay out and draw the chart again before its texts are read.
        QTest::qWait(50);
        const QStringList labels = drawnTexts(*d->histogramChart());
        for (const QString& label : labels)
            EXPECT_FALSE(elided(label)) << "row " << row << ": " << label.toStdString();
        // The loop above would pass on an empty list, so a minimum number of texts is required as
        // well.
        EXPECT_GE(labels.size(), 8) << "the title and both axes' labels are drawn";
    }
    // The two profile charts of the other page, after the FA row.
    const QRect fa = d->table()->visualRect(d->tableModel()->index(0, 0));
    // The loop ended on the MD row, so FA is clicked again before the page is changed.
    QTest::mouseClick(d->table()->viewport(), Qt::LeftButton, Qt::NoModifier, fa.center());
    d->tabs()->setCurrentIndex(1);
    QTest::qWait(50);
    for (QtCharts::QChart* chart : {d->profileChart(), d->samplesChart()})
    {
        const QStringList labels = drawnTexts(*chart);
        for (const QString& label : labels)
            EXPECT_FALSE(elided(label)) << (chart == d->profileChart() ? "profile" : "samples") << ": "
                                        << label.toStdString();
        EXPECT_GE(labels.size(), 6) << "both axes' labels are drawn";
    }
}

TEST(TractStatisticsDialog, InTheWindowsStyleTheWorkingSaveButtonLooksEnabled)
{
    // Compares the Save button with a disabled one made for the purpose under the same style
    // sheet, by the lightness of their text.
    Panel p;
    p.fit();
    p.addTracked(crossingBundle(p.series), "crossing");
    QTest::mouseClick(p.form->m_pushButtonShowTractStat, Qt::LeftButton);
    QDTITractStatistics* d = p.tab->statisticsDialog();
    ASSERT_NE(d, nullptr);
    QFile sheet(":/original_2"); // the main window's "Original" style
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    d->setStyleSheet(QString::fromLatin1(sheet.readAll()));
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    QPushButton* save = d->saveButton();
    ASSERT_TRUE(save->isEnabled());
    // Shares the Save button's parent so that the same style sheet applies to it. It is on the
    // stack but declared after `p`, so it is destroyed first and leaves its parent before the
    // parent deletes its children.
    QPushButton disabled(QStringLiteral("Save"), save->parentWidget());
    disabled.setEnabled(false);
    disabled.show();
    // A style sheet reaches a widget's palette when the widget is polished. Without these two
    // calls the colours read below could still be the old ones.
    save->ensurePolished();
    disabled.ensurePolished();
    // The colour is taken from the group of the button's present state, whereas the reference
    // button's Disabled group is named outright.
    const QColor enabledText = save->palette().color(QPalette::ButtonText);
    const QColor disabledText = disabled.palette().color(QPalette::Disabled, QPalette::ButtonText);
    const QColor labelText = d->voxelsLabel()->palette().color(QPalette::WindowText);
    // Enabled buttons write as brightly as the labels beside them; only a
    // disabled button is dimmed.
    EXPECT_EQ(enabledText.lightness(), labelText.lightness());
    // Lightness runs from 0 to 255, so a gap of more than 150 is one that can be seen at a glance.
    EXPECT_GT(enabledText.lightness() - disabledText.lightness(), 150);
}

TEST(QSimpleTableModel, HeadersFixTheSize)
{
    // Three row names and two column names face one row of three values: two rows lack data and
    // one value, 9, has no column.
    QSimpleTableModel model({"a", "b", "c"}, {"x", "y"});
    model.updateData({{1.5f, 2.5f, 9.0f}});
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 1)).toFloat(), 2.5f);
    EXPECT_FALSE(model.data(model.index(1, 0)).isValid()) << "rows without values are empty";
    EXPECT_FALSE(model.index(0, 2).isValid()) << "values beyond the headers are not shown";
    // Values are given for display only; asking with the edit role yields nothing, in line with
    // the missing editable flag below.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::EditRole).isValid());
    EXPECT_EQ(model.headerData(2, Qt::Vertical).toString(), "c");
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
}

// The DTI panel's refresh sends nothing back, also when its shape group
// unchecks the other shape.
TEST(DTIPanel, RefreshingNeverEchoesGlyphSettingsBack)
{
    // The panel is first brought to show Lines, then the state is switched beneath it to the
    // superquadric. The refresh thus has to change both radio buttons, and neither change may
    // reach the controller.
    gltest::application();
    const tensortest::SyntheticSeries series = gradedSeries();
    auto acquisition = series.acquisition();
    ModelDTI model;
    ModelUIStateDTI state;
    model.setAcquisition(acquisition.get());
    ControllerDTIToolTab controller;
    controller.setModelDTI(&model);
    controller.setModelUIStateDTI(&state);
    {
        Quiet quiet;
        controller.computeTensor(1);
    }
    ASSERT_TRUE(controller.isDTIComputed());
    state.setIsDTIComputed(true); // the DTI feature's observer does this in the application
    int key = 0;
    auto* visualizationTab = reinterpret_cast<VisualizationTab*>(&key);
    QToolDTI panel;
    panel.setController(visualizationTab, &controller);
    panel.currentVisualizationTabChanged(visualizationTab);
    controller.setGlyphsRenderingActivated(true);
    state.setLineRenderingActivated(true);
    state.setSuperquadricRenderingActivated(false);
    panel.updateComponents();
    ASSERT_TRUE(state.isLineRenderingActivated());
    auto* lines = panel.findChild<QRadioButton*>("m_radioButtonLines");
    auto* superquadric = panel.findChild<QRadioButton*>("m_radioButtonSuperquadric");
    ASSERT_TRUE(lines != nullptr && superquadric != nullptr);
    ASSERT_TRUE(lines->isChecked());

    // Changed in the state object, not through the buttons, and before the listeners are attached,
    // so they record only what the refresh sends.
    state.setSuperquadricRenderingActivated(true);
    state.setLineRenderingActivated(false);
    UIStateEvents events(state, {0, 1, 2});
    DTIEvents dtiEvents(model, allDTIEvents());
    panel.updateComponents();
    // Checking one button of an exclusive group unchecks the other, which emits a signal too.
    // Blocking only the button being set would let that second signal through.
    EXPECT_TRUE(superquadric->isChecked());
    EXPECT_FALSE(lines->isChecked());
    EXPECT_TRUE(events.take().empty()) << "the refresh called a glyph setter";
    EXPECT_TRUE(dtiEvents.take().empty());
    EXPECT_TRUE(state.isSuperquadricRenderingActivated());
    controller.setModelDTI(nullptr);
}

// The ROI table lists the edited bundle's regions newest first; Remove takes
// the region of the selected row, whichever region is current.
TEST(ROITable, RemoveTakesTheSelectedRowsRegion)
{
    // Regions are stored oldest first and listed newest first, so with n regions row r shows
    // region n - 1 - r. The test removes, renames and deactivates by row and checks the result in
    // the stored order.
    Panel p;
    ModelROI rois;
    ControllerROIToolTab roi;
    roi.setModelROI(&rois);
    roi.setModelDTI(&p.model);
    p.tab->setController(p.visualizationTab, &roi);
    p.fit();
    QTest::mouseClick(p.form->m_pushButtonAddTract, Qt::LeftButton);
    EXPECT_TRUE(p.form->checkBoxROI->isEnabled());
    QTest::mouseClick(p.form->checkBoxROI, Qt::LeftButton);
    ASSERT_TRUE(roi.getFreeDrawControllerState());
    EXPECT_TRUE(p.form->m_groupBoxAddROI->isEnabled());
    Quiet quiet;
    QTest::mouseClick(p.form->m_pushButtonAddSeedROI, Qt::LeftButton);
    QTest::mouseClick(p.form->m_pushButtonAddNotROI, Qt::LeftButton);
    QTest::mouseClick(p.form->m_pushButtonAddAndROI, Qt::LeftButton);
    QTableWidget* table = p.form->m_tableWidgetROI;
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(cell(table, 0, 1), "ROI 3");
    EXPECT_EQ(cell(table, 0, 2), "AND");
    EXPECT_EQ(cell(table, 1, 2), "NOT");
    EXPECT_EQ(cell(table, 2, 1), "ROI 1");
    EXPECT_EQ(cell(table, 2, 2), "Seed");
    // Ids count from 0 and the default names from 1, so the current region 2 is "ROI 3" in row 0.
    const int current = roi.getCurrentActiveROI_id();
    EXPECT_EQ(current, 2) << "the last region made is the current one";

    // A rebuild shows the same rows.
    p.tab->updateTractography();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(cell(table, 0, 1), "ROI 3");
    EXPECT_FALSE(p.form->pushRemoveROI->isEnabled()) << "nothing selected";

    // Of three regions, row 2 is region 3 - 1 - 2 = 0, "ROI 1", while region 2 is the current one.
    // Removing by the current id would take "ROI 3" instead.
    table->selectRow(2);
    EXPECT_TRUE(p.form->pushRemoveROI->isEnabled());
    QTest::mouseClick(p.form->pushRemoveROI, Qt::LeftButton);
    EXPECT_EQ(roi.getROInameInformation(), (std::vector<std::string>{"ROI 2", "ROI 3"}))
        << "the selected row's region went, not the current one";
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(cell(table, 1, 1), "ROI 2");
    // The removal leaves no row selected, so a second click cannot take another region by
    // accident.
    EXPECT_FALSE(p.form->pushRemoveROI->isEnabled());

    // Renaming and deactivating through the table.
    table->item(0, 1)->setText("bridge");
    std::vector<std::string> names = roi.getROInameInformation();
    // Row 0 is the newest region and so the last in the stored order.
    EXPECT_EQ(names.back(), "bridge");
    QCheckBox* active = cellWidget<QCheckBox>(table, 1, 0);
    ASSERT_NE(active, nullptr);
    // Row 1 of two is region 0, "ROI 2", so the first of the two flags turns false.
    QTest::mouseClick(active, Qt::LeftButton);
    EXPECT_EQ(roi.getROIActivityInformation(), (std::vector<bool>{false, true}));
    // `roi` and `rois` are declared after `p` and destroyed before it, so the tab that was given
    // `roi` has to go while they still exist.
    p.tab.reset();
}

// A tab without tensors shows none of the bundles of the tab shown before.
TEST(TractographyTab, ATabWithoutTensorsShowsNoBundlesOfThePreviousTab)
{
    // The tables are filled with two bundles first, so that a table left uncleared when the tab
    // changes would show.
    Panel p;
    p.fit();
    QTest::mouseClick(p.form->m_pushButtonAddTract, Qt::LeftButton);
    QTest::mouseClick(p.form->m_pushButtonAddTract, Qt::LeftButton);
    ASSERT_EQ(p.form->m_tableWidgetTracts->rowCount(), 2);

    // Another visualization tab whose series has no tensor field yet.
    int otherKey = 0;
    auto* other = reinterpret_cast<VisualizationTab*>(&otherKey);
    tensortest::SyntheticSeries series = gradedSeries();
    std::unique_ptr<felnDiffAcquisition> acquisition = series.acquisition();
    ModelDTI model;
    model.setAcquisition(acquisition.get());
    ModelUIStateDTI state;
    ControllerDTITractographyToolTab tracts;
    tracts.setModelDTI(&model);
    tracts.setModelUIStateDTI(&state);
    tracts.setRenderingSurfaceSet(&p.views);
    // Registered under the second key, this controller is used only while `other` is the current
    // tab; the first tab keeps its own controllers.
    p.tab->setController(other, &tracts);
    p.tab->currentVisualizationTabChanged(other);
    EXPECT_FALSE(p.tab->isEnabled());
    // The tab is not just disabled: both tables are emptied, as their rows belong to the other
    // tab's model.
    EXPECT_EQ(p.form->m_tableWidgetTracts->rowCount(), 0);
    EXPECT_EQ(p.form->m_tableWidgetROI->rowCount(), 0);

    // Back on the first tab its bundles are there again.
    p.tab->currentVisualizationTabChanged(p.visualizationTab);
    EXPECT_TRUE(p.tab->isEnabled());
    EXPECT_EQ(p.form->m_tableWidgetTracts->rowCount(), 2);
    // Made current once more, so that the controller is removed while it is in use.
    p.tab->currentVisualizationTabChanged(other);
    // The local controller is destroyed before the tab in `p`, so it has to be taken out of the
    // tab here.
    p.tab->removeController(other, &tracts);
    tracts.setModelDTI(nullptr);
}
