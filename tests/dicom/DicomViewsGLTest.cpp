// DICOM series written by pydicom, opened the way a user opens them (the file
// manager's controller loads the folder into the acquisition set of a real
// main window) and read back from the views: the default window the volume
// model takes from the files, and the grey levels of the axial view.
// FELN_SCREENSHOT_DIR names a folder that receives each test's axial frame.
#include "DiffusionFixture.h"
#include "PydicomWriter.h"

#include "tests/shell/ModalCloser.h"

#include "tests/modules/MainWindowGlTest.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleSingleVolumeRenderer.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/preprocessing/QWidgetGDCMPreProcessFiles.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <QTabWidget>
#include <QTableWidget>

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using feln_test::PydicomElements;
using feln_test::PydicomFile;

constexpr int N = 12;
constexpr int SLICES = 4;

/// A folder of SLICES axial files of N x N voxels: the left, middle and right
/// thirds of every slice hold `values[0]`, `values[1]` and `values[2]`.
struct Series
{
    std::string modality = "CT";
    std::string sopClass = "1.2.840.10008.5.1.4.1.1.2";
    uint16_t bitsAllocated = 16;
    bool isSigned = true;
    std::array<int64_t, 3> values{};
    /// Window centre and width texts; none when empty.
    std::string centre, width;
    std::string intercept = "0";
    /// Photometric Interpretation; MONOCHROME2 when empty.
    std::string photometric;
};

std::filesystem::path fixtureFolder(const std::string& name)
{
    return std::filesystem::temp_directory_path() /
           ("feln_dicom_gl_" + std::to_string(QCoreApplication::applicationPid())) / name;
}

std::filesystem::path writeSeries(const std::string& name, const Series& series)
{
    const std::filesystem::path folder = fixtureFolder(name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<PydicomFile> files;
    for (int k = 0; k < SLICES; ++k)
    {
        PydicomFile file;
        file.path = folder / ("slice" + std::to_string(k) + ".dcm");
        file.elements.add(0x00080016, "UI", QString::fromStdString(series.sopClass))
            .add(0x00080060, "CS", QString::fromStdString(series.modality))
            .add(0x0020000D, "UI", "1.2.826.0.1.3680043.10.1")
            .add(0x0020000E, "UI", "1.2.826.0.1.3680043.10.1.1")
            .add(0x00200013, "IS", QString::number(k + 1))
            .add(0x00200032, "DS", QJsonArray{"0", "0", QString::number(k)})
            .add(0x00200037, "DS", QJsonArray{"1", "0", "0", "0", "1", "0"})
            .add(0x00280030, "DS", QJsonArray{"1", "1"})
            .add(0x00180050, "DS", "1")
            .add(0x00281052, "DS", QString::fromStdString(series.intercept))
            .add(0x00281053, "DS", "1");
        if (!series.centre.empty())
            file.elements.add(0x00281050, "DS", QString::fromStdString(series.centre))
                .add(0x00281051, "DS", QString::fromStdString(series.width));
        if (!series.photometric.empty())
            file.elements.add(0x00280004, "CS", QString::fromStdString(series.photometric));
        file.pixels.rows = N;
        file.pixels.columns = N;
        file.pixels.bitsAllocated = series.bitsAllocated;
        file.pixels.bitsStored = series.bitsAllocated;
        file.pixels.isSigned = series.isSigned;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                file.pixels.values.push_back(series.values[static_cast<std::size_t>(x * 3 / N)]);
        files.push_back(std::move(file));
    }
    const std::string error = feln_test::writeWithPydicom(files);
    EXPECT_EQ(error, "");
    return folder;
}

/// Mean red of the left, middle and right thirds of the axial view's square
/// (centred, side min(width, height)), away from the borders between thirds.
std::array<double, 3> thirds(const QImage& frame)
{
    const int side = std::min(frame.width(), frame.height());
    const int x0 = (frame.width() - side) / 2;
    const int y0 = (frame.height() - side) / 2;
    std::array<double, 3> means{};
    for (int third = 0; third < 3; ++third)
    {
        long long sum = 0, count = 0;
        const int left = x0 + side * third / 3 + side / 12;
        const int right = x0 + side * (third + 1) / 3 - side / 12;
        for (int y = y0 + side / 6; y < y0 + side - side / 6; ++y)
            for (int x = left; x < right; ++x)
            {
                sum += qRed(frame.pixel(x, y));
                ++count;
            }
        means[static_cast<std::size_t>(third)] = count > 0 ? double(sum) / double(count) : -1.0;
    }
    return means;
}

class DicomViewsGL : public feln_test::MainWindowGlTest
{
protected:
    void TearDown() override
    {
        feln_test::MainWindowGlTest::TearDown();
        std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                    ("feln_dicom_gl_" + std::to_string(QCoreApplication::applicationPid())));
    }

    /// Loads the folder through the file manager; the module once its four views are up.
    std::shared_ptr<AcquisitionModule> open(const std::filesystem::path& folder)
    {
        ::testing::internal::CaptureStdout();
        fileManager->getController()->loadDicomFolder(folder.string());
        ::testing::internal::GetCapturedStdout();
        std::shared_ptr<AcquisitionModule> module = moduleOfClass<AcquisitionModule>("AcquisitionModule");
        if (module && !feln_test::waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000))
            ADD_FAILURE() << "views not initialised";
        return module;
    }

    static ModelVolume* volumeOf(AcquisitionModule& module)
    {
        auto* hub = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module.getVisSubModule("VisSubModuleBaseVolumeRenderer"));
        return hub != nullptr ? hub->getModelVolume() : nullptr;
    }

    static std::array<double, 3> axialThirds(VisualizationModule& module, const char* name)
    {
        const QImage frame = feln_test::frameOf(module, 1);
        if (const char* folder = std::getenv("FELN_SCREENSHOT_DIR"))
            frame.save(QString::fromUtf8(folder) + "/" + name + ".png");
        return thirds(frame);
    }
};
} // namespace

TEST_F(DicomViewsGL, CtSeriesOpensOnItsSoftTissueWindow)
{
    // Air, soft tissue and dense bone under the usual brain window 40/400.
    Series series;
    series.values = {-1024, 40, 1976};
    series.centre = "40";
    series.width = "400";
    std::shared_ptr<AcquisitionModule> module = open(writeSeries("ct", series));
    ASSERT_TRUE(module);
    felnAcquisition* acquisition = module->getAcquisition();
    ASSERT_NE(acquisition, nullptr);
    EXPECT_EQ(acquisition->getRawUmin(), -1024);
    EXPECT_EQ(acquisition->getUmax(), 3000);
    ModelVolume* volume = volumeOf(*module);
    ASSERT_NE(volume, nullptr);
    // HU -160 .. 239 in stored units (value + 1024), not HU 864 .. 1263.
    int low = -1, high = -1;
    volume->getEstimateDefaultRanges(low, high);
    EXPECT_EQ(low, 864);
    EXPECT_EQ(high, 1263);
    EXPECT_EQ(volume->getThreshold(), 865);

    // Soft tissue (stored 1064) halfway up the ramp; air black; bone white.
    // The voxel x axis may run either way across the view.
    const std::array<double, 3> red = axialThirds(*module, "ct_axial");
    EXPECT_NEAR(red[1], 255.0 * (1064 - 864) / (1263 - 864), 12.0) << "soft tissue";
    EXPECT_LT(std::min(red[0], red[2]), 5.0) << "air";
    EXPECT_GT(std::max(red[0], red[2]), 250.0) << "bone";
}

TEST_F(DicomViewsGL, CtSeriesWithARescaleInterceptOpensOnTheSameWindow)
{
    // The usual scanner form: unsigned stored values, intercept -1024.
    Series series;
    series.isSigned = false;
    series.intercept = "-1024";
    series.values = {0, 1064, 3000};
    series.centre = "40";
    series.width = "400";
    std::shared_ptr<AcquisitionModule> module = open(writeSeries("ct_unsigned", series));
    ASSERT_TRUE(module);
    ModelVolume* volume = volumeOf(*module);
    ASSERT_NE(volume, nullptr);
    int low = -1, high = -1;
    volume->getEstimateDefaultRanges(low, high);
    EXPECT_EQ(low, 864);
    EXPECT_EQ(high, 1263);
    const std::array<double, 3> red = axialThirds(*module, "ct_unsigned_axial");
    EXPECT_NEAR(red[1], 255.0 * (1064 - 864) / (1263 - 864), 12.0) << "soft tissue";
}

TEST_F(DicomViewsGL, EightBitMrSeriesShowsItsGreyLevels)
{
    Series series;
    series.modality = "MR";
    series.sopClass = "1.2.840.10008.5.1.4.1.1.4";
    series.bitsAllocated = 8;
    series.isSigned = false;
    series.values = {0, 100, 200};
    std::shared_ptr<AcquisitionModule> module = open(writeSeries("mr8", series));
    ASSERT_TRUE(module) << "the 8-bit series opens a tab";
    felnAcquisition* acquisition = module->getAcquisition();
    ASSERT_NE(acquisition, nullptr);
    EXPECT_EQ(acquisition->getBitsAllocated(), 16);
    EXPECT_EQ(acquisition->getUmax(), 200);
    ModelVolume* volume = volumeOf(*module);
    ASSERT_NE(volume, nullptr) << "the volume sub-module takes the widened voxels";
    int low = -1, high = -1;
    volume->getEstimateDefaultRanges(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 200);

    // The default ramp over 0 .. 200: 100 is mid grey.
    const std::array<double, 3> red = axialThirds(*module, "mr8_axial");
    EXPECT_NEAR(red[1], 127.5, 12.0);
    EXPECT_LT(std::min(red[0], red[2]), 5.0);
    EXPECT_GT(std::max(red[0], red[2]), 250.0);
}

// MONOCHROME1 shows its lowest value white: the same values as MONOCHROME2
// with dark and bright swapped, the numbers unchanged.
TEST_F(DicomViewsGL, MonochromeOneSeriesShowsLowValuesBright)
{
    Series series;
    series.modality = "MR";
    series.sopClass = "1.2.840.10008.5.1.4.1.1.4";
    series.isSigned = false;
    series.values = {0, 50, 200};
    series.photometric = "MONOCHROME1";
    std::shared_ptr<AcquisitionModule> module = open(writeSeries("mono1", series));
    ASSERT_TRUE(module);
    felnAcquisition* acquisition = module->getAcquisition();
    ASSERT_NE(acquisition, nullptr);
    EXPECT_TRUE(acquisition->isMonochrome1());
    EXPECT_EQ(acquisition->getUmax(), 200);
    // 50 on the ramp 0 .. 200 is a quarter up: three quarters white.
    const std::array<double, 3> red = axialThirds(*module, "mono1_axial");
    EXPECT_NEAR(red[1], 255.0 * 0.75, 12.0);
    EXPECT_LT(std::min(red[0], red[2]), 5.0);
    EXPECT_GT(std::max(red[0], red[2]), 250.0);
}

namespace
{
/// A per-slice diffusion series of 8 x 8 x 3 voxels: one b0 and six directions.
feln_test::Series diffusionSeries()
{
    feln_test::Series s;
    s.x = 8;
    s.y = 8;
    s.z = 3;
    s.measures = feln_test::directions(6);
    s.measures.insert(s.measures.begin(), feln_test::Measure{0, "NONE", std::nullopt});
    s.value = [](std::size_t v, int i, int, int) { return int64_t(v == 0 ? 1000 : 300 + 40 * i); };
    return s;
}
} // namespace

TEST_F(DicomViewsGL, DiffusionFolderOpensInADiffusionTab)
{
    const std::filesystem::path folder = fixtureFolder("dwi");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(feln_test::writePerSlice(folder, diffusionSeries()), "");
    ::testing::internal::CaptureStdout();
    fileManager->getController()->loadDicomFolder(folder.string());
    ::testing::internal::GetCapturedStdout();
    auto module = moduleOfClass<DiffusionAcquisitionModule>("DiffusionAcquisitionModule");
    ASSERT_TRUE(module) << "the diffusion observer opens the new series";
    EXPECT_FALSE(moduleOfClass<AcquisitionModule>("AcquisitionModule"));
    ASSERT_TRUE(feln_test::waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000));
    felnDiffAcquisition* series = module->getAcquisition();
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->getDimensions(3), 7);
    EXPECT_EQ(series->getNumB0Vol(), 1);
    // The tab carries the modality text of the files: Modality and contrast.
    auto* tabs = window->findChild<QTabWidget*>("m_tabWidget_reg");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0).toStdString(), "MR-DIFFUSION ");
    // The b0 volume is drawn: the axial view is not blank.
    const std::array<double, 3> red = axialThirds(*module, "dwi_axial");
    EXPECT_GT(red[1], 20.0);
}

TEST_F(DicomViewsGL, FolderWithAStructuralAndADiffusionSeriesOpensBoth)
{
    // One folder, two series: the dialog lists both and opens each in its tab.
    const std::filesystem::path folder = fixtureFolder("mixed");
    Series structural;
    structural.modality = "MR";
    structural.sopClass = "1.2.840.10008.5.1.4.1.1.4";
    structural.values = {0, 500, 1000};
    const std::filesystem::path t1 = writeSeries("mixed", structural);
    ASSERT_EQ(t1, folder);
    ASSERT_EQ(feln_test::writePerSlice(folder, diffusionSeries()), "");

    auto dialog = std::make_unique<QWidgetGDCMPreProcessFiles>();
    dialog->setController(fileManager->getController().get());
    ::testing::internal::CaptureStdout();
    dialog->checkAndProcessDirectory(QString::fromStdString(folder.string()));
    ::testing::internal::GetCapturedStdout();
    QTableWidget* table = dialog->getTableWidget();
    ASSERT_EQ(table->rowCount(), 2);
    for (int row = 0; row < 2; ++row)
    {
        QMetaObject::invokeMethod(dialog.get(), "on_m_tableWidgetData_clicked", Qt::DirectConnection,
                                  Q_ARG(QModelIndex, table->model()->index(row, 0)));
        ::testing::internal::CaptureStdout();
        QMetaObject::invokeMethod(dialog.get(), "on_m_pushButtonOpenImage_clicked", Qt::DirectConnection);
        ::testing::internal::GetCapturedStdout();
    }
    auto structuralModule = moduleOfClass<AcquisitionModule>("AcquisitionModule");
    auto diffusionModule = moduleOfClass<DiffusionAcquisitionModule>("DiffusionAcquisitionModule");
    ASSERT_TRUE(structuralModule);
    ASSERT_TRUE(diffusionModule);
    EXPECT_EQ(structuralModule->getAcquisition()->getDimensions(2), SLICES);
    EXPECT_EQ(diffusionModule->getAcquisition()->getDimensions(3), 7);
    ModalCloser closer(QMessageBox::No);
    dialog.reset();
    EXPECT_EQ(closer.seen.size(), 1);
}
