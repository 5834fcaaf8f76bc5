// Tensor glyphs and fibers of a diffusion series opened through the file
// manager of the real main window, read back from the views. The phantom:
// 16 x 16 x 6 voxels of 1 mm, one b0 and 12 directions at b = 1000 s/mm^2,
// fibers along x for x < 8 (file voxel order) and along y in the right half,
// FA about 0.8 everywhere. FELN_SCREENSHOT names a PNG that receives the
// views (suffixes _axial_glyphs, _3d_fibers_inside_tissue, _3d_fibers).

#include <GL/glew.h>

#include "tests/acquisitions/DiffusionPhantom.h"
#include "tests/dti/WindowTestSupport.h"
#include "tests/modules/MainWindowGlTest.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/FileManagerModule.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTITractographyToolTab.h"
#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/panel/QToolDTI.h"
#include "modules/visualization/submodules/dti/renderer/DiffSuperquadricRender.h"
#include "modules/visualization/submodules/dti/renderer/FiberRenderer.h"
#include "modules/visualization/submodules/dti/renderer/Renderer2DDTIData.h"
#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"
#include "modules/visualization/submodules/dti/submodule/VisSubModuleDTI.h"
#include "modules/visualization/submodules/tractography/FiberCluster.h"
#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/RenderingSurface.h"

#include "shell/QMainWindowFELN.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QRadioButton>

#include <Eigen/Dense>

#include <cmath>
#include <cstdlib>
#include <array>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using feln_test::frameOf;
using feln_test::waitFor;
using dtitest::saveScreenshot;

constexpr int kGlyphSide = 16, kGlyphSlices = 6;

Eigen::Matrix3d glyphTensorAt(int x)
{
    Eigen::Vector3d l(0.3e-3, 0.3e-3, 0.3e-3);
    l[x < kGlyphSide / 2 ? 0 : 1] = 1.7e-3;
    return l.asDiagonal();
}

/// The pixels of `after` that differ from `before` inside cell (column, row)
/// of a kGlyphSide x kGlyphSide grid over the square viewport: their main axis from the image
/// x axis (degrees in [0, 180)), the ratio of the spreads, the mean colour.
struct Blob
{
    int pixels = 0;
    double angle = 0, elongation = 0, red = 0, green = 0, blue = 0;
};

Blob changedIn(const QImage& before, const QImage& after, int column, int row)
{
    const int side = std::min(after.width(), after.height());
    const int x0 = (after.width() - side) / 2, y0 = (after.height() - side) / 2;
    const int left = x0 + column * side / kGlyphSide, right = x0 + (column + 1) * side / kGlyphSide;
    const int top = y0 + row * side / kGlyphSide, bottom = y0 + (row + 1) * side / kGlyphSide;
    Blob b;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
        {
            const QRgb p = after.pixel(x, y), q = before.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) < 60)
                continue;
            ++b.pixels;
            sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y, sxy += double(x) * y;
            b.red += qRed(p), b.green += qGreen(p), b.blue += qBlue(p);
        }
    if (b.pixels < 3)
        return b;
    const double n = b.pixels, mx = sx / n, my = sy / n;
    const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
    const double mean = (cxx + cyy) / 2, spread = std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
    b.elongation = std::sqrt((mean + spread) / std::max(mean - spread, 1e-9));
    b.angle = std::fmod(std::atan2(2 * cxy, cxx - cyy) / 2 * 180.0 / M_PI + 180.0, 180.0);
    b.red /= n, b.green /= n, b.blue /= n;
    return b;
}

class DTIGlyphWindowGL : public feln_test::MainWindowGlTest
{
protected:
    void TearDown() override
    {
        feln_test::MainWindowGlTest::TearDown();
        if (!m_stem.empty())
            feln_test::removeDiffusionPhantom(m_stem);
    }

    /// Opens the phantom and estimates its tensors (LLS) from the DTI panel.
    std::shared_ptr<DiffusionAcquisitionModule> openAndEstimate()
    {
        m_stem = dtitest::writeWindowPhantom("feln_dti_glyphs", kGlyphSide, kGlyphSlices,
                                             [](int x, int, int) { return glyphTensorAt(x); });
        auto module = openNiftiModule<DiffusionAcquisitionModule>(m_stem + ".nii", "DiffusionAcquisitionModule");
        if (!module)
            return nullptr;
        tool = dynamic_cast<QToolDTI*>(window->getToolUniqueWindowFloat("ToolDTI"));
        dti = dynamic_cast<VisSubModuleDTIBase*>(module->getVisSubModule("VisSubModuleDTI"));
        if (tool == nullptr || dti == nullptr)
            return nullptr;
        ::testing::internal::CaptureStdout();
        tool->estimationCombo()->setCurrentIndex(1); // LLS
        ::testing::internal::GetCapturedStdout();
        if (dti->getModelDTI()->getDTI() == nullptr)
            return nullptr;
        return module;
    }

    std::string m_stem;
    QToolDTI* tool = nullptr;
    VisSubModuleDTIBase* dti = nullptr;
};
} // namespace

// Glyphs switched on from the panel, transparency at once (before any glyph
// frame): each cell of the axial slice carries a glyph stretched along the
// principal direction of the voxel that the slice shows there (the slice's own
// coordinate read-back tells which voxel): horizontal and red where it runs
// along x, vertical and green along y. The 2D renderer made at that frame
// starts blended.
TEST_F(DTIGlyphWindowGL, AxialGlyphsPointAlongThePrincipalDirections)
{
    auto module = openAndEstimate();
    ASSERT_TRUE(module);
    const QImage before = frameOf(*module, 1);
    tool->glyphsGroup()->setChecked(true); // superquadrics are the default shape
    auto* transparency = tool->findChild<QCheckBox*>("m_checkBoxGlyphTransparency");
    ASSERT_NE(transparency, nullptr);
    transparency->setChecked(true);
    Renderer2DDTIData* axial = dti->getRenderer2DDTIDataAxial();
    ASSERT_NE(axial, nullptr);
    ASSERT_TRUE(axial->isSuperquadricRenderingEnabled());
    ASSERT_TRUE(axial->isBlendingEnabled());
    ASSERT_EQ(axial->getSuperquadricRenderer(), nullptr) << "no glyph frame yet";
    QImage glyphs = frameOf(*module, 1);
    ASSERT_TRUE(waitFor([&] { return axial->getSuperquadricRenderer() != nullptr; }, 10000));
    glyphs = frameOf(*module, 1);
    saveScreenshot(glyphs, "axial_glyphs");
    EXPECT_TRUE(axial->getSuperquadricRenderer()->isBlendingEnabled()) << "made after transparency was on";
    EXPECT_EQ(axial->getSuperquadricRenderer()->getGlyphCount(), unsigned(kGlyphSide * kGlyphSide)) << "every voxel of the slice";

    // Which voxel the slice shows at each pixel, as the glyph pass reads it.
    module->getRenderingSurface(VisualizationModule::VIEW_AXIAL)->setRenderingContext();
    std::unique_ptr<float[]> coordinates(axial->getTexCoorFromFragShader());
    ASSERT_NE(coordinates, nullptr);
    const int width = axial->getWidth(), height = axial->getHeight();
    ASSERT_EQ(width, glyphs.width());
    ASSERT_EQ(height, glyphs.height());
    const int side = std::min(width, height);
    const int x0 = (width - side) / 2, y0 = (height - side) / 2;

    const DTI* field = dti->getModelDTI()->getDTI();
    int checked = 0, horizontal = 0;
    for (int row = 1; row < kGlyphSide - 1; ++row)
        for (int column = 1; column < kGlyphSide - 1; ++column)
        {
            const int px = x0 + int((column + 0.5) * side / kGlyphSide), py = y0 + int((row + 0.5) * side / kGlyphSide);
            const float* c = coordinates.get() + 4 * (size_t(height - 1 - py) * width + px);
            ASSERT_GE(c[0], 0.0f) << "the slice covers the square viewport";
            int voxel[3];
            for (int axis = 0; axis < 3; ++axis)
                voxel[axis] = std::min(int(c[axis] * field->getDimensions(uint16_t(axis))),
                                       int(field->getDimensions(uint16_t(axis))) - 1);
            if (voxel[0] == kGlyphSide / 2 - 1 || voxel[0] == kGlyphSide / 2)
                continue; // next to the border between the halves
            SCOPED_TRACE(::testing::Message() << "cell " << column << "," << row << " shows voxel " << voxel[0] << ","
                                              << voxel[1] << "," << voxel[2]);
            // The field's principal direction there, as the axial view shows
            // it: volume x across, volume y up and down.
            float e[3];
            field->getEigenVector01(uint32_t(voxel[0] + kGlyphSide * (voxel[1] + kGlyphSide * voxel[2])), e[0], e[1], e[2]);
            const bool alongX = std::fabs(e[0]) > std::fabs(e[1]);
            ASSERT_GT(std::max(std::fabs(e[0]), std::fabs(e[1])), 0.99f) << "the phantom runs along x or y";
            const Blob b = changedIn(before, glyphs, column, row);
            ASSERT_GT(b.pixels, 5) << "a glyph in every cell";
            EXPECT_GT(b.elongation, 1.8);
            const double gap = std::fabs(b.angle - (alongX ? 0.0 : 90.0));
            EXPECT_LT(std::min(gap, 180.0 - gap), 12.0) << "main axis at " << b.angle << " degrees";
            if (alongX)
                EXPECT_GT(b.red, 2.0 * b.green);
            else
                EXPECT_GT(b.green, 2.0 * b.red);
            horizontal += alongX ? 1 : 0;
            ++checked;
        }
    EXPECT_EQ(checked, (kGlyphSide - 2) * (kGlyphSide - 4));
    EXPECT_EQ(horizontal, checked / 2) << "half the checked cells run along x";

    // Glyphs off: the slice alone again.
    tool->glyphsGroup()->setChecked(false);
    EXPECT_EQ(frameOf(*module, 1), before);
}

namespace
{
/// A bundle kept on the CPU, as a loaded one would be: straight fibers along x
/// over the left half of the volume and along y over the right half, each
/// fiber two halves from its middle point, in texture units.
std::shared_ptr<FiberClusterSet> phantomBundle()
{
    std::vector<FiberCluster::my_vec4> points;
    std::vector<unsigned> counts;
    auto half = [&](glm::vec3 from, glm::vec3 step, int n, float sign) {
        for (int i = 0; i < n; ++i)
        {
            const glm::vec3 p = from + float(i) * step;
            points.push_back({p.x, p.y, p.z, sign * float(i)});
        }
        counts.push_back(unsigned(n));
    };
    for (int k = 1; k < 8; ++k)
        for (float z : {0.3f, 0.7f})
        {
            const float t = k / 8.0f;
            half({0.25f, t, z}, {0.02f, 0, 0}, 11, 1.0f); // to x = 0.45
            half({0.25f, t, z}, {-0.02f, 0, 0}, 11, -1.0f); // to x = 0.05
            half({0.55f + 0.4f * t, 0.5f, z}, {0, 0.02f, 0}, 21, 1.0f);
            half({0.55f + 0.4f * t, 0.5f, z}, {0, -0.02f, 0}, 21, -1.0f);
        }
    auto cluster = std::make_shared<FiberCluster>();
    std::unique_ptr<FiberCluster::my_vec4[]> vertices(new FiberCluster::my_vec4[points.size()]);
    std::copy(points.begin(), points.end(), vertices.get());
    std::unique_ptr<unsigned[]> perFiber(new unsigned[counts.size()]);
    std::copy(counts.begin(), counts.end(), perFiber.get());
    cluster->setNumFibers(unsigned(counts.size()));
    cluster->setNumFiberSegmentPoints(unsigned(points.size()));
    cluster->setNumVerticesPerFiber(std::move(perFiber));
    cluster->setFiberVertices(std::move(vertices));
    auto bundle = std::make_shared<FiberClusterSet>();
    bundle->add(cluster);
    return bundle;
}
} // namespace

// A bundle added to the DTI model reaches the 3D view: with the volume made
// see-through by a noise threshold at its highest intensity (fibers inside
// visible tissue are hidden behind its surface) the fibers show, red where
// they run along x and green along y, and hiding the bundle removes them.
TEST_F(DTIGlyphWindowGL, FibersInThe3DViewAreColouredByTheirDirection)
{
    auto module = openAndEstimate();
    ASSERT_TRUE(module);
    auto* volumeRenderer =
        dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    ASSERT_NE(volumeRenderer, nullptr);
    ModelVolume* volume = volumeRenderer->getModelVolume();
    ModelDTI* model = dti->getModelDTI();
    ModelDTI::_fiber_tracking_data record;
    record.visible = true;
    record.name = "phantom";
    record.fibers = phantomBundle();
    model->addFiberBundleData(record);
    model->notify(nullptr);
    RendererDTIData* pass3D = dti->getRendererDTIData();
    ASSERT_TRUE(pass3D->isTractographyRenderingEnabled());
    ASSERT_EQ(pass3D->getFiberClusters().size(), 1u);

    QImage opaque = frameOf(*module, 0);
    ASSERT_TRUE(waitFor([&] { return pass3D->getFiberRenderer() != nullptr; }, 10000));
    opaque = frameOf(*module, 0);
    saveScreenshot(opaque, "3d_fibers_inside_tissue");
    int lowest = 0, highest = 0;
    volume->getThresholdInterval(lowest, highest);
    volume->notify(volume->setThreshold(highest), nullptr);
    volume->notify(volume->setThresholdState(true), nullptr);
    const QImage fibers = frameOf(*module, 0);
    saveScreenshot(fibers, "3d_fibers");
    auto count = [](const QImage& frame, int& red, int& green, int& other) {
        red = green = other = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
            {
                const QRgb p = frame.pixel(x, y);
                const int r = qRed(p), g = qGreen(p), b = qBlue(p);
                if (r > 200 && g < 60 && b < 60)
                    ++red;
                else if (g > 200 && r < 60 && b < 60)
                    ++green;
                else if (std::abs(r - g) > 40 || std::abs(g - b) > 40 || std::abs(r - b) > 40)
                    ++other; // coloured, but not a fiber colour
            }
    };
    int red = 0, green = 0, other = 0;
    count(fibers, red, green, other);
    int cursorRed = 0, none = 0, noneOther = 0;
    count(opaque, cursorRed, none, noneOther);
    EXPECT_EQ(none, 0) << "behind the opaque volume the fibers are hidden";
    EXPECT_GT(red - cursorRed, 300) << "fibers along x (the cursor cross is red too)";
    EXPECT_GT(green, 300) << "fibers along y";
    EXPECT_LT(other, (red + green) / 4) << "fiber pixels are |direction| colours";

    model->setFiberBundleVisible(0, false);
    model->notify(nullptr);
    int hiddenRed = 0, hiddenGreen = 0, hiddenOther = 0;
    count(frameOf(*module, 0), hiddenRed, hiddenGreen, hiddenOther);
    EXPECT_EQ(hiddenGreen, 0) << "a hidden bundle is not drawn";
}

// Whole-volume tracking from the tractography controller (the plane filter of
// the region tracking off, short fibers kept): the tracker's own buffers reach the 3D view, red
// fibers along x and green along y once the volume is see-through.
TEST_F(DTIGlyphWindowGL, TrackedFibersShowInTheirDirectionColours)
{
    auto module = openAndEstimate();
    ASSERT_TRUE(module);
    auto* volumeRenderer =
        dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    ModelVolume* volume = volumeRenderer->getModelVolume();
    ControllerDTITractographyToolTab* tracts = dti->getControllerDTITractographyToolTab();
    ASSERT_NE(tracts, nullptr);
    ::testing::internal::CaptureStdout();
    tracts->addFiberBundle(true, "tracked", true);
    tracts->setActivatedROIPlaneFilter(false);
    tracts->setFiberLengthMin(4); // the fibers along x cross 8 mm only
    tracts->computeGlobalTractography();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(dti->getModelDTI()->getLastTrackingError(), "");
    RendererDTIData* pass3D = dti->getRendererDTIData();
    ASSERT_EQ(pass3D->getFiberClusters().size(), 1u);
    const std::shared_ptr<FiberClusterSet> tracked = pass3D->getFiberClusters()[0];
    ASSERT_TRUE(tracked);
    ASSERT_GT(tracked->size(), 0u);
    ASSERT_NE((*tracked)[0]->getVBOFiberVertices(), 0u) << "drawn from the tracker's buffers";
    ASSERT_GT((*tracked)[0]->getNumFiberSegmentPoints(), 10 * (*tracked)[0]->getNumFibers()) << "long halves";
    int lowest = 0, highest = 0;
    volume->getThresholdInterval(lowest, highest);
    volume->notify(volume->setThreshold(highest), nullptr);
    volume->notify(volume->setThresholdState(true), nullptr);
    QImage fibers = frameOf(*module, 0);
    ASSERT_TRUE(waitFor([&] { return pass3D->getFiberRenderer() != nullptr; }, 10000));
    fibers = frameOf(*module, 0);
    saveScreenshot(fibers, "3d_tracked");
    int red = 0, green = 0;
    for (int y = 0; y < fibers.height(); ++y)
        for (int x = 0; x < fibers.width(); ++x)
        {
            const QRgb p = fibers.pixel(x, y);
            red += qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80;
            green += qGreen(p) > 180 && qRed(p) < 80 && qBlue(p) < 80;
        }
    EXPECT_GT(red, 2000);
    EXPECT_GT(green, 2000);
}

namespace
{
/// The voxels (x, y, z) the glyph passes of the 3D view read from the ray
/// caster's coordinate image after a 3D frame, one per covered pixel.
std::vector<std::array<int, 3>> voxelsSeenIn3D(DiffusionAcquisitionModule& module)
{
    std::vector<std::array<int, 3>> seen;
    frameOf(module, 0);
    auto* volume = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module.getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    if (volume == nullptr || volume->getRaycastingVolumeRenderer3D() == nullptr)
        return seen;
    BaseRaycastingShader* caster = volume->getRaycastingVolumeRenderer3D()->getRaycastingShader();
    if (caster == nullptr)
        return seen;
    module.getRenderingSurface(VisualizationModule::VIEW_3D)->setRenderingContext();
    glBindTexture(GL_TEXTURE_2D, caster->getRayTracedFBO().getTexture(1));
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<float> texels(size_t(width) * height * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const int dims[3] = {kGlyphSide, kGlyphSide, kGlyphSlices};
    for (size_t i = 0; i < size_t(width) * height; ++i)
    {
        const float* t = texels.data() + 4 * i;
        if (t[0] < 0.0f)
            continue;
        std::array<int, 3> v;
        for (int a = 0; a < 3; ++a)
            v[a] = std::min(int(t[a] * dims[a]), dims[a] - 1);
        seen.push_back(v);
    }
    return seen;
}

/// The most frequent slice index along z among `seen`, and the (x, y) seen on it.
std::pair<int, std::set<std::pair<int, int>>> mainAxialFace(const std::vector<std::array<int, 3>>& seen)
{
    std::map<int, int> count;
    for (const auto& v : seen)
        ++count[v[2]];
    int z = -1, best = 0;
    for (const auto& [slice, n] : count)
        if (n > best)
            z = slice, best = n;
    std::set<std::pair<int, int>> face;
    for (const auto& v : seen)
        if (v[2] == z)
            face.insert({v[0], v[1]});
    return {z, face};
}
} // namespace

// With "3D Slicing" the glyphs sit on the voxels of the slice face the 3D
// view shows, as with "3D Clipping" cut at the same slice: the ray caster
// hands the glyph passes the coordinate of the highlighted plane's sample,
// not of the ray's entry into the unclipped volume (its top face).
TEST_F(DTIGlyphWindowGL, GlyphsOnA3DSlicedFaceAreThoseOfTheSameFaceCutBy3DClipping)
{
    auto module = openAndEstimate();
    ASSERT_TRUE(module);
    tool->glyphsGroup()->setChecked(true);
    auto* slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(module->getVisSubModule("VisSubModule2D3DSlicing"));
    ASSERT_NE(slicing, nullptr);
    auto* mode = window->findChild<QComboBox*>("m_comboBox3DMode");
    ASSERT_NE(mode, nullptr);
    Model2DSlice* slices = slicing->getModel2DSlice();

    const std::vector<std::array<int, 3>> whole = voxelsSeenIn3D(*module);
    const int top = mainAxialFace(whole).first;
    ASSERT_GE(top, 0);
    for (std::uint16_t axial : {std::uint16_t(3), std::uint16_t(4)})
    {
        SCOPED_TRACE(axial);
        ::testing::internal::CaptureStdout();
        mode->setCurrentIndex(0);
        slices->notify(slices->setAxialSlice(axial), nullptr);
        mode->setCurrentIndex(3); // 3D Clipping
        // Cut on the side the 3D view looks at, at the axial slice.
        Model3DClipping* clipping = slicing->getModel3DClipping();
        clipping->resetClipping();
        clipping->setFrontClipping(axial);
        clipping->notify(nullptr);
        QApplication::processEvents();
        const auto clipped = mainAxialFace(voxelsSeenIn3D(*module));
        mode->setCurrentIndex(1); // 3D Slicing
        QApplication::processEvents();
        const auto sliced = mainAxialFace(voxelsSeenIn3D(*module));
        mode->setCurrentIndex(0);
        ::testing::internal::GetCapturedStdout();
        ASSERT_NE(clipped.first, top) << "the clipped volume shows its cut face";
        EXPECT_EQ(sliced.first, clipped.first) << "the sliced face, not the top face " << top;
        EXPECT_EQ(sliced.second, clipped.second) << "the same voxels of that face";
        EXPECT_GT(sliced.second.size(), size_t(kGlyphSide * kGlyphSide / 4));
    }
}
