// Oblique reformatting in the application's own window, on a NIfTI volume
// whose intensity is a linear function of the position, opened through the
// file manager: the panel switches it on (traces in the three 2D views, the
// cursor off), and with the 3D view locked the cut face shown in the 3D
// view is the volume sampled on the plane, read back within one grey level.
// FELN_SCREENSHOT names a PNG prefix that receives the four views.
#include "tests/acquisitions/LoaderTestSupport.h"
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/modules/MainWindowGlTest.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "modules/visualization/submodules/MPR/ModelMPR.h"
#include "modules/visualization/submodules/MPR/QToolMPR.h"
#include "modules/visualization/submodules/MPR/submodule/VisSubModuleMPR.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/cursor/submodule/VisSubModuleCursor.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "renderer/RenderingSurface.h"
#include "shell/core/StateManager.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "utilities/DataBuffer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using feln_test::waitFor;

constexpr int N = 48;
// Intensity 100 + 23 i + 31 j + 14 k at voxel (i, j, k): its gradient lies
// almost in the plane used below, so that the half-voxel sampling step of the
// ray caster changes the cut face by well under a grey level, while a plane
// displaced by a few voxels along its normal would not match.
constexpr int BASE = 100, GX = 23, GY = 31, GZ = 14;

double intensityAt(glm::dvec3 voxel)
{
    return BASE + GX * voxel.x + GY * voxel.y + GZ * voxel.z;
}

std::string writeRampVolume()
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = fields.dim[2] = fields.dim[3] = N;
    feln_test::setLPSAligned(fields);
    std::vector<std::int16_t> voxels(N * N * N);
    for (int k = 0; k < N; ++k)
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i)
                voxels[(k * N + j) * N + i] = static_cast<std::int16_t>(intensityAt(glm::dvec3(i, j, k)));
    const std::string path = QDir::tempPath().toStdString() + "/feln_mpr_ramp_" +
                             std::to_string(QCoreApplication::applicationPid()) + ".nii";
    feln_test::writeNifti(path, fields, voxels);
    return path;
}

bool near(QRgb c, int r, int g, int b)
{
    return std::abs(qRed(c) - r) < 60 && std::abs(qGreen(c) - g) < 60 && std::abs(qBlue(c) - b) < 60;
}

/// Whether some pixel within `radius` of `p` has the colour.
bool colourAround(const QImage& frame, QPoint p, int radius, int r, int g, int b)
{
    return feln_test::countPixelsAround(frame, p, radius, [&](QRgb c) { return near(c, r, g, b); }) > 0;
}

class MPRWindowGL : public feln_test::MainWindowGlTest
{
protected:
    void SetUp() override
    {
        feln_test::MainWindowGlTest::SetUp();
        file = writeRampVolume();
        fileManager->getController()->loadNiftiFile(file);
        module = moduleOfClass<AcquisitionModule>("AcquisitionModule");
        ASSERT_TRUE(module);
        ASSERT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000));
        feln_test::waitForTwoDViews(*module, 150, 10000);
        mpr = dynamic_cast<VisSubModuleMPRBase*>(module->getVisSubModule("VisSubModuleMPR"));
        ASSERT_NE(mpr, nullptr);
        model = mpr->getModelMPR();
        ASSERT_NE(model, nullptr);
        panel = dynamic_cast<QToolMPR*>(window->getTool("ToolMPR", "Exploration"));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getController(), mpr->getController());
        group = panel->findChild<QGroupBox*>("m_groupBoxMultiplanar");
        lock = panel->findChild<QCheckBox*>("m_checkBoxLock3dView");
        ASSERT_TRUE(group && lock);
    }

    void TearDown() override
    {
        if (const char* shot = std::getenv("FELN_SCREENSHOT"))
            feln_test::saveViews(*module, std::string(shot) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                      ".png");
        if (lock != nullptr)
            lock->setChecked(false); // the box is shared by every tab of the window
        module.reset();
        feln_test::MainWindowGlTest::TearDown();
        QFile::remove(QString::fromStdString(file));
    }

    RenderingSurface* surface(int view) const
    {
        return module->getRenderingSurface(static_cast<VisualizationModule::View>(view));
    }

    std::string file;
    std::shared_ptr<AcquisitionModule> module;
    VisSubModuleMPRBase* mpr = nullptr;
    ModelMPR* model = nullptr;
    QToolMPR* panel = nullptr;
    QGroupBox* group = nullptr;
    QCheckBox* lock = nullptr;
};
} // namespace

TEST_F(MPRWindowGL, SwitchingOnDrawsTheTracesAndHidesTheCursor)
{
    auto* cursorModule = dynamic_cast<VisSubModuleCursorBase*>(module->getVisSubModule("VisSubModuleCursor"));
    ASSERT_NE(cursorModule, nullptr);
    const feln_test::ViewSquare axialSquare(surface(VisualizationModule::VIEW_AXIAL));
    const QImage before = feln_test::frameOf(*module, VisualizationModule::VIEW_AXIAL);
    const QPoint arm = axialSquare.framePixel(0.09f, 0.0f);
    ASSERT_GT(feln_test::countPixelsAround(before, arm, 2, feln_test::isCursorRed), 0) << "the cursor at the start";

    group->setChecked(true);
    EXPECT_TRUE(model->isActivated());
    StateManager* manager = module->getStateManager();
    for (const char* off : {"2D_SLICE", "2D_TRANSFORMATION", "MOVABLE_CURSOR", "2DSLICE_TO_3DCLIPPING_SYNC"})
        EXPECT_FALSE(manager->isActivated(off)) << off;
    EXPECT_FALSE(cursorModule->getModelCursor()->isActivated());

    // The traces of the first plane: magenta across the axial view, blue
    // across the coronal one, cyan along the sagittal diagonal.
    struct Trace
    {
        int view;
        int r, g, b;
        std::vector<glm::vec2> points;
    };
    const Trace traces[] = {
        {VisualizationModule::VIEW_AXIAL, 255, 0, 255, {{-0.6f, 0.0f}, {0.4f, 0.0f}, {0.9f, 0.0f}}},
        {VisualizationModule::VIEW_CORONAL, 0, 0, 255, {{-0.8f, 0.0f}, {0.3f, 0.0f}}},
        {VisualizationModule::VIEW_SAGITTAL, 0, 255, 255, {{-0.5f, -0.5f}, {0.6f, 0.6f}}},
    };
    for (const Trace& t : traces)
    {
        const QImage frame = feln_test::frameOf(*module, t.view);
        const feln_test::ViewSquare s(surface(t.view));
        for (const glm::vec2& p : t.points)
            EXPECT_TRUE(colourAround(frame, s.framePixel(p.x, p.y), 1, t.r, t.g, t.b))
                << "view " << t.view << " at " << p.x << "," << p.y;
        // Off the trace, none of its colour.
        EXPECT_FALSE(colourAround(frame, s.framePixel(0.5f, -0.6f), 2, t.r, t.g, t.b)) << "view " << t.view;
    }
    // Neither arm of the cursor is drawn any more (the trace is magenta, not red).
    const QImage axial = feln_test::frameOf(*module, VisualizationModule::VIEW_AXIAL);
    for (const QPoint& p : {arm, axialSquare.framePixel(0.0f, 0.09f)})
        EXPECT_EQ(feln_test::countPixelsAround(axial, p, 2, feln_test::isCursorRed), 0) << "the cursor is hidden";

    group->setChecked(false);
    EXPECT_TRUE(cursorModule->getModelCursor()->isActivated());
    const QImage off = feln_test::frameOf(*module, VisualizationModule::VIEW_AXIAL);
    EXPECT_FALSE(colourAround(off, axialSquare.framePixel(-0.6f, 0.0f), 1, 255, 0, 255));
}

TEST_F(MPRWindowGL, TheLockedThreeDViewShowsTheVolumeSampledOnThePlane)
{
    group->setChecked(true);
    lock->setChecked(true);
    ASSERT_TRUE(model->useMultiplanar3DTransormation());
    auto* transformation =
        dynamic_cast<VisSubModuleTransformation*>(module->getVisSubModule("VisSubModuleTransformation"));
    ASSERT_NE(transformation, nullptr);
    Model3DTransformation* view3D = transformation->getModel3DTransformation();
    EXPECT_FALSE(view3D->isTransformationActivated());

    // A tilted plane through a point off the centre (view coordinates; the
    // model keeps x reversed).
    const glm::vec3 n = glm::normalize(glm::vec3(0.5f, -0.5f, 0.70710677f));
    const glm::vec3 point(0.2f, -0.1f, 0.15f);
    const glm::vec3 stored(-point.x, point.y, point.z);
    model->setPMean2D(stored);
    model->setDirection2D(n);
    model->setPMean3D(glm::vec4(stored, 1.0f));
    model->setDirection3D(glm::vec4(n, 1.0f));
    model->notify(ModelMPREvent::PLANE_CHANGED, nullptr);
    EXPECT_EQ(view3D->getPostTransformationMatrix(), model->getMultiplanarReformating3DMatrix());

    // What the volume shows for an intensity: the intensity map and the
    // transfer function the renderer uses, sampled as the GPU samples them.
    auto* hub = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    ASSERT_NE(hub, nullptr);
    ModelVolume* volume = hub->getModelVolume();
    ASSERT_NE(volume, nullptr);
    const felnTFBuffer* tf = volume->getTransferFunction().get();
    ASSERT_NE(tf, nullptr);
    ASSERT_FALSE(volume->isEqualized());
    const int maxValue = volume->getMaxValue();
    auto grey = [&](double intensity) {
        const double v = intensity / maxValue; // the normalised intensity map, in texture units
        const int entries = tf->getBufferSize();
        const double at = std::clamp(v * entries - 0.5, 0.0, entries - 1.0);
        const int i0 = static_cast<int>(std::floor(at));
        const int i1 = std::min(i0 + 1, entries - 1);
        const double f = at - i0;
        return (1 - f) * tf->getTFBuffer()[4 * i0] + f * tf->getTFBuffer()[4 * i1];
    };

    const QImage frame = feln_test::frameOf(*module, VisualizationModule::VIEW_3D);
    const feln_test::ViewSquare s(surface(VisualizationModule::VIEW_3D));
    // The locked view: eye x = u . q, eye y = w . q over [-1.3, 1.3], with u
    // and w the first two rows of the plane's matrix; the pixel shows the
    // plane point q = 1.3 X u + 1.3 Y w + (n . p) n.
    const glm::mat4 m = model->getMultiplanarReformating3DMatrix();
    const glm::vec3 u(m[0][0], m[1][0], m[2][0]);
    const glm::vec3 w(m[0][1], m[1][1], m[2][1]);
    const float along = glm::dot(n, point);
    int compared = 0;
    double worst = 0.0;
    QPoint worstAt;
    const float margin = 3.0f * 2.0f / N; // three voxels from the box
    for (int py = s.height / 8; py < s.height * 7 / 8; py += 3)
        for (int px = s.width / 8; px < s.width * 7 / 8; px += 3)
        {
            const float X = 2.0f * (px + 0.5f - s.x) / s.side - 1.0f;
            const float Y = 2.0f * ((s.height - py - 0.5f) - s.y) / s.side - 1.0f;
            const glm::vec3 q = 1.3f * X * u + 1.3f * Y * w + along * n;
            if (std::abs(q.x) > 1 - margin || std::abs(q.y) > 1 - margin || std::abs(q.z) > 1 - margin)
                continue;
            const glm::dvec3 voxel = (glm::dvec3(q) + 1.0) * 0.5 * double(N) - 0.5;
            const double expected = grey(intensityAt(voxel));
            const double shown = qRed(frame.pixel(px, py));
            EXPECT_EQ(qRed(frame.pixel(px, py)), qGreen(frame.pixel(px, py)));
            if (std::abs(shown - expected) > worst)
            {
                worst = std::abs(shown - expected);
                worstAt = QPoint(px, py);
            }
            ++compared;
        }
    EXPECT_GT(compared, 2000);
    EXPECT_LE(worst, 1.0) << "at pixel " << worstAt.x() << "," << worstAt.y();

    // Unlocking gives the 3D view its mouse transformation back.
    lock->setChecked(false);
    EXPECT_TRUE(view3D->isTransformationActivated());
    EXPECT_EQ(view3D->getPostTransformationMatrix(), glm::mat4(1.0f));
}
