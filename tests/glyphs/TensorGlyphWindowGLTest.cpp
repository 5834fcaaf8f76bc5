// The GPU tensor glyphs in the 3D view of the real main window: a generated
// diffusion NIfTI series opened through the file manager, the tensors
// estimated from the "DTI - Estimation" panel, glyphs switched on there. The
// phantom (16 x 16 x 4 voxels of 1 mm, one b0 and 12 directions at b 1000)
// has its principal direction along x, y, then z in thirds of x, FA 0.8: the
// glyphs on the visible face are coloured by third and stretched along the
// third's direction. FELN_SCREENSHOT_DIR names a folder that receives the
// four views with the glyphs.

#include "tests/acquisitions/DiffusionPhantom.h"
#include "tests/modules/MainWindowGlTest.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/panel/QToolDTI.h"
#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"
#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/BaseSuperquadricRendererGPU.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/BaseIndirectRenderingCommandProcessing.h"
#include "modules/visualization/submodules/dti/submodule/VisSubModuleDTI.h"
#include "renderer/RenderingSurface.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QGroupBox>

#include <Eigen/Dense>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using feln_test::frameOf;
using feln_test::waitFor;

constexpr int N = 16, Z = 4;

Eigen::Matrix3d tensorAt(int x)
{
    Eigen::Vector3d l(0.3e-3, 0.3e-3, 0.3e-3);
    l[x < 5 ? 0 : x < 11 ? 1 : 2] = 1.7e-3;
    return l.asDiagonal();
}

std::string writePhantom()
{
    const std::string stem = QDir::tempPath().toStdString() + "/feln_tensor_glyphs_" +
                             std::to_string(QCoreApplication::applicationPid());
    return feln_test::writeDiffusionPhantom(stem, N, Z, [](int x, int, int) { return tensorAt(x); });
}

/// Which channel dominates a pixel: 'r', 'g', 'b', or 0 for none (grey, black).
char dominant(QRgb p)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    if (r > 2 * std::max(g, b) + 20)
        return 'r';
    if (g > 2 * std::max(r, b) + 20)
        return 'g';
    if (b > 2 * std::max(r, g) + 20)
        return 'b';
    return 0;
}

/// Mean length of the horizontal and of the vertical runs of pixels of a colour.
struct Runs
{
    double horizontal = 0, vertical = 0;
    int pixels = 0;
};
Runs runsOf(const QImage& frame, char colour)
{
    Runs runs;
    long hSum = 0, hCount = 0, vSum = 0, vCount = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        const int outer = pass == 0 ? frame.height() : frame.width();
        const int inner = pass == 0 ? frame.width() : frame.height();
        for (int a = 0; a < outer; ++a)
        {
            int run = 0;
            for (int b = 0; b <= inner; ++b)
            {
                const bool in = b < inner && dominant(pass == 0 ? frame.pixel(b, a) : frame.pixel(a, b)) == colour;
                if (in)
                {
                    ++run;
                    runs.pixels += pass == 0;
                }
                else if (run > 0)
                {
                    (pass == 0 ? hSum : vSum) += run;
                    ++(pass == 0 ? hCount : vCount);
                    run = 0;
                }
            }
        }
    }
    runs.horizontal = hCount > 0 ? double(hSum) / hCount : 0.0;
    runs.vertical = vCount > 0 ? double(vSum) / vCount : 0.0;
    return runs;
}

class TensorGlyphWindowGL : public feln_test::MainWindowGlTest
{
protected:
    void TearDown() override
    {
        feln_test::MainWindowGlTest::TearDown();
        feln_test::removeDiffusionPhantom(m_stem);
    }
    std::string m_stem;
};
} // namespace

TEST_F(TensorGlyphWindowGL, GlyphsOnTheVisibleFaceFollowThePhantomsDirections)
{
    m_stem = writePhantom();
    auto module = openNiftiModule<DiffusionAcquisitionModule>(m_stem + ".nii", "DiffusionAcquisitionModule");
    ASSERT_TRUE(module) << "the series opens with its four views";
    auto* dti = dynamic_cast<VisSubModuleDTIBase*>(module->getVisSubModule("VisSubModuleDTI"));
    ASSERT_NE(dti, nullptr);
    auto* tool = dynamic_cast<QToolDTI*>(window->getToolUniqueWindowFloat("ToolDTI"));
    ASSERT_NE(tool, nullptr);

    ::testing::internal::CaptureStdout();
    tool->estimationCombo()->setCurrentIndex(1); // LLS
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(dti->getModelDTI()->isDTIComputed());
    const QImage plain = frameOf(*module, 0);
    ASSERT_TRUE(tool->glyphsGroup()->isEnabled());
    tool->glyphsGroup()->setChecked(true); // superquadrics are the default shape
    const QImage glyphs = frameOf(*module, 0);
    if (const char* dir = std::getenv("FELN_SCREENSHOT_DIR"))
        feln_test::saveViews(*module, std::string(dir) + "/tensor_glyphs.png");

    RendererDTIData* host = dti->getRendererDTIData();
    ASSERT_NE(host, nullptr);
    BaseSuperquadricRendererGPU* pass = host->getSuperquadricRendererGPU();
    ASSERT_NE(pass, nullptr);
    module->getRenderingSurface(VisualizationModule::VIEW_3D)->setRenderingContext();
    unsigned record[5] = {};
    glBindBuffer(GL_ARRAY_BUFFER, pass->getCommandProcessing()->getRenderingCommandBuffer());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(record), record);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The visible face: at least one face of 16 x 16 or 16 x 4 voxels, at most three.
    EXPECT_GE(record[2], unsigned(N * Z));
    EXPECT_LE(record[2], unsigned(N * N + 2 * N * Z));
    EXPECT_EQ(record[1], record[0] * record[0] * 6);

    // The glyphs' colours: |e1| red, green and blue for the three thirds;
    // each colour covers a good share of the view where the plain volume had none.
    const Runs red = runsOf(glyphs, 'r'), green = runsOf(glyphs, 'g'), blue = runsOf(glyphs, 'b');
    const Runs plainRed = runsOf(plain, 'r'), plainGreen = runsOf(plain, 'g');
    EXPECT_GT(red.pixels, plainRed.pixels + 200);
    EXPECT_GT(green.pixels, plainGreen.pixels + 200);
    // Stretched along their directions: whatever the view's turn, the x and y
    // glyphs run across each other on screen.
    const double redShape = red.horizontal / red.vertical, greenShape = green.horizontal / green.vertical;
    EXPECT_TRUE((redShape > 1.5 && greenShape < 1.0 / 1.5) || (redShape < 1.0 / 1.5 && greenShape > 1.5))
        << "red runs " << red.horizontal << " x " << red.vertical << ", green runs " << green.horizontal << " x "
        << green.vertical << ", blue " << blue.pixels << " pixels";

    tool->glyphsGroup()->setChecked(false);
    const QImage off = frameOf(*module, 0);
    EXPECT_LT(runsOf(off, 'r').pixels, plainRed.pixels + 50);
}
