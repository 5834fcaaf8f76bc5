// Register creation in the application's main window: two NIfTI volumes of a
// head phantom, the second turned and shifted by a known transform, ticked in
// their tabs; the register computed by the noise filter and the engine behind
// the progress window, saved, loaded back; a cancelled run; landmark picks with
// the tab's cursor.

#include "../acquisitions/NiftiFixture.h"
#include "../modules/MainWindowGlTest.h"
#include "../modules/transfer_function/FileDialogDriver.h"
#include "../registration/RegistrationPhantoms.h"
#include "FakePairModule.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "modules/visualization/submodules/register/ModelRigidRegister.h"
#include "modules/visualization/submodules/register/QToolRegister.h"
#include "modules/visualization/submodules/register/RegisterFile.h"
#include "modules/visualization/submodules/register/RegisteredPairFactory.h"
#include "modules/visualization/submodules/register/Ui_QToolRegister.h"
#include "modules/visualization/submodules/register/VisSubModuleAcquisitionRegister.h"
#include "shell/QCheckedTabWidget.h"
#include "shell/modules/acquisition/AcquisitionModule.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTabBar>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

namespace
{
namespace fs = std::filesystem;
using feln_test::waitFor;

// Both volumes share this grid, so a register between them compares like with like. It spans 168 x
// 168 x 144 mm, and one voxel is 3 mm wide.
const phantom::Grid kGrid{{56, 56, 48}, {3.0, 3.0, 3.0}};
constexpr int REGISTER_WINDOW_HEIGHT = 600;

/// Closes every message box that shows up, recording "title: text"; while
/// `cancelProgress` is set, it also cancels a progress window once it shows.
class ModalDriver
{
public:
    // A click that opens a modal window does not return until the window closes, but the window's
    // own event loop still delivers this timer. That lets the driver answer from inside the
    // blocked call. It must therefore exist before the click.
    ModalDriver()
    {
        m_Timer.setInterval(20);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] { poll(); });
        m_Timer.start();
    }
    std::vector<std::string> messages;
    // May be switched on in the middle of a test; the next poll obeys it.
    bool cancelProgress = false;
    // By default questions are declined.
    bool answerYes = false;
    // Counts polls that saw an open progress window, not windows: one that stays up for 200 ms can
    // add about ten. Compare it with zero only.
    int progressShown = 0;

private:
    void poll()
    {
        // Searches all top-level windows, since the progress window need not be the active modal
        // one. A cancelled window is skipped, so it is neither counted nor cancelled twice.
        for (QWidget* top : QApplication::topLevelWidgets())
        {
            if (auto* progress = qobject_cast<QProgressDialog*>(top))
            {
                if (progress->isVisible() && !progress->wasCanceled())
                {
                    ++progressShown;
                    if (cancelProgress)
                        progress->cancel();
                }
            }
        }
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        {
            // Recorded before the box is answered, because closing it may let the code that opened
            // it go on and open the next one.
            messages.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
            // A question is answered as `answerYes` says.
            if (QAbstractButton* answer = box->button(answerYes ? QMessageBox::Yes : QMessageBox::No))
                answer->click();
            else
                box->accept();
        }
    }
    QTimer m_Timer;
};

// Writes the voxels on kGrid as a NIfTI file and returns the path, so that the call can stand
// where a file name is expected. The voxels must be in the order and number that kGrid gives.
std::string writePhantomVolume(const std::string& path, const std::vector<std::uint16_t>& voxels)
{
    feln_test::NiftiHeaderFields fields;
    for (int a = 0; a < 3; ++a)
    {
        // Entry 0 of both arrays has another use in a NIfTI header, so axis a is stored at a + 1.
        fields.dim[a + 1] = static_cast<std::int16_t>(kGrid.dims[a]);
        fields.pixdim[a + 1] = static_cast<float>(kGrid.spacing[a]);
    }
    // Stored along L, P, S already: the loader keeps the voxel order.
    fields.srow[0][0] = -static_cast<float>(kGrid.spacing[0]);
    // NIfTI world axes point right, forward and up. The negative steps on the first two make
    // rising indices run to the left and to the back.
    fields.srow[1][1] = -static_cast<float>(kGrid.spacing[1]);
    fields.srow[2][2] = static_cast<float>(kGrid.spacing[2]);
    // The file holds signed 16-bit values, so phantom intensities must stay below 32768 to survive
    // the conversion.
    std::vector<std::int16_t> values(voxels.begin(), voxels.end());
    feln_test::writeNifti(path, fields, values);
    return path;
}

// Brings up the main window with the reference and the floating volume loaded, in that order, and
// replaces the maker of pair modules with one that records what it is asked to open. Tests then
// press the panel's buttons and look at the recorded pairs, the registers and the messages. The
// tab bar counts from 0 and the module manager from 1, so tab 0 belongs to modules[0], which is
// module 1.
class RegisterWindowGL : public feln_test::MainWindowGlTest
{
protected:
    // These tests read the panel, the registers and the messages, never a
    // frame; a landmark is clicked at a view's centre. Views of half the
    // usual height leave llvmpipe half the pixels to draw.
    QSize windowSize() const override { return QSize(1200, REGISTER_WINDOW_HEIGHT); }

    // The data folder is redirected before the base class sets up, so that whatever it starts
    // already sees the temporary one.
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("feln_register_window_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        if (const char* previous = std::getenv("XDG_DATA_HOME"))
            savedDataHome = previous, hadDataHome = true;
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);

        feln_test::MainWindowGlTest::SetUp();
        const double centre[3] = {kGrid.centre(0), kGrid.centre(1), kGrid.centre(2)};
        // Five degrees about z and a shift of 2, -1.33 and 1 voxels: large enough that an identity
        // register fails the limits the tests set.
        const double angles[3] = {0, 0, 5};
        const double shift[3] = {6, -4, 3};
        // Kept as the truth against which residualOf measures a computed register.
        map = phantom::turnedAndShifted(kGrid, kGrid, angles, shift);
        const std::string reference =
            writePhantomVolume((folder / "reference.nii").string(), phantom::sample(kGrid, phantom::Rigid{}, centre,
                                                                              phantom::Contrast::T1));
        const std::string floating =
            writePhantomVolume((folder / "floating.nii").string(), phantom::sample(kGrid, map, centre, phantom::Contrast::T1));
        // Loading order decides the tabs: the reference gets the first and the floating volume the
        // second.
        for (const std::string& file : {reference, floating})
            fileManager->getController()->loadNiftiFile(file);
        for (unsigned short i = 1; i <= 2; ++i)
        {
            modules.push_back(std::dynamic_pointer_cast<AcquisitionModule>(window->getModuleManager()->getModule(i)));
            ASSERT_TRUE(modules.back());
            // The tests click in views, so all four must be ready before a test begins.
            ASSERT_TRUE(waitFor([&] { return modules.back()->getNumInitializedRenderingSurfaces() == 4; }, 30000));
        }
        previousMaker = RegisteredPairFactory::structural();
        // The maker captures this fixture, so TearDown has to put the former one back before the
        // fixture is gone. Each recorded pair keeps its two modules, the register model and the
        // register's id for inspection.
        RegisteredPairFactory::structural() = [this](std::shared_ptr<AcquisitionModule> r,
                                                     std::shared_ptr<AcquisitionModule> f,
                                                     std::shared_ptr<ModelRigidRegister> m, unsigned short id) {
            auto pair = std::make_shared<feln_test::FakePairModule>(r, f, m, id);
            pairs.push_back(pair);
            return pair;
        };
        panel = dynamic_cast<QToolRegister*>(window->getTool("ToolRegisterCreation", "Exploration"));
        ASSERT_NE(panel, nullptr);
        ui = panel->form();
        tabs = window->findChild<QCheckedTabWidget*>();
        ASSERT_NE(tabs, nullptr);
    }

    void TearDown() override
    {
        // The shared pointers are dropped before the base class tears down, so that the fixture
        // does not keep modules alive beyond their window.
        RegisteredPairFactory::structural() = previousMaker;
        pairs.clear();
        modules.clear();
        feln_test::MainWindowGlTest::TearDown();
        // An unset variable is unset again rather than left empty, which is why its former
        // presence is remembered apart from its text.
        if (hadDataHome)
            ::setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    /// Ticks the check box of the visualization tab as a click would.
    void tick(int index, bool on)
    {
        auto* box = qobject_cast<QCheckBox*>(tabs->tabBar()->tabButton(index, QTabBar::LeftSide));
        ASSERT_NE(box, nullptr);
        // A click toggles, so it is sent only when the state differs. Clicking instead of setting
        // the state makes the box emit what a user's click would.
        if (box->isChecked() != on)
            box->click();
    }

    // Shows the enabled buttons as one string, a dot for each disabled one. "RL.rf" means that
    // Register, Load and both landmark buttons are enabled and Save is not.
    std::string buttons() const
    {
        return std::string() + (ui->m_pushButtonRegister->isEnabled() ? 'R' : '.') +
               (ui->m_pushButtonLoadRegister->isEnabled() ? 'L' : '.') +
               (ui->m_pushButtonSaveRegister->isEnabled() ? 'S' : '.') +
               (ui->m_pushButtonReferenceLandmark->isEnabled() ? 'r' : '.') +
               (ui->m_pushButtonFloatingLandmark->isEnabled() ? 'f' : '.');
    }

    phantom::Residual residualOf(const feln_test::FakePairModule& pair) const
    {
        // The register model keeps matrices row by row, so glm's column r holds row r and m[r][c]
        // is copied without a transpose. The x translation, for instance, is m[0][3].
        const glm::mat4 m = pair.registers->getRegistrationMatrix(pair.id);
        double estimate[4][4];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                estimate[r][c] = m[r][c];
        return phantom::compare(estimate, kGrid, kGrid, map);
    }

    fs::path folder;
    // A copy, since the pointer from getenv need not stay valid once the variable is set anew.
    std::string savedDataHome;
    bool hadDataHome = false;
    phantom::Rigid map;
    std::vector<std::shared_ptr<AcquisitionModule>> modules;
    // Filled by the replaced maker in the order of opening; an empty list proves that no pair was
    // opened.
    std::vector<std::shared_ptr<feln_test::FakePairModule>> pairs;
    RegisteredPairFactory::StructuralMaker previousMaker;
    // These three pointers refer to parts of the window and are not deleted here.
    QToolRegister* panel = nullptr;
    Ui_QToolRegister* ui = nullptr;
    QCheckedTabWidget* tabs = nullptr;
};
} // namespace

TEST_F(RegisterWindowGL, TheOneRegisterToolSitsOnExplorationTwoRowsHigh)
{
    auto* grid = qobject_cast<QGridLayout*>(panel->parentWidget()->layout());
    ASSERT_NE(grid, nullptr);
    const int index = grid->indexOf(panel);
    ASSERT_GE(index, 0);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 6);
    EXPECT_EQ(rowSpan, 2);
    EXPECT_EQ(columnSpan, 1);
    // The search covers the whole window, so a second copy of the tool under another tab would be
    // found too.
    EXPECT_EQ(window->findChildren<QToolRegister*>().size(), 1);
    // The status boxes only show; a click does not change them.
    ui->m_checkBoxRefLandmarkStatus->setChecked(true);
    // The box was ticked from code just above, so a click that got through would untick it.
    feln_test::clickInView(ui->m_checkBoxRefLandmarkStatus, QPoint(5, 5));
    EXPECT_TRUE(ui->m_checkBoxRefLandmarkStatus->isChecked());
    EXPECT_EQ(ui->m_checkBoxRefLandmarkStatus->focusPolicy(), Qt::NoFocus);
}

TEST_F(RegisterWindowGL, ARegisterComputedSavedAndLoadedOpensPairsWithTheKnownTransform)
{
    ModalDriver modals;
    EXPECT_EQ(buttons(), "RL...");
    // Load with one tab ticked only says why.
    tick(0, true);
    {
        // No file is prepared, and the driver notes the caption of each dialog it meets. An empty
        // list afterwards shows that the refusal came before any file dialog.
        feln_test::FileDialogDriver files({});
        ui->m_pushButtonLoadRegister->click();
        EXPECT_TRUE(files.captions.isEmpty());
    }
    ASSERT_TRUE(waitFor([&] { return !modals.messages.empty(); }, 5000));
    EXPECT_EQ(modals.messages.back(), "Alert: You have to check on 2 tabs to start the Registry.");
    tick(1, true);
    // The second tick enables the landmark buttons. Save stays off because there is no register
    // yet.
    EXPECT_EQ(buttons(), "RL.rf");

    ::testing::internal::CaptureStdout();
    // Returns only after the noise filter, the engine and the opening of the pair, so the checks
    // below need no waiting.
    ui->m_pushButtonRegister->click();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(pairs.size(), 1u) << (modals.messages.empty() ? "" : modals.messages.back());
    EXPECT_GT(modals.progressShown, 0) << "the progress window was up while the engine ran";
    // The tab ticked first is the reference.
    EXPECT_EQ(pairs[0]->reference, modules[0]);
    EXPECT_EQ(pairs[0]->floating, modules[1]);
    const phantom::Residual residual = residualOf(*pairs[0]);
    // The limits are a tenth of the true turn and a third of a voxel.
    EXPECT_LT(residual.rotationDegrees, 0.5);
    EXPECT_LT(residual.centreMillimetres, 1.0);
    std::cout << "computed register: " << residual.rotationDegrees << " degrees, " << residual.centreMillimetres
              << " mm at the centre" << std::endl;
    // Opening a pair clears the ticks and switches to the pair's tab. There only Save is available
    // among the first three buttons; the landmark buttons are left out of the comparison.
    EXPECT_EQ(tabs->countTabsWithCheck(), 0);
    EXPECT_EQ(window->getCurrentVisualizationTab(), pairs[0]->getVisualizationTab());
    EXPECT_EQ(buttons().substr(0, 3), "..S");

    // A name typed without extension gets ".reg".
    const QString typed = QString::fromStdString((folder / "pair").string());
    const QString saved = typed + ".reg";
    {
        feln_test::FileDialogDriver files({typed});
        ui->m_pushButtonSaveRegister->click();
        EXPECT_EQ(files.captions, QStringList{"Save register file"});
        EXPECT_EQ(files.filters, QStringList{"Register files (*.reg)"});
    }
    // The file must exist under the completed name only, not under the name as typed.
    EXPECT_FALSE(fs::exists(typed.toStdString()));
    RegisterMatrices written;
    std::string error;
    // Reading refuses matrices that are not each other's inverse, so success also vouches for the
    // saved inverse.
    ASSERT_TRUE(RegisterFile::read(saved.toStdString(), written, error)) << error;

    // Back on the first tab, both ticked again: Load opens a second pair
    // with the saved register, without computing.
    window->setCurrentVisualizationTab(1);
    // The first pair cleared both ticks, so they are set again in the same order to keep the
    // roles.
    tick(0, true);
    tick(1, true);
    {
        feln_test::FileDialogDriver files({saved});
        ::testing::internal::CaptureStdout();
        ui->m_pushButtonLoadRegister->click();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(files.captions, QStringList{"Load register file"});
    }
    ASSERT_EQ(pairs.size(), 2u);
    // Loading adds a register to the model instead of replacing the first, so ids rise by one.
    EXPECT_EQ(pairs[1]->id, pairs[0]->id + 1);
    const glm::mat4 first = pairs[0]->registers->getRegistrationMatrix(pairs[0]->id);
    // The loaded register has passed through six significant digits, hence the relative tolerance
    // of 5e-6. Entries smaller than 1 get an absolute 5e-6.
    const glm::mat4 second = pairs[1]->registers->getRegistrationMatrix(pairs[1]->id);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(second[r][c], first[r][c], 5e-6 * std::max(1.0f, std::fabs(first[r][c])));
}

// A floating copy turned half round about z (T2-like, with bias and noise):
// the engine ends on the head flipped, and the user is asked before any pair
// opens, with the figure; declined, nothing opens and the tabs stay ticked
// for landmarks and another run.
TEST_F(RegisterWindowGL, ARegistrationThatMissedTheTransformAsksBeforeThePairOpens)
{
    ModalDriver modals;
    const double centre[3] = {kGrid.centre(0), kGrid.centre(1), kGrid.centre(2)};
    const double angles[3] = {0, 0, 180};
    const double shift[3] = {6, -4, 3};
    // The truth for this volume; the fixture's own map describes the other floating file and does
    // not apply here.
    const phantom::Rigid turned = phantom::turnedAndShifted(kGrid, kGrid, angles, shift);
    fileManager->getController()->loadNiftiFile(writePhantomVolume(
        (folder / "turned.nii").string(),
        phantom::withBiasAndNoise(kGrid, phantom::sample(kGrid, turned, centre, phantom::Contrast::T2))));
    // The third volume is module 3 but index 2 in the tab bar.
    auto third = std::dynamic_pointer_cast<AcquisitionModule>(window->getModuleManager()->getModule(3));
    ASSERT_TRUE(third);
    ASSERT_TRUE(waitFor([&] { return third->getNumInitializedRenderingSurfaces() == 4; }, 30000));
    window->setCurrentVisualizationTab(0);
    tick(0, true);
    tick(2, true);
    ::testing::internal::CaptureStdout();
    ui->m_pushButtonRegister->click();
    ::testing::internal::GetCapturedStdout();
    // One question and nothing after it. The driver answered No, as answerYes was left false.
    ASSERT_EQ(modals.messages.size(), 1u);
    const std::string& asked = modals.messages[0];
    // rfind from position 0 can only match at the start, so this tests the beginning of the text.
    EXPECT_EQ(asked.rfind("Registration may have failed: ", 0), 0u) << asked;
    // Only the leading "1." is fixed, as the remaining digits depend on the run.
    EXPECT_NE(asked.find("normalised mutual information 1."), std::string::npos) << asked;
    EXPECT_NE(asked.find("Open the pair anyway?"), std::string::npos) << asked;
    EXPECT_TRUE(pairs.empty()) << "declined: no pair opens";
    EXPECT_EQ(tabs->countTabsWithCheck(), 2) << "the selection stays for another try";
    // The engine did miss the transform.
    auto* sub = dynamic_cast<VisSubModuleCommonAcquisitionRegister*>(
        modules[0]->getVisSubModule("VisSubModuleCommonAcquisitionRegister"));
    ASSERT_NE(sub, nullptr);
    // Declining stops the pair, not the register: the result stays in the reference's model as
    // entry 0 and can be measured.
    ASSERT_EQ(sub->getModelRigidRegister()->getRegisters().size(), 1u);
    const glm::mat4 m = sub->getModelRigidRegister()->getRegistrationMatrix(0);
    double estimate[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            estimate[r][c] = m[r][c];
    const phantom::Residual residual = phantom::compare(estimate, kGrid, kGrid, turned);
    // Measured at a corner, because a flip about the middle can leave the centre nearly in place.
    // A corner lies over 115 mm from the z axis through the centre, so a half turn moves it by
    // more than 230 mm.
    EXPECT_GT(residual.cornerMillimetres, 100.0);
    std::cout << "asked after a registration " << residual.rotationDegrees << " degrees off: " << asked << std::endl;
}

TEST_F(RegisterWindowGL, ACancelledRegistrationOpensNothingAndSaysNothing)
{
    ModalDriver modals;
    tick(0, true);
    tick(1, true);
    modals.cancelProgress = true;
    ::testing::internal::CaptureStdout();
    ui->m_pushButtonRegister->click();
    ::testing::internal::GetCapturedStdout();
    // Shows that the run had really begun when it was cancelled; otherwise the empty results below
    // would prove nothing.
    EXPECT_GT(modals.progressShown, 0);
    EXPECT_TRUE(pairs.empty());
    EXPECT_TRUE(modals.messages.empty()) << modals.messages.front();
    EXPECT_EQ(tabs->countTabsWithCheck(), 2) << "the selection stays for another try";
    auto* sub = dynamic_cast<VisSubModuleCommonAcquisitionRegister*>(
        modules[0]->getVisSubModule("VisSubModuleCommonAcquisitionRegister"));
    ASSERT_NE(sub, nullptr);
    // Unlike a declined result, a cancelled run leaves no register in the model.
    EXPECT_TRUE(sub->getModelRigidRegister()->getRegisters().empty());
}

TEST_F(RegisterWindowGL, LandmarksArePickedWithTheCursorAndClearedWhenTheReferenceIsUnticked)
{
    ModalDriver modals;
    tick(0, true);
    tick(1, true);
    // Starts from the other tab, so that the switch to the reference tab can only come from the
    // landmark button.
    window->setCurrentVisualizationTab(1);
    ui->m_pushButtonReferenceLandmark->click();
    // Message indices follow the steps: 0 after the reference button, 1 when that landmark is set,
    // 2 after the floating button, 3 when the floating landmark is set and 4 when both are done.
    ASSERT_TRUE(waitFor([&] { return !modals.messages.empty(); }, 5000));
    EXPECT_EQ(window->getCurrentVisualizationTab(), modules[0]->getVisualizationTab());
    QWidget* axial = feln_test::viewWidget(*modules[0], VisualizationModule::VIEW_AXIAL);
    ASSERT_NE(axial, nullptr);
    // A left click does not end the pick; a right click does.
    feln_test::clickInView(axial, QPoint(axial->width() / 2, axial->height() / 2));
    EXPECT_FALSE(ui->m_checkBoxRefLandmarkStatus->isChecked());
    ::testing::internal::CaptureStdout();
    feln_test::clickInView(axial, QPoint(axial->width() / 2, axial->height() / 2), Qt::RightButton);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(waitFor([&] { return modals.messages.size() >= 2; }, 5000));
    EXPECT_EQ(modals.messages[1], "Landmark Picking: Reference landmark selected successfully.");
    EXPECT_TRUE(ui->m_checkBoxRefLandmarkStatus->isChecked());

    ui->m_pushButtonFloatingLandmark->click();
    ASSERT_TRUE(waitFor([&] { return modals.messages.size() >= 3; }, 5000));
    EXPECT_EQ(window->getCurrentVisualizationTab(), modules[1]->getVisualizationTab());
    // A different view than before, so picking is shown to work in more than one orientation.
    QWidget* coronal = feln_test::viewWidget(*modules[1], VisualizationModule::VIEW_CORONAL);
    ::testing::internal::CaptureStdout();
    feln_test::clickInView(coronal, QPoint(coronal->width() / 2, coronal->height() / 2), Qt::RightButton);
    ::testing::internal::GetCapturedStdout();
    // Two boxes follow the last pick, one for the landmark and one for the finished pair, so the
    // count goes from three to five.
    ASSERT_TRUE(waitFor([&] { return modals.messages.size() >= 5; }, 5000));
    EXPECT_EQ(modals.messages[3], "Landmark Picking: Floating landmark selected successfully.");
    EXPECT_EQ(modals.messages[4], "Landmark Picking: Landmark picking completed successfully.");
    EXPECT_TRUE(ui->m_checkBoxFloatLandmarkStatus->isChecked());

    // Without its reference the pair of landmarks has no meaning, so the floating one goes as well
    // although its tab is still ticked.
    tick(0, false);
    EXPECT_FALSE(ui->m_checkBoxRefLandmarkStatus->isChecked());
    EXPECT_FALSE(ui->m_checkBoxFloatLandmarkStatus->isChecked());
}

// A landmark picked in the reference tab alone cannot be used: Register says
// so before it starts without landmarks.
TEST_F(RegisterWindowGL, ALandmarkOfOneTabOnlyIsReportedWhenRegisterStarts)
{
    ModalDriver modals;
    tick(0, true);
    tick(1, true);
    ui->m_pushButtonReferenceLandmark->click();
    ASSERT_TRUE(waitFor([&] { return !modals.messages.empty(); }, 5000));
    QWidget* axial = feln_test::viewWidget(*modules[0], VisualizationModule::VIEW_AXIAL);
    ASSERT_NE(axial, nullptr);
    ::testing::internal::CaptureStdout();
    feln_test::clickInView(axial, QPoint(axial->width() / 2, axial->height() / 2), Qt::RightButton);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(waitFor([&] { return modals.messages.size() >= 2; }, 5000));
    // Sets the stage: exactly one of the two landmarks exists when Register is pressed. ASSERT is
    // used because the rest depends on it.
    ASSERT_TRUE(ui->m_checkBoxRefLandmarkStatus->isChecked());
    ASSERT_FALSE(ui->m_checkBoxFloatLandmarkStatus->isChecked());
    // The picking left messages of its own, so the test counts from here. Exactly one more may
    // come, which also shows that cancelling adds none.
    const std::size_t before = modals.messages.size();

    modals.cancelProgress = true; // what it says comes before the engine runs
    ::testing::internal::CaptureStdout();
    ui->m_pushButtonRegister->click();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(modals.messages.size(), before + 1);
    EXPECT_EQ(modals.messages.back(), "Alert: Only the reference landmark was picked, so the registration starts "
                                      "without landmarks. To start from landmarks, pick one in each of the two tabs "
                                      "before pressing Register.");
    EXPECT_GT(modals.progressShown, 0) << "the registration started all the same";
    EXPECT_TRUE(pairs.empty());
}

// The panel says which ticked tab is the reference and which the floating
// one before Register and Load, for either order of ticking.
TEST_F(RegisterWindowGL, ThePanelNamesTheReferenceAndTheFloatingTabInTheOrderOfTicking)
{
    // Reads the label anew at each call, so the same expression follows every tick.
    const auto roles = [&] { return ui->m_labelPairRoles->text().toStdString(); };
    EXPECT_EQ(roles(), "Reference: the first tab ticked   Floating: the second tab ticked");
    tick(0, true);
    EXPECT_EQ(roles(), "Reference: tab 1, reference.nii   Floating: the second tab ticked");
    tick(1, true);
    EXPECT_EQ(roles(), "Reference: tab 1, reference.nii   Floating: tab 2, floating.nii");
    // Clearing both ticks brings the neutral text back and gives the loop below a clean start.
    tick(0, false);
    tick(1, false);
    EXPECT_EQ(roles(), "Reference: the first tab ticked   Floating: the second tab ticked");

    // The other way round, whichever tab is current.
    for (unsigned short current : {0, 1})
    {
        SCOPED_TRACE(current);
        window->setCurrentVisualizationTab(current);
        // Lets the tab change take effect before the first tick, so that the ticks meet a settled
        // window.
        QApplication::processEvents();
        tick(1, true);
        EXPECT_EQ(roles(), "Reference: tab 2, floating.nii   Floating: the second tab ticked");
        tick(0, true);
        EXPECT_EQ(roles(), "Reference: tab 2, floating.nii   Floating: tab 1, reference.nii");
        EXPECT_TRUE(ui->m_labelPairRoles->isVisibleTo(panel));
        tick(1, false);
        EXPECT_EQ(roles(), "Reference: tab 1, reference.nii   Floating: the second tab ticked")
            << "the floating tab takes the reference's place";
        // Leaves no tab ticked, so that the next round starts from the same state.
        tick(0, false);
    }
}
