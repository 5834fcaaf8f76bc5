// A registered pair whose truth is known, checked in world millimetres. The
// reference and floating NIfTI volumes have anisotropic voxels of different
// sizes, oblique orientations and different origins; the floating volume was
// "acquired" with the anatomy turned 10 degrees about an oblique axis and
// shifted. The register file holds the exact register between their voxel
// indices, as the registration engine writes it. The cursor and an oblique
// plane are placed in the reference tab; the floating tab's 3D cursor and
// oblique cut, and the pair tab's blended 2D views, must land on the anatomy
// the truth puts there.
#include "../acquisitions/NiftiFixture.h"
#include "tests/register/PairWindowSupport.h"
#include "tests/shell/ModalCloser.h"

#include "modules/visualization/submodules/MPR/ModelMPR.h"
#include "modules/visualization/submodules/captions/VisSubModuleTextRenderer.h"
#include "modules/visualization/submodules/register/ControllerRegisterCreationToolTab.h"
#include "modules/visualization/submodules/register/QToolRegister.h"
#include "modules/visualization/submodules/register/Ui_QToolRegister.h"
#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "renderer/text/TextRenderer2DView.h"
#include "renderer/text/felnTextRenderer.h"
#include "modules/visualization/submodules/MPR/submodule/VisSubModuleMPR.h"
#include "modules/visualization/submodules/cursor/CursorRenderer2D.h"
#include "modules/visualization/submodules/cursor/CursorRenderer3D.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/cursor/submodule/VisSubModuleCursor.h"
#include "modules/visualization/submodules/registered_pairs/blending/ControllerVolumeBlendingTool.h"
#include "modules/visualization/submodules/registered_pairs/blending/VisSubModuleRegisterVolumeRenderer.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"

#include <QApplication>
#include <QCheckBox>
#include <QTabBar>
#include <QGroupBox>
#include <QImage>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using dmat4 = glm::dmat4;
using dvec3 = glm::dvec3;
using dvec4 = glm::dvec4;

/// One volume of the pair: its grid, the NIfTI sform (file voxel index ->
/// world, RAS mm) and the matrix from the program's voxel index to world. The
/// NIfTI loader stores the voxels in LPS order, x and y reversed: the
/// program's voxel (i, j, k) is the file's (nx - 1 - i, ny - 1 - j, k), and
/// registers relate the program's voxel indices.
struct Grid
{
    int n[3];
    double spacing[3];
    dmat4 fileIndexToWorld;
    dmat4 indexToWorld;

    dvec3 world(const dvec3& index) const { return dvec3(indexToWorld * dvec4(index, 1.0)); }
    dvec3 index(const dvec3& world) const { return dvec3(glm::inverse(indexToWorld) * dvec4(world, 1.0)); }
    /// Texture coordinates count from the faces: the centre of voxel i at (i + 1/2) / n.
    dvec3 texture(const dvec3& index) const
    {
        return dvec3((index.x + 0.5) / n[0], (index.y + 0.5) / n[1], (index.z + 0.5) / n[2]);
    }
    dvec3 indexOfTexture(const dvec3& t) const
    {
        return dvec3(t.x * n[0] - 0.5, t.y * n[1] - 0.5, t.z * n[2] - 0.5);
    }
    /// The volume's half extents in units of its largest extent (the view
    /// coordinates span -e .. e along each axis).
    dvec3 extents() const
    {
        const double largest = std::max({n[0] * spacing[0], n[1] * spacing[1], n[2] * spacing[2]});
        return dvec3(n[0] * spacing[0], n[1] * spacing[1], n[2] * spacing[2]) / largest;
    }
    dvec3 textureOfView(const dvec3& v) const { return (v / extents() + 1.0) / 2.0; }
    dvec3 viewOfTexture(const dvec3& t) const { return (2.0 * t - 1.0) * extents(); }
};

dmat4 rotation(double degrees, dvec3 axis)
{
    return glm::rotate(dmat4(1.0), glm::radians(degrees), glm::normalize(axis));
}

Grid orientedGrid(int nx, int ny, int nz, dvec3 spacing, const dmat4& turn, dvec3 origin)
{
    Grid g{{nx, ny, nz}, {spacing.x, spacing.y, spacing.z}, dmat4(1.0), dmat4(1.0)};
    g.fileIndexToWorld = glm::translate(dmat4(1.0), origin) * turn * glm::scale(dmat4(1.0), spacing);
    const dmat4 programToFile =
        glm::translate(dmat4(1.0), dvec3(nx - 1, ny - 1, 0)) * glm::scale(dmat4(1.0), dvec3(-1, -1, 1));
    g.indexToWorld = g.fileIndexToWorld * programToFile;
    return g;
}

// The reference: 30 x 26 x 14 voxels of 2 x 1.6 x 3 mm, turned 20 degrees
// about (1, 1, 0). The floating: 40 x 34 x 22 voxels of 1.2 x 1.5 x 1.8 mm,
// turned -15 degrees about (0, 1, 1), another origin.
const Grid REFERENCE =
    orientedGrid(30, 26, 14, dvec3(2.0, 1.6, 3.0), rotation(20.0, dvec3(1, 1, 0)), dvec3(-25.0, 10.0, 40.0));
const Grid FLOATING =
    orientedGrid(40, 34, 22, dvec3(1.2, 1.5, 1.8), rotation(-15.0, dvec3(0, 1, 1)), dvec3(-12.0, -14.0, 30.0));

/// The truth: the anatomy at world point x of the reference acquisition
/// stands at MOTION x in the floating one (10 degrees about (1, 2, 2), shifted).
const dmat4 MOTION = glm::translate(dmat4(1.0), dvec3(4.0, -3.0, 6.0)) * rotation(10.0, dvec3(1, 2, 2));

/// The anatomy's centre (reference world) and the ramp's direction.
dvec3 anatomyCentre()
{
    return REFERENCE.world(dvec3(14.5, 12.5, 6.5));
}
const dvec3 RAMP = glm::normalize(dvec3(0.6, -0.5, 0.62));
constexpr double RAMP_UNITS_PER_MM = 100.0;
constexpr int LOWEST = 0, HIGHEST = 4000;

/// The intensity of the anatomy at reference world point x: a linear ramp
/// (so that a sampled value tells the position along the ramp), level within
/// 19 mm of the centre.
double anatomy(const dvec3& x)
{
    return std::clamp(2000.0 + RAMP_UNITS_PER_MM * glm::dot(RAMP, x - anatomyCentre()), 100.0, 3900.0);
}

/// Writes one volume of the pair; `toReferenceWorld` takes a world point of
/// this acquisition to the reference acquisition's world. Its first and last
/// voxels hold the lowest and highest value, so both volumes share a range.
std::string writeGridVolume(const fs::path& path, const Grid& grid, const dmat4& toReferenceWorld)
{
    feln_test::NiftiHeaderFields fields;
    for (int a = 0; a < 3; ++a)
    {
        fields.dim[a + 1] = static_cast<std::int16_t>(grid.n[a]);
        fields.pixdim[a + 1] = static_cast<float>(grid.spacing[a]);
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            fields.srow[r][c] = static_cast<float>(grid.fileIndexToWorld[c][r]);
    std::vector<std::int16_t> voxels;
    voxels.reserve(static_cast<std::size_t>(grid.n[0]) * grid.n[1] * grid.n[2]);
    for (int k = 0; k < grid.n[2]; ++k)
        for (int j = 0; j < grid.n[1]; ++j)
            for (int i = 0; i < grid.n[0]; ++i)
            {
                const dvec3 world = dvec3(grid.fileIndexToWorld * dvec4(i, j, k, 1.0));
                const dvec3 x = dvec3(toReferenceWorld * dvec4(world, 1.0));
                voxels.push_back(static_cast<std::int16_t>(std::lround(anatomy(x))));
            }
    voxels.front() = LOWEST;
    voxels.back() = HIGHEST;
    feln_test::writeNifti(path.string(), fields, voxels);
    return path.string();
}

/// The register between the voxel indices: floating index -> reference index.
dmat4 truthRegister()
{
    return glm::inverse(REFERENCE.indexToWorld) * glm::inverse(MOTION) * FLOATING.indexToWorld;
}

RegisterMatrices registerMatrices()
{
    const dmat4 r = truthRegister();
    const dmat4 inverse = glm::inverse(r);
    RegisterMatrices m;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
        {
            m.matrix[4 * row + c] = static_cast<float>(r[c][row]);
            m.inverse[4 * row + c] = static_cast<float>(inverse[c][row]);
        }
    return m;
}

template <class Sub>
Sub* sub(VisualizationModule& module, const char* name)
{
    return dynamic_cast<Sub*>(module.getVisSubModule(name));
}

class PairGeometryGL : public feln_test::StructuralPairWindowGlTest
{
protected:
    void SetUp() override
    {
        feln_test::StructuralPairWindowGlTest::SetUp();
        ASSERT_TRUE(RegisteredPairFactory::structural());
        const std::string reference = writeGridVolume(folder / "reference.nii", REFERENCE, dmat4(1.0));
        const std::string floating = writeGridVolume(folder / "floating.nii", FLOATING, glm::inverse(MOTION));
        ASSERT_NO_FATAL_FAILURE(openPair(reference, floating, registerMatrices()));
    }

    VisualizationModule& referenceTab() { return *modules[0]; }
    VisualizationModule& floatingTab() { return *modules[1]; }
};

/// How far (mm) the floating world point `seen` is from where the truth puts
/// the reference world point `referenceWorld`.
double missedBy(const dvec3& seen, const dvec3& referenceWorld)
{
    return glm::length(seen - dvec3(MOTION * dvec4(referenceWorld, 1.0)));
}
} // namespace

TEST_F(PairGeometryGL, TheFloatingTabsThreeDCursorStandsOnTheAnatomyTheReferenceCursorMarks)
{
    auto* referenceCursor = sub<VisSubModuleCursorBase>(referenceTab(), "VisSubModuleCursor");
    auto* floatingCursor = sub<VisSubModuleCursorBase>(floatingTab(), "VisSubModuleCursor");
    auto* floatingVolume = sub<VisSubModuleBaseVolumeRenderer>(floatingTab(), "VisSubModuleBaseVolumeRenderer");
    ASSERT_TRUE(referenceCursor && floatingCursor && floatingVolume);
    ModelCursor* cursor = referenceCursor->getModelCursor();
    ASSERT_NE(cursor, nullptr);
    ASSERT_TRUE(feln_test::waitFor([&] { return floatingCursor->getCursorRenderer3D() != nullptr; }, 10000));
    const CursorRenderer3D& drawn = *floatingCursor->getCursorRenderer3D();
    const Model3DRendering& volume = *floatingVolume->getModel3DRendering();

    // Reference texture points spread over the volume, as cursor positions in
    // the reference's view coordinates.
    for (const dvec3 t : {dvec3(0.5, 0.5, 0.5), dvec3(0.2, 0.7, 0.35), dvec3(0.8, 0.25, 0.7)})
    {
        SCOPED_TRACE(::testing::Message() << t.x << " " << t.y << " " << t.z);
        const glm::vec3 position(REFERENCE.viewOfTexture(t));
        cursor->setCursorPosition3D(position);
        cursor->notifyAll(ModelCursorEvent::POSITION, cursor, ModelCursorEvent::POSITION);
        ASSERT_EQ(floatingCursor->getModelCursor()->getCursorPosition3D(), position);
        ASSERT_EQ(drawn.getCursorPosition3D(), position);
        // The floating volume's point drawn where the cursor is drawn (the same
        // pixel and depth): its view coordinates, texture, index and world.
        const glm::mat4 cursorClip = drawn.getProjectionMatrix() * drawn.getModelViewMatrix();
        const glm::mat4 volumeClip = volume.getProjectionMatrix() * volume.getModelViewMatrix();
        const glm::vec4 under = glm::inverse(volumeClip) * (cursorClip * glm::vec4(position, 1.0f));
        const dvec3 floatingView = dvec3(glm::vec3(under) / under.w);
        const dvec3 seen = FLOATING.world(FLOATING.indexOfTexture(FLOATING.textureOfView(floatingView)));
        const dvec3 marked = REFERENCE.world(REFERENCE.indexOfTexture(t));
        EXPECT_LT(missedBy(seen, marked), 0.5) << "mm";
    }
}

namespace
{
/// The world point (of `grid`'s acquisition) of the volume a tab draws under
/// its 2D cursor in `view`: the cursor and the drawn plane's corners taken to
/// clip space as the views draw them, the cursor's place on the plane, the
/// texture coordinate the plane samples there.
dvec3 anatomyUnder2DCursor(VisualizationModule& tab, const Grid& grid, int view)
{
    auto* cursor = sub<VisSubModuleCursorBase>(tab, "VisSubModuleCursor");
    auto* volume = sub<VisSubModuleBaseVolumeRenderer>(tab, "VisSubModuleBaseVolumeRenderer");
    const CursorRenderer2D* drawn = cursor->getCursorRenderer2D(view - VisualizationModule::VIEW_AXIAL);
    if (drawn == nullptr || volume == nullptr)
        return dvec3(std::nan(""));
    const Model2DRendering::SliceData& plane = feln_test::planeOf(*volume->getModel2DRendering(), view);
    glm::vec3 p[4], t[4];
    plane.getPlanePos(p[0], p[1], p[2], p[3]);
    plane.getPlaneTexCoord(t[0], t[1], t[2], t[3]);
    auto clip = [](const glm::mat4& m, const glm::vec3& v) {
        const glm::dvec4 c(m * glm::vec4(v, 1.0f));
        return glm::dvec2(c.x / c.w, c.y / c.w);
    };
    const glm::mat4 planeClip = plane.getProjectionMatrix() * plane.getModelViewMatrix();
    const glm::dvec2 c = clip(drawn->getProjectionMatrix() * drawn->getModelViewMatrix(), drawn->getPosition());
    const glm::dvec2 c0 = clip(planeClip, p[0]), u = clip(planeClip, p[1]) - c0, v = clip(planeClip, p[3]) - c0;
    const glm::dvec2 ab = glm::inverse(glm::dmat2(u, v)) * (c - c0);
    const dvec3 texture = dvec3(t[0]) + ab.x * dvec3(t[1] - t[0]) + ab.y * dvec3(t[3] - t[0]);
    return grid.world(grid.indexOfTexture(texture));
}
} // namespace

// The cursor hidden (by the oblique plane, then by the cursor's switch) while
// the slices move, then shown again: the floating tab's cursor must stand on
// the anatomy the reference tab's cursor now marks, in its 3D view and in its
// three 2D views.
TEST_F(PairGeometryGL, TheFloatingTabsCursorShownAgainMarksTheAnatomyOfTheReferenceCursor)
{
    auto* referenceCursor = sub<VisSubModuleCursorBase>(referenceTab(), "VisSubModuleCursor");
    auto* floatingCursor = sub<VisSubModuleCursorBase>(floatingTab(), "VisSubModuleCursor");
    auto* floatingVolume = sub<VisSubModuleBaseVolumeRenderer>(floatingTab(), "VisSubModuleBaseVolumeRenderer");
    auto* referenceSlicing = sub<VisSubModule2D3DSlicingBase>(referenceTab(), "VisSubModule2D3DSlicing");
    ASSERT_TRUE(referenceCursor && floatingCursor && floatingVolume && referenceSlicing);
    ASSERT_TRUE(feln_test::waitFor([&] { return floatingCursor->getCursorRenderer3D() != nullptr; }, 10000));
    ModelCursor* cursor = referenceCursor->getModelCursor();
    ModelCursor* floating = floatingCursor->getModelCursor();
    Model2DSlice* slices = referenceSlicing->getModel2DSlice();
    ASSERT_TRUE(cursor && floating && slices);
    auto* multiplanar = window->findChild<QGroupBox*>("m_groupBoxMultiplanar");
    ASSERT_NE(multiplanar, nullptr);
    auto* tabs = window->findChild<QCheckedTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(feln_test::tabOf(*window, modules[0]));
    QApplication::processEvents();

    // On an anatomy first.
    cursor->setCursorPosition3D(glm::vec3(REFERENCE.viewOfTexture(dvec3(0.4, 0.55, 0.45))));
    cursor->notifyAll(ModelCursorEvent::POSITION, cursor, ModelCursorEvent::POSITION);
    ASSERT_EQ(floating->getCursorPosition3D(), cursor->getCursorPosition3D());

    // Hidden by the oblique plane of the reference tab's panel, or by the
    // cursor's own switch (as landmark picking and other features use it).
    auto switchCursor = [&](bool on) { cursor->notifyAll(ModelCursorEvent::STATE, cursor, cursor->setActivated(on)); };
    struct Hiding
    {
        const char* name;
        std::function<void(bool)> show;
        std::uint16_t axial, coronal, sagittal;
    };
    const Hiding hidings[] = {{"the oblique plane", [&](bool on) { multiplanar->setChecked(!on); }, 10, 7, 22},
                              {"the cursor's switch", switchCursor, 4, 18, 9}};
    for (const Hiding& h : hidings)
    {
        SCOPED_TRACE(h.name);
        h.show(false);
        QApplication::processEvents();
        ASSERT_FALSE(cursor->isActivated());
        ASSERT_FALSE(floating->isActivated());
        const glm::vec3 before = floating->getCursorPosition3D();
        // The slices move while it is hidden, as a slice tool moves them.
        slices->setAxialSlice(h.axial);
        slices->setCoronalSlice(h.coronal);
        slices->setSagittalSlice(h.sagittal);
        slices->notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
        QApplication::processEvents();
        h.show(true);
        QApplication::processEvents();
        ASSERT_TRUE(cursor->isActivated());
        ASSERT_TRUE(floating->isActivated());
        const glm::vec3 position = cursor->getCursorPosition3D();
        ASSERT_GT(glm::length(position - before), 0.1f) << "the slices moved the reference cursor";

        // 3D: the floating volume's point drawn where the floating cursor is drawn.
        const CursorRenderer3D& drawn = *floatingCursor->getCursorRenderer3D();
        const Model3DRendering& volume = *floatingVolume->getModel3DRendering();
        const glm::mat4 cursorClip = drawn.getProjectionMatrix() * drawn.getModelViewMatrix();
        const glm::mat4 volumeClip = volume.getProjectionMatrix() * volume.getModelViewMatrix();
        const glm::vec4 under = glm::inverse(volumeClip) * (cursorClip * glm::vec4(drawn.getCursorPosition3D(), 1.0f));
        const dvec3 seen = FLOATING.world(FLOATING.indexOfTexture(FLOATING.textureOfView(dvec3(glm::vec3(under) / under.w))));
        const dvec3 marked = REFERENCE.world(REFERENCE.indexOfTexture(REFERENCE.textureOfView(dvec3(position))));
        EXPECT_LT(missedBy(seen, marked), 0.5) << "mm, the 3D cursor";

        // 2D: the anatomy under each floating 2D cursor is the anatomy under
        // the reference tab's cursor in the same view.
        for (const feln_test::ViewAxis& view : feln_test::VIEW_AXES)
        {
            const dvec3 referenceSeen = anatomyUnder2DCursor(referenceTab(), REFERENCE, view.view);
            const dvec3 floatingSeen = anatomyUnder2DCursor(floatingTab(), FLOATING, view.view);
            EXPECT_LT(missedBy(floatingSeen, referenceSeen), 0.5) << "mm, the " << view.name << " cursor";
        }
    }
    EXPECT_FALSE(CoordinationChain::running());
}

// Both tabs of the pair ticked again and a floating landmark picked in the
// floating tab, whose views show its volume on the reference's planes: the
// landmark is the point of the floating volume the user right-clicked, and a
// click beside the volume picks nothing and says so.
TEST_F(PairGeometryGL, AFloatingLandmarkPickedInAPairedTabIsThePointClickedInItsOwnVolume)
{
    ModalCloser modals;
    auto* tabs = window->findChild<QCheckedTabWidget*>();
    auto* panel = dynamic_cast<QToolRegister*>(window->getTool("ToolRegisterCreation", "Exploration"));
    auto* floatingCursor = sub<VisSubModuleCursorBase>(floatingTab(), "VisSubModuleCursor");
    auto* referenceSlicing = sub<VisSubModule2D3DSlicingBase>(referenceTab(), "VisSubModule2D3DSlicing");
    ASSERT_TRUE(tabs && panel && floatingCursor && referenceSlicing);
    const int referenceIndex = feln_test::tabOf(*window, modules[0]);
    const int floatingIndex = feln_test::tabOf(*window, modules[1]);
    tabs->setCurrentIndex(referenceIndex);
    QApplication::processEvents();
    for (const int index : {referenceIndex, floatingIndex})
    {
        auto* box = qobject_cast<QCheckBox*>(tabs->tabBar()->tabButton(index, QTabBar::LeftSide));
        ASSERT_NE(box, nullptr);
        box->click();
    }
    panel->form()->m_pushButtonFloatingLandmark->click();
    ASSERT_TRUE(feln_test::waitFor([&] { return !modals.seen.isEmpty(); }, 5000));
    ASSERT_EQ(window->getCurrentVisualizationTab(), modules[1]->getVisualizationTab());
    ASSERT_TRUE(feln_test::waitForTwoDViews(floatingTab(), 120, 10000));
    feln_test::frameOf(floatingTab(), VisualizationModule::VIEW_AXIAL);

    // The floating axial view draws the reference's axial plane: the centre
    // of the reference's axial slice, at these reference texture coordinates,
    // is drawn where the floating tab's cursor pass draws that point.
    Model2DSlice* slices = referenceSlicing->getModel2DSlice();
    const int axial = slices->getAxialSlice(Model2DSlice::VIEW_ORDER);
    const CursorRenderer2D* pass = floatingCursor->getCursorRenderer2D(0);
    QWidget* view = feln_test::viewWidget(floatingTab(), VisualizationModule::VIEW_AXIAL);
    ASSERT_TRUE(pass && view);
    auto pixelOf = [&](glm::vec3 drawn) {
        const glm::vec4 c = pass->getProjectionMatrix() * pass->getModelViewMatrix() * glm::vec4(drawn, 1.0f);
        const int* vp = pass->getViewport();
        const double x = vp[0] + (c.x / c.w + 1.0) / 2.0 * vp[2];
        const double y = vp[1] + (c.y / c.w + 1.0) / 2.0 * vp[3];
        const qreal ratio = view->devicePixelRatioF();
        return QPoint(static_cast<int>(std::lround(x / ratio)),
                      static_cast<int>(std::lround((view->height() * ratio - y) / ratio)));
    };
    // Radiological axial view: the point (x, y, z) of the view coordinates is drawn at (x, -y).
    auto drawnAxial = [](const dvec3& v) { return glm::vec3(static_cast<float>(v.x), static_cast<float>(-v.y), 0.0f); };
    const dvec3 t(0.38, 0.62, (axial - 0.5) / REFERENCE.n[2]);
    const QPoint on = pixelOf(drawnAxial(REFERENCE.viewOfTexture(t)));
    feln_test::clickInView(view, on, Qt::RightButton);
    ASSERT_TRUE(feln_test::waitFor([&] { return modals.seen.size() >= 2; }, 5000));
    EXPECT_EQ(modals.seen[1].toStdString(), "Landmark Picking|Floating landmark selected successfully.");
    EXPECT_TRUE(panel->form()->m_checkBoxFloatLandmarkStatus->isChecked());

    // The landmark (millimetres from the floating volume's first faces) as a
    // floating world point, against the truth at the reference point clicked.
    auto* controller = dynamic_cast<ControllerRegisterCreationToolTab*>(panel->getController());
    ASSERT_NE(controller, nullptr);
    const glm::vec3 landmark = controller->getLandmarkHandler()->getFloatingLandmark();
    const dvec3 index(landmark.x / FLOATING.spacing[0] - 0.5, landmark.y / FLOATING.spacing[1] - 0.5,
                      landmark.z / FLOATING.spacing[2] - 0.5);
    // A pixel is about 0.25 mm; the clicked point lies within half a pixel of the one aimed at.
    const double missed = missedBy(FLOATING.world(index), REFERENCE.world(REFERENCE.indexOfTexture(t)));
    EXPECT_LT(missed, 0.5) << "mm";
    std::cout << "floating landmark picked in the paired tab: " << missed << " mm from the anatomy clicked" << std::endl;

    // Picked again, beside the volume (below the plane's lower edge): nothing
    // is picked, the user is told, the landmark stays.
    panel->form()->m_pushButtonFloatingLandmark->click();
    ASSERT_TRUE(feln_test::waitFor([&] { return modals.seen.size() >= 3; }, 5000));
    const QPoint beside = pixelOf(drawnAxial(dvec3(0.0, REFERENCE.extents().y + 0.12, 0.0)));
    ASSERT_TRUE(view->rect().contains(beside));
    feln_test::clickInView(view, beside, Qt::RightButton);
    ASSERT_TRUE(feln_test::waitFor([&] { return modals.seen.size() >= 4; }, 5000));
    EXPECT_EQ(modals.seen[3].toStdString(),
              "Landmark Picking|No floating landmark was picked: the view shows no voxel of the floating volume "
              "where the button was released. Release the right mouse button over the volume to pick one.");
    EXPECT_TRUE(controller->getLandmarkHandler()->isPickingFloating());
    EXPECT_EQ(controller->getLandmarkHandler()->getFloatingLandmark(), landmark);
    controller->getLandmarkHandler()->cancelPicking();
}

TEST_F(PairGeometryGL, TheFloatingTabsObliqueCutGoesThroughTheAnatomyOfTheReferencesCut)
{
    auto* referenceMPR = sub<VisSubModuleMPRBase>(referenceTab(), "VisSubModuleMPR");
    auto* floatingMPR = sub<VisSubModuleMPRBase>(floatingTab(), "VisSubModuleMPR");
    ASSERT_TRUE(referenceMPR && floatingMPR);
    ModelMPR* plane = referenceMPR->getModelMPR();
    ModelMPR* floating = floatingMPR->getModelMPR();
    ASSERT_TRUE(plane && floating);
    // An oblique plane through a point off the centre, as the model keeps it
    // (the point's x reversed in the view).
    const glm::vec3 point(-0.12f, 0.08f, -0.05f), normal = glm::normalize(glm::vec3(0.3f, -0.55f, 0.78f));
    plane->setPMean2D(point);
    plane->setDirection2D(normal);
    plane->setPMean3D(glm::vec4(point, 1.0f));
    plane->setDirection3D(glm::vec4(normal, 1.0f));
    plane->notify(ModelMPREvent::PLANE_CHANGED, nullptr);

    // Each cut as its 3D view applies it: a plane in texture coordinates.
    const glm::dvec4 referenceCut(plane->getClippingPlane());
    const glm::dvec4 floatingCut(floating->getClippingPlane());
    const dvec3 n(referenceCut);
    // The floating cut's distance in mm: texture t = B x + b of world x.
    const glm::dmat3 textureOfWorld =
        glm::dmat3(glm::scale(dmat4(1.0), dvec3(1.0 / FLOATING.n[0], 1.0 / FLOATING.n[1], 1.0 / FLOATING.n[2])) *
                   glm::inverse(FLOATING.indexToWorld));
    const double perMm = glm::length(glm::transpose(textureOfWorld) * dvec3(floatingCut));
    ASSERT_GT(perMm, 0.0);
    // Points of the reference's cut all over the reference volume.
    const dvec3 u = glm::normalize(glm::cross(n, dvec3(0, 0, 1)));
    const dvec3 v = glm::normalize(glm::cross(n, u));
    const dvec3 onCut = -referenceCut.w * n / glm::dot(n, n);
    int checked = 0;
    for (double a = -0.6; a <= 0.6; a += 0.1)
        for (double b = -0.6; b <= 0.6; b += 0.1)
        {
            const dvec3 t = onCut + a * u + b * v;
            if (glm::any(glm::lessThan(t, dvec3(0.0))) || glm::any(glm::greaterThan(t, dvec3(1.0))))
                continue;
            ASSERT_NEAR(glm::dot(referenceCut, dvec4(t, 1.0)), 0.0, 1e-6);
            const dvec3 there = dvec3(MOTION * dvec4(REFERENCE.world(REFERENCE.indexOfTexture(t)), 1.0));
            const dvec3 tf = FLOATING.texture(FLOATING.index(there));
            EXPECT_LT(std::abs(glm::dot(floatingCut, dvec4(tf, 1.0))) / perMm, 0.5)
                << "mm, at reference texture " << t.x << " " << t.y << " " << t.z;
            ++checked;
        }
    EXPECT_GT(checked, 40);
}

namespace
{
/// The grey of a pixel, or -1 when it is coloured (the cursor, plane traces).
int greyOf(QRgb c)
{
    return std::abs(qRed(c) - qGreen(c)) <= 2 && std::abs(qGreen(c) - qBlue(c)) <= 2 ? qGreen(c) : -1;
}

/// True when the greys within `radius` pixels (a square) all lie on the ramp,
/// away from its level ends and from the volume's faces, whose half voxel
/// blends with the texture's zero border.
bool onTheRamp(const QImage& frame, int x, int y, int radius)
{
    if (x < radius || y < radius || x + radius >= frame.width() || y + radius >= frame.height())
        return false;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
        {
            const int g = greyOf(frame.pixel(x + dx, y + dy));
            if (g < 20 || g > 235)
                return false;
        }
    return true;
}
} // namespace

TEST_F(PairGeometryGL, TheBlendedTwoDViewsShowTheFloatingAnatomyWhereTheReferenceShowsIt)
{
    // Both volumes hold the same ramp of the anatomy between the same lowest
    // and highest values, so their default grey ramps are alike: where the
    // floating volume is sampled on the anatomy the reference shows, the two
    // greys are equal; a grey difference is a distance along the ramp.
    auto* volume = sub<VisSubModuleRegisterVolumeRendererBase>(*pair, "VisSubModuleBaseVolumeRenderer");
    ASSERT_NE(volume, nullptr);
    ControllerVolumeBlendingTool* blending = volume->getControllerVolumeBlendingTool();
    ASSERT_NE(blending, nullptr);
    auto* slicing = sub<VisSubModule2D3DSlicingBase>(referenceTab(), "VisSubModule2D3DSlicing");
    ASSERT_NE(slicing, nullptr);
    auto* tabs = window->findChild<QCheckedTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(feln_test::tabOf(*window, pair));
    ASSERT_TRUE(feln_test::waitForTwoDViews(*pair, 120, 10000));
    const double mmPerGrey = (HIGHEST - LOWEST) / 255.0 / RAMP_UNITS_PER_MM;
    // Both tabs show their volume through the default grey ramp over the same
    // range of stored values, the ramp the grey-to-millimetre factor assumes.
    for (VisualizationModule* tab : {&referenceTab(), &floatingTab()})
    {
        ModelVolume* model = sub<VisSubModuleBaseVolumeRenderer>(*tab, "VisSubModuleBaseVolumeRenderer")->getModelVolume();
        ASSERT_NE(model, nullptr);
        int low = -1, high = -1;
        model->getEstimateDefaultRanges(low, high);
        EXPECT_EQ(low, LOWEST);
        EXPECT_EQ(high, HIGHEST);
        EXPECT_FALSE(model->isEqualized());
        std::vector<float> red, green, blue, alpha;
        model->getTransferFunctionPoints(red, green, blue, alpha);
        EXPECT_EQ(green, (std::vector<float>{0, 1, 1, 0}));
    }

    Model2DSlice* slices = slicing->getModel2DSlice();
    for (const std::uint16_t axial : {5, 8})
    {
        slices->notify(slices->setAxialSlice(axial), nullptr);
        slices->notify(slices->setCoronalSlice(11), nullptr);
        slices->notify(slices->setSagittalSlice(17), nullptr);
        for (int view = VisualizationModule::VIEW_AXIAL; view <= VisualizationModule::VIEW_SAGITTAL; ++view)
        {
            SCOPED_TRACE(::testing::Message() << "axial slice " << axial << ", view " << view);
            blending->setBlendingFactor(100);
            const QImage reference = feln_test::frameOf(*pair, view);
            blending->setBlendingFactor(0);
            const QImage floating = feln_test::frameOf(*pair, view);
            ASSERT_FALSE(reference.isNull());
            ASSERT_EQ(reference.size(), floating.size());
            int checked = 0, off = 0;
            double worst = 0.0, sum = 0.0;
            for (int y = 0; y < reference.height(); ++y)
                for (int x = 0; x < reference.width(); ++x)
                {
                    // Six pixels are about two millimetres, more than a floating voxel.
                    if (!onTheRamp(reference, x, y, 6) || !onTheRamp(floating, x, y, 6))
                        continue;
                    const double mm =
                        (greyOf(floating.pixel(x, y)) - greyOf(reference.pixel(x, y))) * mmPerGrey;
                    ++checked;
                    sum += mm;
                    worst = std::max(worst, std::abs(mm));
                    off += std::abs(mm) >= 0.5 ? 1 : 0;
                }
            EXPECT_GT(checked, 2000);
            EXPECT_EQ(off, 0) << "pixels 0.5 mm or more off along the ramp; the worst " << worst << " mm";
            EXPECT_LT(std::abs(sum / std::max(checked, 1)), 0.2) << "mm on average";
        }
    }
}

// The floating tab's views draw the reference's planes carried into the
// floating volume; their captions name the floating slice each one shows,
// numbered as the floating tab numbers its own slices, with the letters of
// the order it is drawn in. The truth: the centre of the reference's slice
// taken through world millimetres into the floating grid, where the anatomy
// the reference shows there was acquired.
TEST_F(PairGeometryGL, TheFloatingTabsCaptionsNameTheFloatingSliceItsViewsDraw)
{
    auto* captions = sub<VisSubModuleTextRendererBase>(floatingTab(), "VisSubModuleTextRenderer");
    auto* referenceSlicing = sub<VisSubModule2D3DSlicingBase>(referenceTab(), "VisSubModule2D3DSlicing");
    auto* floatingSlicing = sub<VisSubModule2D3DSlicingBase>(floatingTab(), "VisSubModule2D3DSlicing");
    auto* floatingVolume = sub<VisSubModuleBaseVolumeRenderer>(floatingTab(), "VisSubModuleBaseVolumeRenderer");
    ASSERT_TRUE(captions && referenceSlicing && floatingSlicing && floatingVolume);
    Model2DSlice* slices = referenceSlicing->getModel2DSlice();
    Model2DSlice* own = floatingSlicing->getModel2DSlice();
    Model2DRendering* drawn = floatingVolume->getModel2DRendering();
    ASSERT_TRUE(slices && own && drawn);
    const std::uint16_t ownSlices[3] = {own->getAxialSlice(Model2DSlice::VIEW_ORDER),
                                        own->getCoronalSlice(Model2DSlice::VIEW_ORDER),
                                        own->getSagittalSlice(Model2DSlice::VIEW_ORDER)};

    struct Case
    {
        bool radiological;
        int axial, coronal, sagittal; // the reference's slices
    };
    const Case cases[] = {{true, 5, 11, 17}, {true, 9, 4, 25}, {false, 3, 19, 8}, {false, 12, 8, 22}};
    int differing = 0;
    for (const Case& c : cases)
    {
        slices->notify(c.radiological ? slices->setRadiological() : slices->setNeurological(), nullptr);
        slices->notify(slices->setAxialSlice(static_cast<std::uint16_t>(c.axial)), nullptr);
        slices->notify(slices->setCoronalSlice(static_cast<std::uint16_t>(c.coronal)), nullptr);
        slices->notify(slices->setSagittalSlice(static_cast<std::uint16_t>(c.sagittal)), nullptr);
        QApplication::processEvents();
        const int shownSlices[3] = {c.axial, c.coronal, c.sagittal};
        for (int v = 0; v < 3; ++v)
        {
            const feln_test::ViewAxis& view = feln_test::VIEW_AXES[v];
            SCOPED_TRACE(::testing::Message() << view.name << " slice " << shownSlices[v]
                                              << (c.radiological ? ", radiological" : ", neurological"));
            // The reference slice's centre, in reference voxel indices.
            dvec3 centre((REFERENCE.n[0] - 1) / 2.0, (REFERENCE.n[1] - 1) / 2.0, (REFERENCE.n[2] - 1) / 2.0);
            centre[view.axis] = view.indexOfSlice(REFERENCE.n[view.axis], shownSlices[v], c.radiological);
            const dvec3 there = FLOATING.index(dvec3(MOTION * dvec4(REFERENCE.world(centre), 1.0)));
            const double index = there[view.axis];
            ASSERT_GT(std::abs(index - std::floor(index) - 0.5), 0.05)
                << "the case's centre lies near a floating voxel's face: " << index;
            const int expected = view.sliceOfIndex(FLOATING.n[view.axis], index, c.radiological);

            // The floating view draws that point: its plane's centre, in
            // floating voxel indices.
            glm::vec3 t[4];
            feln_test::planeOf(*drawn, view.view).getPlaneTexCoord(t[0], t[1], t[2], t[3]);
            const dvec3 drawnCentre = FLOATING.indexOfTexture(dvec3((t[0] + t[1] + t[2] + t[3]) / 4.0f));
            EXPECT_LT(glm::length(drawnCentre - there), 0.05) << "voxels";

            TextRenderer2DView* caption = feln_test::captionOf(*captions, view.view);
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(static_cast<int>(caption->getCurrentSlice()), expected);
            EXPECT_EQ(static_cast<int>(caption->getMaxSlice()), FLOATING.n[view.axis]);
            std::string left, right;
            TextRenderer2DView::orientationLetters(
                view.captionAxis, c.radiological ? TextRenderer2DView::RADIOLOGICAL : TextRenderer2DView::NEUROLOGICAL,
                left, right);
            const feln_test::CaptionText shown = feln_test::captionText(*caption);
            EXPECT_EQ(shown.counter, TextRenderer2DView::sliceCounterText(view.captionAxis, static_cast<unsigned>(expected),
                                                                          static_cast<unsigned>(FLOATING.n[view.axis])));
            EXPECT_EQ(shown.left, left);
            EXPECT_EQ(shown.right, right);
            differing += expected != ownSlices[v] ? 1 : 0;
        }
        // The floating tab's own slices are left alone, and nothing runs on.
        EXPECT_EQ(own->getAxialSlice(Model2DSlice::VIEW_ORDER), ownSlices[0]);
        EXPECT_EQ(own->getCoronalSlice(Model2DSlice::VIEW_ORDER), ownSlices[1]);
        EXPECT_EQ(own->getSagittalSlice(Model2DSlice::VIEW_ORDER), ownSlices[2]);
        EXPECT_FALSE(CoordinationChain::running());
    }
    EXPECT_GT(differing, 8) << "the cases show other slices than the floating tab's own";

    // Once the pair is closed, the floating tab draws and names its own slices again.
    auto* tabs = window->findChild<QCheckedTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    const int index = feln_test::tabOf(*window, pair);
    ASSERT_GE(index, 0);
    pair.reset();
    window->visualuzationTabClosed(static_cast<unsigned short>(index));
    QApplication::processEvents();
    for (const feln_test::ViewAxis& view : feln_test::VIEW_AXES)
    {
        SCOPED_TRACE(view.name);
        glm::vec3 t[4], expected[4];
        feln_test::planeOf(*drawn, view.view).getPlaneTexCoord(t[0], t[1], t[2], t[3]);
        if (view.view == VisualizationModule::VIEW_AXIAL)
            own->getAxialTexCoord(expected[0], expected[1], expected[2], expected[3]);
        else if (view.view == VisualizationModule::VIEW_CORONAL)
            own->getCoronalTexCoord(expected[0], expected[1], expected[2], expected[3]);
        else
            own->getSagittalTexCoord(expected[0], expected[1], expected[2], expected[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_LT(glm::length(t[i] - expected[i]), 1e-6f) << "corner " << i;
        const unsigned int slice = view.view == VisualizationModule::VIEW_AXIAL ? ownSlices[0]
                                   : view.view == VisualizationModule::VIEW_CORONAL ? ownSlices[1]
                                                                                   : ownSlices[2];
        EXPECT_EQ(feln_test::captionOf(*captions, view.view)->getCurrentSlice(), slice);
    }
}

namespace
{
/// One way of pairing the two tabs: the reference and floating grids, and the
/// truth from a world point of the reference acquisition to the world point
/// of the floating one where the same anatomy was acquired.
struct PairingWay
{
    const Grid* reference;
    const Grid* floating;
    dmat4 referenceToFloatingWorld;
};

/// A clipping box in 1-based voxel positions of the volume's own order.
struct ClippingBox
{
    std::uint16_t left, right, bottom, top, back, front;
};

/// Sets the box in the frame of the clipping's orientation, which follows the
/// slice order: x counted back in neurological order, y counted back in both
/// orders of the views.
void setClipping(Model3DClipping& clipping, const ClippingBox& box)
{
    std::uint16_t min = 0, maxX = 0, maxY = 0;
    clipping.getLeftRightInterval(min, maxX);
    clipping.getBottomTopInterval(min, maxY);
    const Model3DClipping::Orientation o = clipping.getOrientation();
    auto x = [&](std::uint16_t v) {
        return o == Model3DClipping::NEUROLOGICAL ? static_cast<std::uint16_t>(maxX + 1 - v) : v;
    };
    auto y = [&](std::uint16_t v) {
        return o == Model3DClipping::VOLUME ? v : static_cast<std::uint16_t>(maxY + 1 - v);
    };
    clipping.resetClipping();
    clipping.setLeftClipping(x(box.left));
    clipping.setRightClipping(x(box.right));
    clipping.setBottomClipping(y(box.bottom));
    clipping.setTopClipping(y(box.top));
    clipping.setBackClipping(box.back);
    clipping.setFrontClipping(box.front);
    clipping.notify(nullptr);
    const auto v = Model3DClipping::VOLUME;
    EXPECT_EQ(clipping.getLeftClipping(v), box.left);
    EXPECT_EQ(clipping.getRightClipping(v), box.right);
    EXPECT_EQ(clipping.getBottomClipping(v), box.bottom);
    EXPECT_EQ(clipping.getTopClipping(v), box.top);
    EXPECT_EQ(clipping.getBackClipping(v), box.back);
    EXPECT_EQ(clipping.getFrontClipping(v), box.front);
}

/// The two opposite corners of the 3D view's crop box, (left, bottom, front)
/// and (right, top, back), as world points of `grid`: a crop bound in cube
/// coordinates c is the texture coordinate (c + 1) / 2.
std::vector<dvec3> croppedCorners(const Model3DRendering& rendering, const Grid& grid)
{
    float l, r, b, t, f, k;
    rendering.getProxyGeometryDim(l, r, b, t, f, k);
    auto world = [&](float x, float y, float z) {
        return grid.world(grid.indexOfTexture((dvec3(x, y, z) + 1.0) / 2.0));
    };
    return {world(l, b, f), world(r, t, k)};
}

/// The truth for the floating tab's crop box: the corners of the reference's
/// clipping box, the outer faces of the voxels its bounds name (read back in
/// the volume's own order: the lower faces of left, bottom and back, the
/// upper faces of right, top and front), taken through world millimetres
/// into the floating acquisition. Also checks that they lie inside the floating volume, where
/// no crop bound is cut back to the cube.
std::vector<dvec3> truthCorners(const Model3DClipping& clipping, const PairingWay& way)
{
    const auto v = Model3DClipping::VOLUME;
    const dvec3 p(clipping.getLeftClipping(v) - 1.5, clipping.getBottomClipping(v) - 1.5,
                  clipping.getFrontClipping(v) - 0.5);
    const dvec3 q(clipping.getRightClipping(v) - 0.5, clipping.getTopClipping(v) - 0.5,
                  clipping.getBackClipping(v) - 1.5);
    std::vector<dvec3> corners;
    for (const dvec3& index : {p, q})
    {
        const dvec3 there = dvec3(way.referenceToFloatingWorld * dvec4(way.reference->world(index), 1.0));
        const dvec3 t = way.floating->texture(way.floating->index(there));
        EXPECT_TRUE(glm::all(glm::greaterThan(t, dvec3(0.02))) && glm::all(glm::lessThan(t, dvec3(0.98))))
            << "the case's box reaches out of the floating volume: " << t.x << " " << t.y << " " << t.z;
        corners.push_back(there);
    }
    return corners;
}

/// The tabs of the pair geometry (reference grid in tab 1, floating grid in
/// tab 2) without a pair; the parameter pairs them tab 1 on tab 2 first, or
/// tab 2 on tab 1 first.
class PairGeometryBothWaysGL : public feln_test::StructuralPairWindowGlTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        feln_test::StructuralPairWindowGlTest::SetUp();
        ASSERT_TRUE(RegisteredPairFactory::structural());
        fileManager->getController()->loadNiftiFile(writeGridVolume(folder / "reference.nii", REFERENCE, dmat4(1.0)));
        fileManager->getController()->loadNiftiFile(writeGridVolume(folder / "floating.nii", FLOATING, glm::inverse(MOTION)));
        for (unsigned short i = 1; i <= 2; ++i)
        {
            modules.push_back(feln_test::readyModule<AcquisitionModule>(*window, i));
            ASSERT_TRUE(modules.back());
        }
    }

    void TearDown() override
    {
        pairs.clear();
        feln_test::StructuralPairWindowGlTest::TearDown();
    }

    /// Pairs tab `reference` (0 or 1) on the other tab through the truth's register.
    void openPairOn(int reference)
    {
        RegisterMatrices m = registerMatrices();
        if (reference == 1)
            std::swap(m.matrix, m.inverse);
        const int floating = 1 - reference;
        const feln_test::LoadedRegister loaded =
            feln_test::loadRegister(*modules[reference], *modules[floating], m,
                                    (folder / ("tab" + std::to_string(reference + 1) + ".reg")).string());
        ASSERT_TRUE(loaded.result.added) << loaded.result.message;
        auto made = feln_test::openStructuralPair(*window, modules[reference], modules[floating], loaded);
        ASSERT_TRUE(made);
        QApplication::processEvents();
        pairs.push_back(made);
        ways.push_back(reference == 0 ? PairingWay{&REFERENCE, &FLOATING, MOTION}
                                      : PairingWay{&FLOATING, &REFERENCE, glm::inverse(MOTION)});
        references.push_back(reference);
    }

    Model3DClipping& clippingOf(VisualizationModule& module)
    {
        return *sub<VisSubModule2D3DSlicingBase>(module, "VisSubModule2D3DSlicing")->getModel3DClipping();
    }
    Model3DRendering& renderingOf(VisualizationModule& module)
    {
        return *sub<VisSubModuleBaseVolumeRenderer>(module, "VisSubModuleBaseVolumeRenderer")->getModel3DRendering();
    }

    /// Pair `p`'s floating tab crops its 3D view to the anatomy of the
    /// clipping its reference tab holds.
    void expectFloatingCroppedAsItsReference(std::size_t p, const char* when)
    {
        SCOPED_TRACE(::testing::Message() << when << ", pair " << p + 1 << " (tab " << references[p] + 1
                                          << " the reference)");
        VisualizationModule& reference = *modules[static_cast<std::size_t>(references[p])];
        VisualizationModule& floating = *modules[static_cast<std::size_t>(1 - references[p])];
        const std::vector<dvec3> truth = truthCorners(clippingOf(reference), ways[p]);
        const std::vector<dvec3> seen = croppedCorners(renderingOf(floating), *ways[p].floating);
        for (int c = 0; c < 2; ++c)
            EXPECT_LT(glm::length(seen[c] - truth[c]), 0.5)
                << "mm, corner " << (c == 0 ? "left, bottom, front" : "right, top, back") << ": seen " << seen[c].x
                << " " << seen[c].y << " " << seen[c].z << ", truth " << truth[c].x << " " << truth[c].y << " "
                << truth[c].z;
    }

    std::vector<std::shared_ptr<RegisterVisualizationModel>> pairs;
    std::vector<PairingWay> ways;
    std::vector<int> references;
};
} // namespace

// The same two tabs paired both ways round: each tab is the reference of one
// pair and the floating tab of the other, so each tab's 3D view holds the
// crop box the other pair carried into it. A floating tab must be cropped to
// its reference tab's own clipping carried once through its pair's register,
// when the pairs come up and after a clipping is set in the reference tab or
// in the pair's tab.
TEST_P(PairGeometryBothWaysGL, EachFloatingTabIsCroppedToItsReferencesOwnClippingCarriedOnce)
{
    const int first = GetParam() ? 0 : 1;
    // Tab 1: 30 x 26 x 14 voxels; tab 2: 40 x 34 x 22 voxels.
    // The boxes' corners lie inside the other volume (checked with the truth).
    const ClippingBox boxes[2][2] = {{{10, 26, 10, 25, 2, 12}, {11, 24, 10, 16, 6, 12}},
                                     {{2, 29, 2, 18, 8, 21}, {8, 27, 4, 18, 8, 12}}};
    setClipping(clippingOf(*modules[0]), boxes[0][0]);
    setClipping(clippingOf(*modules[1]), boxes[1][0]);

    ASSERT_NO_FATAL_FAILURE(openPairOn(first));
    expectFloatingCroppedAsItsReference(0, "the first pair up");
    ASSERT_NO_FATAL_FAILURE(openPairOn(1 - first));
    expectFloatingCroppedAsItsReference(1, "the second pair up");
    expectFloatingCroppedAsItsReference(0, "the second pair up");

    // A clipping set in each pair's reference tab.
    for (std::size_t p = 0; p < 2; ++p)
    {
        setClipping(clippingOf(*modules[static_cast<std::size_t>(references[p])]), boxes[references[p]][1]);
        QApplication::processEvents();
        expectFloatingCroppedAsItsReference(p, "a clipping set in the reference tab");
    }
    // A clipping set in each pair's tab reaches its reference tab and, carried
    // once, its floating tab.
    for (std::size_t p = 0; p < 2; ++p)
    {
        setClipping(clippingOf(*pairs[p]), boxes[references[p]][0]);
        QApplication::processEvents();
        const Model3DClipping& reference = clippingOf(*modules[static_cast<std::size_t>(references[p])]);
        EXPECT_EQ(reference.getLeftClipping(Model3DClipping::VOLUME), boxes[references[p]][0].left);
        EXPECT_EQ(reference.getFrontClipping(Model3DClipping::VOLUME), boxes[references[p]][0].front);
        expectFloatingCroppedAsItsReference(p, "a clipping set in the pair's tab");
    }
    EXPECT_FALSE(CoordinationChain::running());
}

INSTANTIATE_TEST_SUITE_P(BothOrders, PairGeometryBothWaysGL, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tab1OnTab2First" : "Tab2OnTab1First";
                         });
