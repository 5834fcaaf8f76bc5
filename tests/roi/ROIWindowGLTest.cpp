// Regions drawn with the right button on the axial view of the real main
// window, on a phantom of two parallel bundles: the region's voxels, the
// bundle tracked from it, an AND region that keeps one bundle, a stroke too
// short for a region, and the regions saved and loaded again; the fiber file
// saved beside the regions of oblique series, taken to scanner coordinates.
// FELN_SCREENSHOT names a PNG that receives the four views at each step.
//
// The phantom: 24 x 24 x 24 voxels of 1 mm, one b0 and 12 directions at
// b = 1000 s/mm^2; fibers along z in the columns x 4..8 (bundle A) and
// x 15..19 (bundle B), both for y 8..15; isotropic elsewhere. Seed regions
// are drawn on an axial slice, which the bundles cross.

#include "tests/acquisitions/DiffusionPhantom.h"
#include "tests/modules/MainWindowGlTest.h"
#include "tests/modules/transfer_function/FileDialogDriver.h"
#include "tests/shell/ModalCloser.h"
#include "tests/tractography/VtkReaderCheck.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/FileManagerModule.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTIToolTab.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTITractographyToolTab.h"
#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/submodule/VisSubModuleDTI.h"
#include "modules/visualization/submodules/roi/controllers/ControllerROIToolTab.h"
#include "modules/visualization/submodules/roi/model/ModelROI.h"
#include "modules/visualization/submodules/roi/submodule/VisSubModuleROI.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/tractography/FiberCluster.h"
#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "renderer/RenderingSurface.h"
#include "shell/QMainWindowFELN.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QtTest>

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
using feln_test::waitFor;

constexpr int N = 24, Z = 24;

bool inBundleA(int x) { return x >= 4 && x <= 8; }
bool inBundleB(int x) { return x >= 15 && x <= 19; }

std::string writePhantom()
{
    const std::string stem = QDir::tempPath().toStdString() + "/feln_roi_window_" +
                             std::to_string(QCoreApplication::applicationPid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return feln_test::writeDiffusionPhantom(stem, N, Z, [](int x, int y, int) {
        Eigen::Vector3d l(0.7e-3, 0.7e-3, 0.7e-3);
        if ((inBundleA(x) || inBundleB(x)) && y >= 8 && y <= 15)
            l = Eigen::Vector3d(0.2e-3, 0.2e-3, 1.7e-3);
        return Eigen::Matrix3d(l.asDiagonal());
    });
}

void screenshot(VisualizationModule& module, const std::string& name)
{
    const char* path = std::getenv("FELN_SCREENSHOT");
    if (path == nullptr)
        return;
    feln_test::saveViews(module, QString::fromLocal8Bit(path).replace(".png", QString::fromStdString("_" + name + ".png"))
                                     .toStdString());
}

/// The x voxel columns the bundle's fibers pass through (texture space to voxels).
std::set<int> columnsOf(FiberClusterSet& fibers)
{
    std::set<int> rows;
    if (!fibers.retrieveFibersFromGPU())
        return rows;
    for (unsigned c = 0; c < fibers.size(); ++c)
    {
        const FiberCluster* cluster = fibers[c];
        const FiberCluster::my_vec4* v = cluster->getFiberVertices();
        if (v == nullptr)
            continue;
        for (unsigned k = 0; k < cluster->getNumFiberSegmentPoints(); ++k)
            rows.insert(static_cast<int>(std::floor(v[k].x * N)));
    }
    return rows;
}

class ROIWindowGL : public feln_test::MainWindowGlTest
{
protected:
    void TearDown() override
    {
        feln_test::MainWindowGlTest::TearDown();
        for (const std::string& file : m_files)
            std::remove(file.c_str());
    }

    std::shared_ptr<DiffusionAcquisitionModule> openPhantom()
    {
        const std::string stem = writePhantom();
        for (const std::string& file : feln_test::diffusionPhantomFiles(stem))
            m_files.push_back(file);
        return openNiftiModule<DiffusionAcquisitionModule>(stem + ".nii", "DiffusionAcquisitionModule");
    }

    /// The widget pixel of the centre of voxel (i, j) of the axial view.
    QPoint pixelOf(VisualizationModule& module, float i, float j) const
    {
        const feln_test::ViewSquare square(module.getRenderingSurface(VisualizationModule::VIEW_AXIAL));
        const float x = (i + 0.5f) / (N / 2.0f) - 1.0f;
        const float y = (j + 0.5f) / (N / 2.0f) - 1.0f;
        return square.framePixel(x, -y);
    }

    /// A right-button stroke around the voxel rectangle [i0, i1] x [j0, j1]
    /// through `perEdge` points on each edge.
    void strokeAround(VisualizationModule& module, int i0, int i1, int j0, int j1, int perEdge)
    {
        const float corners[5][2] = {{float(i0), float(j0)}, {float(i1), float(j0)}, {float(i1), float(j1)},
                                     {float(i0), float(j1)}, {float(i0), float(j0)}};
        std::vector<QPoint> path;
        for (int e = 0; e < 4; ++e)
            for (int k = 1; k <= perEdge; ++k)
            {
                const float t = float(k) / float(perEdge);
                path.push_back(pixelOf(module, corners[e][0] + t * (corners[e + 1][0] - corners[e][0]),
                                       corners[e][1] + t * (corners[e + 1][1] - corners[e][1])));
            }
        ::testing::internal::CaptureStdout();
        feln_test::dragInView(feln_test::viewWidget(module, VisualizationModule::VIEW_AXIAL),
                              pixelOf(module, float(i0), float(j0)), path, Qt::RightButton);
        QApplication::processEvents();
        ::testing::internal::GetCapturedStdout();
    }

    std::vector<std::string> m_files;
};
} // namespace

TEST_F(ROIWindowGL, RegionsDrawnOnTheAxialViewSeedAndFilterTheTracking)
{
    auto module = openPhantom();
    ASSERT_TRUE(module);
    auto* dti = dynamic_cast<VisSubModuleDTIBase*>(module->getVisSubModule("VisSubModuleDTI"));
    auto* roi = dynamic_cast<VisSubModuleROIBase*>(module->getVisSubModule("VisSubModuleROI"));
    auto* slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(module->getVisSubModule("VisSubModule2D3DSlicing"));
    ASSERT_NE(dti, nullptr);
    ASSERT_NE(roi, nullptr);
    ASSERT_NE(slicing, nullptr);
    ModelDTI* modelDTI = dti->getModelDTI();
    ModelROI* model = roi->getModelROI();
    ControllerROIToolTab* controller = roi->getControllerROIToolTab();
    ::testing::internal::CaptureStdout();
    dti->getControllerDTIToolTab()->computeTensor(1); // LLS
    dti->getControllerDTITractographyToolTab()->addFiberBundle(true, "phantom", true);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(modelDTI->isDTIComputed());
    const int bundle = modelDTI->getFiberBundleID(0);
    const int z = slicing->getModel2DSlice()->getAxialSlice(Model2DSlice::VIEW_ORDER) - 1;

    controller->setFreeDrawROI(true);
    const int seed = controller->createNewROI(ModelROI::TYPE_SEED, "phantom", bundle);
    strokeAround(*module, 2, 21, 9, 14, 6);
    screenshot(*module, "seed");
    ASSERT_EQ(model->getNumberOfROIs(), 1u);
    const ModelROI::roi seedRegion = model->getROIbyID(static_cast<std::uint32_t>(seed));
    EXPECT_EQ(seedRegion.plane, ModelROI::PLANE_AXIAL);
    std::set<std::array<int, 3>> expected;
    for (int x = 2; x <= 21; ++x)
        for (int y = 9; y <= 14; ++y)
            expected.insert({x, y, z});
    std::set<std::array<int, 3>> got;
    for (size_t k = 0; k + 2 < seedRegion.voxelIndices.size(); k += 3)
        got.insert({seedRegion.voxelIndices[k], seedRegion.voxelIndices[k + 1], seedRegion.voxelIndices[k + 2]});
    EXPECT_EQ(got, expected) << "the voxels inside the outline";

    RenderingSurface* view3D = module->getRenderingSurface(VisualizationModule::VIEW_3D);
    std::shared_ptr<FiberClusterSet> fibers = modelDTI->getFiberBundleSet(0);
    ASSERT_TRUE(fibers);
    view3D->setRenderingContext();
    std::set<int> rows = columnsOf(*fibers);
    ASSERT_FALSE(rows.empty()) << "fibers tracked from the drawn seed region: " << fibers->size() << " clusters, "
                               << modelDTI->getFiberBundleData(0).seeds->numSeeds << " seeds, "
                               << modelDTI->getFiberBundleData(0).roiSeedVoxels.size() << " seed integers; "
                               << modelDTI->getLastTrackingError() << " points " << (*fibers)[0]->getNumFiberSegmentPoints()
                               << " fibers " << (*fibers)[0]->getNumFibers();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), inBundleA));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), inBundleB));

    // An AND region on bundle A, drawn on another axial slice, keeps only that bundle.
    Model2DSlice* slices = slicing->getModel2DSlice();
    slices->notify(slices->setAxialSlice(20), nullptr);
    QApplication::processEvents();
    controller->createNewROI(ModelROI::TYPE_AND, "phantom", bundle);
    strokeAround(*module, 3, 9, 7, 16, 4);
    EXPECT_EQ(model->getROIbyIndex(1).slice, 20u);
    screenshot(*module, "and");
    ASSERT_EQ(model->getNumberOfROIs(), 2u);
    fibers = modelDTI->getFiberBundleSet(0);
    ASSERT_TRUE(fibers);
    view3D->setRenderingContext();
    rows = columnsOf(*fibers);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](int x) { return x >= 3 && x <= 9; }))
        << "columns " << *rows.begin() << " to " << *rows.rbegin();

    // A stroke of two moves leaves no region.
    controller->createNewROI(ModelROI::TYPE_NOT, "phantom", bundle);
    ::testing::internal::CaptureStdout();
    feln_test::dragInView(feln_test::viewWidget(*module, VisualizationModule::VIEW_AXIAL), pixelOf(*module, 10, 10),
                          {pixelOf(*module, 11, 10), pixelOf(*module, 12, 10)}, Qt::RightButton);
    QApplication::processEvents();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(model->getNumberOfROIs(), 2u);

    // Saved with the fibers, removed, loaded again.
    const std::string base = QDir::tempPath().toStdString() + "/feln_roi_window_saved_" +
                             std::to_string(QCoreApplication::applicationPid());
    view3D->setRenderingContext();
    ASSERT_TRUE(controller->saveROI(bundle, "phantom", base)) << controller->getLastError();
    m_files.push_back(base + ".roi");
    m_files.push_back(fibers->fileNameFor(base));
    EXPECT_TRUE(std::ifstream(fibers->fileNameFor(base)).good()) << fibers->fileNameFor(base);
    std::vector<std::string> lines;
    {
        std::ifstream in(base + ".roi");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    ASSERT_GT(lines.size(), 8u);
    const std::vector<std::uint32_t> ids = model->getROIidInformation();
    ::testing::internal::CaptureStdout();
    for (const std::uint32_t id : ids)
        controller->removeROI(static_cast<int>(id), false);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(model->getNumberOfROIs(), 0u);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(controller->loadROI(lines));
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(model->getNumberOfROIs(), 2u);
    EXPECT_EQ(model->getROIbyIndex(0).type, ModelROI::TYPE_SEED);
    EXPECT_EQ(model->getROIbyIndex(1).type, ModelROI::TYPE_AND);
    std::set<std::array<int, 3>> reloaded;
    const ModelROI::roi again = model->getROIbyIndex(0);
    for (size_t k = 0; k + 2 < again.voxelIndices.size(); k += 3)
        reloaded.insert({again.voxelIndices[k], again.voxelIndices[k + 1], again.voxelIndices[k + 2]});
    EXPECT_EQ(reloaded, expected);
    fibers = modelDTI->getFiberBundleSet(0);
    ASSERT_TRUE(fibers);
    view3D->setRenderingContext();
    rows = columnsOf(*fibers);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](int x) { return x >= 3 && x <= 9; }));
    screenshot(*module, "loaded");

    // The regions and their fibers are one set of files, replaced whole or
    // not at all. Saved from the panel, as the user does, over an older set
    // whose other file cannot be written: the fibers' name taken by a folder,
    // or the regions' by a named pipe (which the save dialog offers).
    auto* save = window->findChild<QPushButton*>("pushSaveROI");
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());
    auto readAll = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    struct Case
    {
        std::string base;
        std::string blocked;   // a folder or a named pipe
        std::string untouched; // an older file of the set
        std::string why;
    };
    const std::string first = base + "_fibers", second = base + "_regions";
    const Case cases[] = {
        {first, fibers->fileNameFor(first), first + ".roi", "it is a folder, not a file"},
        {second, second + ".roi", fibers->fileNameFor(second), "it is a named pipe, not a regular file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.blocked);
        const bool pipe = c.why.find("pipe") != std::string::npos;
        if (pipe)
            ASSERT_EQ(::mkfifo(c.blocked.c_str(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(c.blocked)));
        {
            std::ofstream(c.untouched, std::ios::binary) << "the older file of the set\n";
        }
        m_files.push_back(c.untouched);
        feln_test::FileDialogDriver files({QString::fromStdString(c.base + ".roi")});
        ModalCloser boxes(QMessageBox::Yes); // yes to replacing the older file; the error box is closed
        view3D->setRenderingContext();
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        QTest::mouseClick(save, Qt::LeftButton);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        if (pipe)
            std::remove(c.blocked.c_str());
        else
            QDir(QString::fromStdString(c.blocked)).removeRecursively();
        ASSERT_EQ(files.captions, QStringList{"Save ROI(s)"});
        ASSERT_FALSE(boxes.seen.isEmpty());
        EXPECT_EQ(boxes.seen.filter("Error|").size(), 1) << boxes.seen.join("\n").toStdString();
        EXPECT_EQ(boxes.seen.back().toStdString(),
                  "Error|Failed to save file: The ROI file " + c.base + ".roi and its fibers " +
                      fibers->fileNameFor(c.base) + " were not saved: " + c.blocked + ": " + c.why +
                      ". The files that were there are left as they were.");
        EXPECT_TRUE(readAll(c.untouched) == "the older file of the set\n") << c.untouched << " was replaced";
        // Nothing is left beside them.
        const QString stem = QFileInfo(QString::fromStdString(c.base)).fileName();
        const QStringList left = QDir(QFileInfo(QString::fromStdString(c.base)).absolutePath())
                                     .entryList({stem + "*", "." + stem + "*"},
                                                QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, QStringList{QFileInfo(QString::fromStdString(c.untouched)).fileName()});
    }
}

namespace
{
/// A grid of 14 x 9 x 8 voxels of 2.0 x 2.5 x 3.0 mm whose voxel axes are
/// turned `turn` degrees about the scanner's S axis and `tilt` degrees about
/// its R axis; with `mirrored` the first two voxel axes are swapped, the
/// first running from front to back, the second from left to right (a
/// permuted storage with a negative voxel-to-world determinant).
feln_test::PhantomGrid obliqueGrid(double turn, double tilt, bool mirrored)
{
    feln_test::PhantomGrid grid;
    const int dims[3] = {14, 9, 8};
    const float spacing[3] = {2.0f, 2.5f, 3.0f};
    const double a = turn * M_PI / 180.0, b = tilt * M_PI / 180.0;
    const Eigen::Matrix3d rotation = Eigen::AngleAxisd(b, Eigen::Vector3d::UnitX()).toRotationMatrix() *
                                     Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    Eigen::Matrix3d axes = Eigen::Matrix3d::Identity();
    if (mirrored)
        axes << 0, -1, 0, -1, 0, 0, 0, 0, 1;
    const Eigen::Matrix3d columns = rotation * axes;
    const double origin[3] = {-17.5, 9.25, -31.0};
    for (int r = 0; r < 3; ++r)
    {
        grid.dims[r] = dims[r];
        grid.spacing[r] = spacing[r];
        for (int c = 0; c < 3; ++c)
            grid.srow[r][c] = float(columns(r, c) * spacing[c]);
        grid.srow[r][3] = float(origin[r]);
    }
    return grid;
}

/// Voxel index (x, y, z of the file) to scanner RAS millimetres by the sform.
Eigen::Vector3d toScanner(const feln_test::PhantomGrid& grid, const Eigen::Vector3d& index)
{
    Eigen::Vector3d p;
    for (int r = 0; r < 3; ++r)
        p[r] = grid.srow[r][0] * index[0] + grid.srow[r][1] * index[1] + grid.srow[r][2] * index[2] + grid.srow[r][3];
    return p;
}

/// A point of a fiber file (millimetres) in scanner RAS millimetres, as the
/// README tells it: the voxel axes of the volume as the application shows it
/// are the file's axes, each assigned to the scanner axis (L, P or S) its LPS
/// direction is closest to and reversed when it points the other way; the
/// point's coordinates with x and y negated, divided by the voxel sizes, are
/// the continuous voxel indices along those axes plus one half.
Eigen::Vector3d fiberPointToScanner(const feln_test::PhantomGrid& grid, const std::array<double, 3>& point)
{
    const double u[3] = {-point[0], -point[1], point[2]};
    Eigen::Vector3d index;
    for (int j = 0; j < 3; ++j)
    {
        // LPS direction of file axis j.
        const double d[3] = {-grid.srow[0][j], -grid.srow[1][j], grid.srow[2][j]};
        int n = 0;
        for (int c = 1; c < 3; ++c)
            if (std::fabs(d[c]) > std::fabs(d[n]))
                n = c;
        const double c = u[n] / double(grid.spacing[j]) - 0.5;
        index[j] = d[n] < 0.0 ? double(grid.dims[j] - 1) - c : c;
    }
    return toScanner(grid, index);
}

class ObliqueFiberFileGL : public ROIWindowGL, public ::testing::WithParamInterface<int>
{
};
} // namespace

// The fiber file written beside a saved .roi, for oblique, anisotropic series
// of both determinant signs (one of them stored with permuted axes): a
// bundle along the file's first voxel axis in its row y 4, z 4, isotropic
// elsewhere, tracked from the whole volume (seeds spread symmetrically about
// each voxel's centre). Its points, read with VTK's reader and taken to
// scanner coordinates as the README tells, are straight lines along that
// axis where the series' sform puts it, centred on the row's centre line.
TEST_P(ObliqueFiberFileGL, TheFiberFileBesideASavedROIMapsOntoTheSeriesScannerCoordinates)
{
    const feln_test::PhantomGrid grid = GetParam() == 0 ? obliqueGrid(20.0, 12.0, false) : obliqueGrid(-15.0, 8.0, true);
    const std::string stem = QDir::tempPath().toStdString() + "/feln_roi_window_oblique_" +
                             std::to_string(QCoreApplication::applicationPid()) + "_" + std::to_string(GetParam());
    feln_test::writeDiffusionPhantom(stem, grid, [](int, int y, int z) {
        Eigen::Vector3d l(0.7e-3, 0.7e-3, 0.7e-3);
        if (y == 4 && z == 4)
            l = Eigen::Vector3d(1.7e-3, 0.2e-3, 0.2e-3);
        return Eigen::Matrix3d(l.asDiagonal());
    });
    for (const std::string& file : feln_test::diffusionPhantomFiles(stem))
        m_files.push_back(file);
    auto module = openNiftiModule<DiffusionAcquisitionModule>(stem + ".nii", "DiffusionAcquisitionModule");
    ASSERT_TRUE(module);
    auto* dti = dynamic_cast<VisSubModuleDTIBase*>(module->getVisSubModule("VisSubModuleDTI"));
    auto* roi = dynamic_cast<VisSubModuleROIBase*>(module->getVisSubModule("VisSubModuleROI"));
    ASSERT_NE(dti, nullptr);
    ASSERT_NE(roi, nullptr);
    ModelDTI* modelDTI = dti->getModelDTI();
    ::testing::internal::CaptureStdout();
    dti->getControllerDTIToolTab()->computeTensor(1); // LLS
    ControllerDTITractographyToolTab* tracts = dti->getControllerDTITractographyToolTab();
    tracts->addFiberBundle(true, "oblique", true);
    tracts->setActivatedROIPlaneFilter(false);
    modelDTI->setSeedCreationFA(0.3f);
    modelDTI->setFiberLengthMin(4);
    tracts->computeGlobalTractography();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(modelDTI->getLastTrackingError(), "");
    const std::shared_ptr<FiberClusterSet> fibers = modelDTI->getFiberBundleSet(0);
    ASSERT_TRUE(fibers);

    const std::string base = stem + "_saved";
    m_files.push_back(base + ".roi");
    m_files.push_back(fibers->fileNameFor(base));
    module->getRenderingSurface(VisualizationModule::VIEW_3D)->setRenderingContext();
    ::testing::internal::CaptureStdout();
    const bool saved = roi->getControllerROIToolTab()->saveROI(modelDTI->getFiberBundleID(0), "oblique", base);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(saved) << roi->getControllerROIToolTab()->getLastError();
    ASSERT_EQ(fibers->fileNameFor(base), base + "_RAS.vtk");
    const vtkcheck::PolyData data = vtkcheck::readWithVtk(base + "_RAS.vtk");
    ASSERT_TRUE(data.ok) << data.error;
    ASSERT_GT(data.lines.size(), 100u);

    // The row's centre line and the direction of the file's first voxel axis.
    const Eigen::Vector3d centre = toScanner(grid, Eigen::Vector3d(0, 4, 4));
    const Eigen::Vector3d axis = (toScanner(grid, Eigen::Vector3d(1, 4, 4)) - centre).normalized();
    double bent = 0.0, outside = 0.0, lowest = 1e9, highest = -1e9;
    Eigen::Vector3d offsets = Eigen::Vector3d::Zero();
    for (const std::vector<long>& line : data.lines)
    {
        ASSERT_FALSE(line.empty());
        const Eigen::Vector3d first = fiberPointToScanner(grid, data.points[std::size_t(line.front())]);
        // Where the fiber crosses the plane of voxel 0 of the row, against the centre line.
        const Eigen::Vector3d offset = (first - centre) - axis * axis.dot(first - centre);
        offsets += offset;
        for (long k : line)
        {
            const Eigen::Vector3d p = fiberPointToScanner(grid, data.points[std::size_t(k)]);
            const Eigen::Vector3d q = p - first;
            bent = std::max(bent, (q - axis * axis.dot(q)).norm());
            // Within the row's voxels: half a voxel (2.5 and 3.0 mm) about the centre line.
            const Eigen::Vector3d fromCentre = (p - centre) - axis * axis.dot(p - centre);
            outside = std::max(outside, fromCentre.norm());
            const double along = axis.dot(p - centre) / 2.0; // voxels of 2 mm
            lowest = std::min(lowest, along);
            highest = std::max(highest, along);
        }
    }
    EXPECT_LT(bent, 0.05) << "mm off a straight line along the file's first voxel axis";
    EXPECT_LT((offsets / double(data.lines.size())).norm(), 0.05) << "mm between the bundle's and the row's centres";
    EXPECT_LT(outside, std::hypot(1.25, 1.5)) << "mm from the row's centre line: within its voxels";
    EXPECT_LT(lowest, 1.0) << "the fibers run along the whole row";
    EXPECT_GT(highest, 12.0);
}

INSTANTIATE_TEST_SUITE_P(Grids, ObliqueFiberFileGL, ::testing::Values(0, 1));
