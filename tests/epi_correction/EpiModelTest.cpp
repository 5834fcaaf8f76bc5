// The EPI correction model's own arithmetic and files, without the elastix
// programs: output names, the choice of the reference volume, the exact
// ".bval" and ".bvec" texts, gradients re-expressed in the anatomical axes,
// the copy of a volume, the clip level and the normalisation, and the two
// parameter maps.
#include "tests/epi_correction/EpiTestSupport.h"
#include "tests/epi_correction/EpiWorldPhantom.h"
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/dicom/DicomFixture.h"

#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"

#include "modules/visualization/submodules/epi_correction/model/ElastixParameterMap.h"
#include "modules/visualization/submodules/epi_correction/model/ModelEpiCorrection.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>

namespace
{
using feln::epi::Image;
using feln_test::floatImage;
using feln_test::makeSeries;
using feln_test::readFile;

std::uint16_t zero(unsigned, unsigned, unsigned, unsigned)
{
    return 0;
}

struct NamingCase
{
    const char* source;
    const char* expected;
};

TEST(EpiOutputNaming, TakesTheSourceNameWithoutItsEnding)
{
    const NamingCase cases[] = {
        {"/data/dwi.nii", "/out/dwi_epi_corr.nii"},
        {"/data/series.dcm", "/out/series_epi_corr.nii"},
        {"/data/dwi.nii.gz", "/out/dwi.nii.gz_epi_corr.nii"},
        {"/data/DTI_folder", "/out/DTI_folder_epi_corr.nii"},
        {"/data/dwi.NII", "/out/dwi.NII_epi_corr.nii"},
        // No "/": no file name.
        {"dwi.nii", "/out/_epi_corr.nii"},
        {"dwi", "/out/_epi_corr.nii"},
        {"", "/out/_epi_corr.nii"},
        // A name shorter than its ending.
        {"/.nii", "/out/_epi_corr.nii"},
        {"/a/", "/out/_epi_corr.nii"},
    };
    for (const NamingCase& c : cases)
        EXPECT_EQ(ModelEpiCorrection::getOutputPath(c.source, "/out"), c.expected) << c.source;
    EXPECT_EQ(ModelEpiCorrection::getFileName("/a/b/c.nii"), "c.nii");
    EXPECT_EQ(ModelEpiCorrection::getFileName("c.nii"), "");
}

// A private folder per test for the files the model writes.
class EpiFiles : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return folder.path().toStdString() + "/" + name; }
    QTemporaryDir folder;
};

struct BValueCase
{
    std::vector<float> bValues;
    int reference;
    const char* bvalText;
};

TEST_F(EpiFiles, TheReferenceIsTheLastVolumeWithoutWeighting)
{
    const BValueCase cases[] = {
        {{0, 1000, 0, 1000}, 2, "0 1000 0 1000 "},
        {{0, 1000}, 0, "0 1000 "},
        {{1000, 0}, 1, "1000 0 "},
        {{1000, 2000}, -1, "1000 2000 "},
        // Stored as integers: 0.5 is 0, 1.5 is 1 (weighted in this table).
        {{1.5f, 0.5f, 700}, 1, "1 0 700 "},
        {{0}, 0, "0 "},
    };
    for (const BValueCase& c : cases)
    {
        auto series = makeSeries(2, 2, 2, c.bValues, zero);
        ModelEpiCorrection model;
        Image anatomical(4, 4, 4, Image::FLOAT32);
        const std::string output = path("dwi_epi_corr.nii");
        EXPECT_EQ(model.processBvalsAndBvecs(series->m_path, output, series.get(), anatomical), c.reference);
        EXPECT_EQ(readFile(path("dwi_epi_corr.bval")), c.bvalText);
        ASSERT_EQ(model.getBValues().size(), c.bValues.size());
    }
}

TEST_F(EpiFiles, BvecHoldsThreeLinesOfOneValuePerVolume)
{
    auto series = makeSeries(2, 2, 2, {0, 1000, 1000}, zero);
    series->setGradientOrientation(0, 0.0f, 0.0f, 0.0f);
    series->setGradientOrientation(1, 1.0f, 0.0f, 0.0f);
    series->setGradientOrientation(2, 0.0f, -0.70710678f, 0.70710678f);
    ModelEpiCorrection model;
    Image anatomical(4, 4, 4, Image::FLOAT32);
    model.processBvalsAndBvecs(series->m_path, path("x_epi_corr.nii"), series.get(), anatomical);
    // FSL's convention: the anatomical grid's identity direction has a
    // positive determinant, so x is negated.
    EXPECT_EQ(readFile(path("x_epi_corr.bvec")), "0 -1 0 \n0 0 -0.707107 \n0 0 0.707107 \n");
    EXPECT_EQ(readFile(path("x_epi_corr.bval")), "0 1000 1000 ");
}

TEST_F(EpiFiles, AFileThatCannotBeWrittenIsAFailure)
{
    auto series = makeSeries(2, 2, 2, {0, 1000}, zero);
    ModelEpiCorrection model;
    Image anatomical(4, 4, 4, Image::FLOAT32);
    try
    {
        model.processBvalsAndBvecs(series->m_path, path("missing/dwi_epi_corr.nii"), series.get(), anatomical);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_NE(std::string(error.what()).find("missing/dwi_epi_corr.b"), std::string::npos) << error.what();
    }
}

struct GradientCase
{
    const char* name;
    double dirCos[3][3];  // row r: direction of the series' image axis r
    std::array<double, 9> anatomical; // row-major, column c: direction of axis c
    std::array<float, 3> gradient;
    std::array<float, 3> expected;
};

TEST_F(EpiFiles, GradientsAreReexpressedInTheAnatomicalAxes)
{
    const GradientCase cases[] = {
        {"identity both", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.6f, 0.8f, 0.0f},
         {0.6f, 0.8f, 0.0f}},
        // The series' x axis runs along y and its y axis along x: components swap.
        {"permuted series", {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.6f, 0.8f, 0.0f},
         {0.8f, 0.6f, 0.0f}},
        {"flipped series x", {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.6f, 0.0f, 0.8f},
         {-0.6f, 0.0f, 0.8f}},
        // Anatomical axes x along z and z along x: the LPS components come back swapped.
        {"permuted anatomy", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 1, 0, 1, 0, 1, 0, 0}, {0.0f, 0.6f, 0.8f},
         {0.8f, 0.6f, 0.0f}},
        {"both permuted the same way", {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, {0, 0, 1, 0, 1, 0, 1, 0, 0},
         {0.36f, 0.48f, 0.8f}, {0.36f, 0.48f, 0.8f}},
    };
    for (const GradientCase& c : cases)
    {
        auto series = makeSeries(2, 2, 2, {0, 1000}, zero);
        for (std::uint16_t r = 0; r < 3; ++r)
            for (std::uint16_t col = 0; col < 3; ++col)
                series->setDirCos(r, col, c.dirCos[r][col]);
        series->setGradientOrientation(1, c.gradient[0], c.gradient[1], c.gradient[2]);
        Image anatomical(4, 4, 4, Image::FLOAT32);
        anatomical.setDirection(c.anatomical);
        ModelEpiCorrection model;
        model.processBvalsAndBvecs(series->m_path, path("g_epi_corr.nii"), series.get(), anatomical);
        ASSERT_EQ(model.getGradients().size(), 2u) << c.name;
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_FLOAT_EQ(model.getGradients()[1][axis], c.expected[axis]) << c.name << " axis " << axis;
            EXPECT_EQ(model.getGradients()[0][axis], 0.0f) << c.name;
        }
    }
    // The file holds what the table holds ("permuted series" written last would differ).
    EXPECT_EQ(readFile(path("g_epi_corr.bvec")), "0 0.36 \n0 0.48 \n0 0.8 \n");
}

struct FslCase
{
    const char* name;
    std::array<double, 9> anatomical; // row-major, column c: direction of axis c
    ModelEpiCorrection::Turn turn;    // the series' placement: anatomy x seen at turn * x
    std::array<float, 3> gradient;    // along the series' axes (identity direction cosines)
    std::array<double, 3> alongAxes;  // along the anatomical image's axes
    std::array<double, 3> file;       // the .bvec's three values
};

// The .bvec follows FSL's convention (along the image axes of a radiological
// voxel order: x negated when the voxel-to-world matrix has a positive
// determinant), and a direction is turned back by the rigid stage's turn.
TEST_F(EpiFiles, TheBvecTurnsDirectionsWithTheHeadAndFollowsFslsConvention)
{
    const double c = std::sqrt(3.0) / 2.0;
    const FslCase cases[] = {
        {"identity anatomy (positive determinant)", {1, 0, 0, 0, 1, 0, 0, 0, 1}, ModelEpiCorrection::kNoTurn,
         {0.6f, 0.8f, 0.0f}, {0.6, 0.8, 0.0}, {-0.6, 0.8, 0.0}},
        {"anatomy with x reversed (negative determinant)", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, ModelEpiCorrection::kNoTurn,
         {0.6f, 0.8f, 0.0f}, {-0.6, 0.8, 0.0}, {-0.6, 0.8, 0.0}},
        {"anatomy turned 30 degrees about z", {c, -0.5, 0, 0.5, c, 0, 0, 0, 1}, ModelEpiCorrection::kNoTurn,
         {1.0f, 0.0f, 0.0f}, {c, -0.5, 0.0}, {-c, -0.5, 0.0}},
        {"head turned 90 degrees about z", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, -1, 0, 1, 0, 0, 0, 0, 1},
         {1.0f, 0.0f, 0.0f}, {0.0, -1.0, 0.0}, {0.0, -1.0, 0.0}},
        {"head turned 90 degrees about x, anatomy x reversed", {-1, 0, 0, 0, 1, 0, 0, 0, 1},
         {1, 0, 0, 0, 0, -1, 0, 1, 0}, {0.0f, 0.6f, 0.8f}, {0.0, 0.8, -0.6}, {0.0, 0.8, -0.6}},
    };
    for (const FslCase& k : cases)
    {
        auto series = makeSeries(2, 2, 2, {0, 1000}, zero);
        series->setGradientOrientation(1, k.gradient[0], k.gradient[1], k.gradient[2]);
        Image anatomical(4, 4, 4, Image::FLOAT32);
        anatomical.setDirection(k.anatomical);
        ModelEpiCorrection model;
        model.processBvalsAndBvecs(series->m_path, path("f_epi_corr.nii"), series.get(), anatomical, k.turn);
        ASSERT_EQ(model.getGradients().size(), 2u) << k.name;
        const std::vector<std::vector<double>> lines = feln_test::numberLines(readFile(path("f_epi_corr.bvec")));
        ASSERT_EQ(lines.size(), 3u) << k.name;
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_NEAR(model.getGradients()[1][axis], k.alongAxes[axis], 1e-6) << k.name << " axis " << axis;
            ASSERT_EQ(lines[axis].size(), 2u) << k.name;
            EXPECT_EQ(lines[axis][0], 0.0) << k.name;
            EXPECT_NEAR(lines[axis][1], k.file[axis], 1e-5) << k.name << " axis " << axis;
        }
    }
}

TEST(EpiExtraction, CopiesTheVolumeWithItsSpacingAndTransposedDirection)
{
    auto series = makeSeries(3, 2, 2, {0, 1000}, [](unsigned v, unsigned x, unsigned y, unsigned z) {
        return std::uint16_t(1000 * v + 100 * z + 10 * y + x);
    });
    series->setPixelSpacing(0, 1.5);
    series->setPixelSpacing(1, 2.5);
    series->setPixelSpacing(2, 3.0);
    series->setOrigin(0, 40.0);
    // Axis 0 along y, axis 1 along -x, axis 2 along z.
    const double dirCos[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    for (std::uint16_t r = 0; r < 3; ++r)
        for (std::uint16_t c = 0; c < 3; ++c)
            series->setDirCos(r, c, dirCos[r][c]);

    ModelEpiCorrection model;
    Image volume(3, 2, 2, Image::FLOAT32);
    volume.setOrigin({5, 6, 7});
    model.extractImagem(series.get(), 1, volume);
    EXPECT_EQ(volume.getSpacing(), (std::array<double, 3>{1.5, 2.5, 3.0}));
    // The series' own placement (no file of its name to read a translation from).
    EXPECT_EQ(volume.getOrigin(), (std::array<double, 3>{40, 0, 0}));
    // Column c of the image direction is the direction of axis c.
    EXPECT_EQ(volume.getDirection(), (std::array<double, 9>{0, -1, 0, 1, 0, 0, 0, 0, 1}));
    const float* voxels = volume.getBufferAsFloat();
    EXPECT_EQ(voxels[0], 1000.0f);
    EXPECT_EQ(voxels[2], 1002.0f);          // x = 2
    EXPECT_EQ(voxels[3], 1010.0f);          // y = 1
    EXPECT_EQ(voxels[1 + 3 * (1 + 2 * 1)], 1111.0f); // x = 1, y = 1, z = 1

    Image wrongSize(2, 2, 2, Image::FLOAT32);
    EXPECT_THROW(model.extractImagem(series.get(), 0, wrongSize), std::invalid_argument);
}

// A series opened from a NIfTI file reaches elastix where its file places
// it (the loader leaves the file's translation out of the series): every
// extracted voxel, told by its value which file voxel it holds, lies at that
// file voxel's sform position, for both signs of the determinant.
TEST(EpiExtraction, ASeriesOpenedFromNiftiLiesWhereItsFileSaysAndAChangedFileIsRefused)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const double c = std::cos(20.0 * M_PI / 180.0), s = std::sin(20.0 * M_PI / 180.0);
    for (const double sign : {1.0, -1.0})
    {
        const std::string path = folder.path().toStdString() + (sign > 0 ? "/positive.nii" : "/negative.nii");
        feln_test::NiftiHeaderFields fields;
        fields.dim[0] = 4;
        fields.dim[1] = 5;
        fields.dim[2] = 4;
        fields.dim[3] = 3;
        fields.dim[4] = 2;
        const float spacing[3] = {1.5f, 2.0f, 2.5f};
        for (int a = 0; a < 3; ++a)
            fields.pixdim[a + 1] = spacing[a];
        // RAS: axis 0 along (c, s, 0) (reversed for the negative determinant),
        // axis 1 along (-s, c, 0), axis 2 along z, voxel (0, 0, 0) at (-30, 12, 48).
        const float sform[3][4] = {{float(sign * 1.5 * c), float(-2.0 * s), 0.0f, -30.0f},
                                   {float(sign * 1.5 * s), float(2.0 * c), 0.0f, 12.0f},
                                   {0.0f, 0.0f, 2.5f, 48.0f}};
        std::memcpy(fields.srow, sform, sizeof sform);
        std::vector<std::int16_t> voxels(5 * 4 * 3 * 2);
        for (std::size_t i = 0; i < voxels.size(); ++i)
            voxels[i] = std::int16_t(i < 60 ? 1 + i : 7);
        feln_test::writeNifti(path, fields, voxels);
        const std::string stem = path.substr(0, path.size() - 4);
        feln_test::writeText(stem + ".bval", "0 1000\n");
        feln_test::writeText(stem + ".bvec", "0 1\n0 0\n0 0\n");

        NiftiFileLoaderDiffusionAcquisition loader;
        std::unique_ptr<felnAcquisitionAbstract> loaded(loader.loadImage(path));
        auto* series = dynamic_cast<felnDiffAcquisition*>(loaded.get());
        ASSERT_NE(series, nullptr) << loader.getError();
        const unsigned X = series->getDimensions(0), Y = series->getDimensions(1), Z = series->getDimensions(2);
        Image volume(X, Y, Z, Image::FLOAT32);
        ModelEpiCorrection model;
        model.extractImagem(series, 0, volume);
        const std::array<double, 3> origin = volume.getOrigin(), step = volume.getSpacing();
        const std::array<double, 9> D = volume.getDirection();
        double worst = 0.0;
        for (unsigned k = 0; k < Z; ++k)
            for (unsigned j = 0; j < Y; ++j)
                for (unsigned i = 0; i < X; ++i)
                {
                    const int index = int(volume.getBufferAsFloat()[i + X * (j + Y * k)]) - 1;
                    ASSERT_GE(index, 0);
                    const int f[3] = {index % 5, (index / 5) % 4, index / 20};
                    double ras[3];
                    for (int r = 0; r < 3; ++r)
                        ras[r] = sform[r][0] * f[0] + sform[r][1] * f[1] + sform[r][2] * f[2] + sform[r][3];
                    const double lps[3] = {-ras[0], -ras[1], ras[2]};
                    const double at[3] = {double(i), double(j), double(k)};
                    for (int r = 0; r < 3; ++r)
                    {
                        double placed = origin[r];
                        for (int a = 0; a < 3; ++a)
                            placed += D[3 * r + a] * step[a] * at[a];
                        worst = std::max(worst, std::abs(placed - lps[r]));
                    }
                }
        EXPECT_LT(worst, 1e-4) << path;

        // The file replaced by another series since it was opened: refused.
        fields.dim[1] = 6;
        voxels.resize(6 * 4 * 3 * 2, 7);
        feln_test::writeNifti(path, fields, voxels);
        try
        {
            model.extractImagem(series, 0, volume);
            ADD_FAILURE() << "a changed file was read as the series' placement";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_NE(std::string(error.what()).find("no longer holds the diffusion series"), std::string::npos)
                << error.what();
        }
    }
}

struct ClipCase
{
    const char* name;
    std::vector<float> voxels;
    double expected;
};

std::vector<float> background(std::size_t n, float value)
{
    return std::vector<float>(n, value);
}

TEST(EpiClipLevel, LeavesAboutOnePercentOfTheVoxelsAbove)
{
    std::vector<ClipCase> cases;
    {
        // 10000 voxels: r = 99. 100 values 100..199 once each above a background of 10:
        // the walk passes 98 single bins and stops at 101, whose voxel is the 99th.
        ClipCase c{"walk over single bins", background(9900, 10.0f), 101.0};
        for (int v = 100; v < 200; ++v)
            c.voxels.push_back(float(v) + 0.25f);
        cases.push_back(c);
    }
    {
        // The top bin holds exactly r = 99 voxels: the walk stops there.
        ClipCase c{"tie at the top bin", background(9901, 10.0f), 500.0};
        c.voxels.insert(c.voxels.end(), 99, 500.0f);
        cases.push_back(c);
    }
    {
        // 98 at the top, 1 at 400: r = 1 left at bin 499, the empty bins pass, 400 holds it.
        ClipCase c{"walk over empty bins", background(9901, 10.0f), 400.0};
        c.voxels.insert(c.voxels.end(), 98, 500.0f);
        c.voxels.push_back(400.5f);
        cases.push_back(c);
    }
    {
        // 100 voxels: r = trunc(0.99) = 0, the level is the maximum's floor.
        ClipCase c{"small volume", background(99, 3.0f), 41.0};
        c.voxels.push_back(41.9f);
        cases.push_back(c);
    }
    for (const ClipCase& c : cases)
    {
        ASSERT_EQ(c.voxels.size() % 100, 0u) << c.name;
        const Image image = floatImage(unsigned(c.voxels.size() / 100), 10, 10, c.voxels);
        const double maximum = *std::max_element(c.voxels.begin(), c.voxels.end());
        EXPECT_EQ(ModelEpiCorrection::clipLevel(image, maximum), c.expected) << c.name;
    }
}

TEST(EpiNormalisation, ScalesTheClipLevelAndTheFixedMaximumTo10000)
{
    // Moving: 10000 voxels, 9800 at 200, 199 at 250 and one outlier at 1000.
    std::vector<float> moving(10000, 0.0f);
    for (int i = 0; i < 9800; ++i)
        moving[i] = 200.0f;
    for (int i = 9800; i < 9999; ++i)
        moving[i] = 250.0f;
    moving[9999] = 1000.0f; // one outlier above the level
    std::vector<float> fixed(1000, 0.0f);
    fixed[0] = 4.0f;   // below the fixed mask's 5
    fixed[1] = 5.0f;
    fixed[2] = 2000.0f;
    fixed[3] = 500.0f;
    Image movingImage = floatImage(100, 10, 10, moving);
    Image fixedImage = floatImage(10, 10, 10, fixed);
    const auto inputs = ModelEpiCorrection::normaliseForRegistration(movingImage, fixedImage);

    // r = 99: the outlier's bin (1) and then 98 of the 199 at 250: level 250.
    const float* m = movingImage.getBufferAsFloat();
    EXPECT_FLOAT_EQ(m[9999], 10000.0f) << "clipped to the level";
    EXPECT_FLOAT_EQ(m[9800], 10000.0f);
    EXPECT_FLOAT_EQ(m[0], 200.0f / 250.0f * 10000.0f);
    const float* f = fixedImage.getBufferAsFloat();
    EXPECT_FLOAT_EQ(f[2], 10000.0f);
    EXPECT_FLOAT_EQ(f[3], 2500.0f);

    const std::uint8_t* fixedMask = inputs.fixedMask.getBufferAsUInt8();
    const std::uint8_t* movingMask = inputs.movingMask.getBufferAsUInt8();
    ASSERT_NE(fixedMask, nullptr);
    ASSERT_NE(movingMask, nullptr);
    EXPECT_EQ(fixedMask[0], 0);
    EXPECT_EQ(fixedMask[1], 1);
    EXPECT_EQ(fixedMask[2], 1);
    EXPECT_EQ(fixedMask[4], 0);
    // Taken before the clipping: every voxel of 1 or more, the outlier too.
    EXPECT_EQ(std::accumulate(movingMask, movingMask + 10000, 0), 10000);
    EXPECT_EQ(std::accumulate(fixedMask, fixedMask + 1000, 0), 3);
}

TEST(EpiNormalisation, ImagesWithoutSignalAreRefused)
{
    struct Case
    {
        const char* name;
        float movingValue;
        float fixedValue;
        const char* words;
    };
    const Case cases[] = {
        {"anatomy below 5", 100.0f, 4.5f, "anatomical volume"},
        {"empty reference", 0.0f, 100.0f, "no signal"},
        {"reference of single voxels", -1.0f, 100.0f, "too little signal"},
    };
    for (const Case& c : cases)
    {
        std::vector<float> moving(10000, 0.0f);
        if (c.movingValue > 0)
            std::fill(moving.begin(), moving.end(), c.movingValue);
        else if (c.movingValue < 0)
            for (int i = 0; i < 50; ++i)
                moving[i] = 30.0f; // 50 voxels: fewer than the 99 left above the level
        Image movingImage = floatImage(100, 10, 10, moving);
        Image fixedImage = floatImage(10, 10, 10, std::vector<float>(1000, c.fixedValue));
        try
        {
            ModelEpiCorrection::normaliseForRegistration(movingImage, fixedImage);
            ADD_FAILURE() << c.name << ": no exception";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << c.name << ": " << error.what();
        }
    }
}

TEST(EpiParameterMaps, BothStagesCarryTheCorrectionsValues)
{
    const feln::epi::ParameterMap rigid = ModelEpiCorrection::rigidParameterMap();
    const feln::epi::ParameterMap bspline = ModelEpiCorrection::bsplineParameterMap();
    using V = feln::epi::ParameterValues;
    struct Row
    {
        const char* key;
        V rigid;
        V bspline;
    };
    const Row rows[] = {
        {"UseMultiThreadingForMetrics", {"false"}, {"false"}},
        {"FixedInternalImagePixelType", {"float"}, {"float"}},
        {"MovingInternalImagePixelType", {"float"}, {"float"}},
        {"FixedImageDimension", {"3"}, {"3"}},
        {"MovingImageDimension", {"3"}, {"3"}},
        {"UseDirectionCosines", {"true"}, {"true"}},
        {"Registration", {"MultiResolutionRegistration"}, {"MultiResolutionRegistration"}},
        {"Interpolator", {"BSplineInterpolator"}, {"BSplineInterpolator"}},
        {"ResampleInterpolator", {"FinalBSplineInterpolator"}, {"FinalBSplineInterpolator"}},
        {"Resampler", {"DefaultResampler"}, {"DefaultResampler"}},
        {"FixedImagePyramid", {"FixedRecursiveImagePyramid"}, {"FixedRecursiveImagePyramid"}},
        {"MovingImagePyramid", {"MovingRecursiveImagePyramid"}, {"MovingRecursiveImagePyramid"}},
        {"Optimizer", {"AdaptiveStochasticGradientDescent"}, {"AdaptiveStochasticGradientDescent"}},
        {"AutomaticParameterEstimation", {"true"}, {"false"}},
        {"ASGDParameterEstimationMethod", {}, {"DisplacementDistribution"}},
        {"Transform", {"EulerTransform"}, {"BSplineTransform"}},
        {"Metric", {"AdvancedMattesMutualInformation"}, {"AdvancedMattesMutualInformation"}},
        {"FinalGridSpacingInPhysicalUnits", {}, {"2", "1", "3"}},
        {"AutomaticScalesEstimation", {"true"}, {"true"}},
        // The rigid stage starts where the scanner placed the series.
        {"AutomaticTransformInitialization", {"false"}, {"true"}},
        {"MovingImageDerivativeScales", {}, {"1.0", "1.5", "0.5"}},
        {"HowToCombineTransforms", {"Compose"}, {"Compose"}},
        {"ErodeMask", {"false"}, {"false"}},
        {"NumberOfHistogramBins", {"64"}, {"64"}},
        {"NumberOfResolutions", {"4"}, {"1"}},
        {"MaximumNumberOfIterations", {"500"}, {"7000"}},
        {"NumberOfSpatialSamples", {"20000"}, {"15000"}},
        {"CheckNumberOfSamples", {"false"}, {"false"}},
        {"NewSamplesEveryIteration", {"true"}, {"true"}},
        {"ImageSampler", {"RandomCoordinate"}, {"RandomCoordinate"}},
        {"BSplineInterpolationOrder", {"3"}, {"3"}},
        {"FinalBSplineInterpolationOrder", {"1"}, {"1"}},
        {"ResultImagePixelType", {"float"}, {"float"}},
        {"ResultImageFormat", {"nii"}, {"nii"}},
        {"MaximumNumberOfSamplingAttempts", {"100"}, {"5"}},
        {"MaximumStepLength", {}, {"0.5"}},
        {"GridSpacingSchedule", {}, {"3.0"}},
        {"SP_a", {}, {"800"}},
        // One input, one result.
        {"RandomSeed", {"121212"}, {"121212"}},
        // Starting values of the library that no stage replaces.
        {"NumberOfSamplesForExactGradient", {"4096"}, {"4096"}},
        {"DefaultPixelValue", {"0.0"}, {"0.0"}},
        {"WriteResultImage", {"true"}, {"true"}},
        {"WriteIterationInfo", {"false"}, {"false"}},
        {"Metric0Weight", {}, {"1.0"}},
        {"Metric1Weight", {}, {"1.0"}},
    };
    std::size_t rigidKeys = 0, bsplineKeys = 0;
    for (const Row& row : rows)
    {
        auto check = [&](const feln::epi::ParameterMap& map, const V& expected, const char* stage, std::size_t& keys) {
            auto entry = map.find(row.key);
            if (expected.empty())
            {
                EXPECT_EQ(entry, map.end()) << stage << " " << row.key;
                return;
            }
            ++keys;
            ASSERT_NE(entry, map.end()) << stage << " " << row.key;
            EXPECT_EQ(entry->second, expected) << stage << " " << row.key;
        };
        check(rigid, row.rigid, "rigid", rigidKeys);
        check(bspline, row.bspline, "bspline", bsplineKeys);
    }
    // Nothing else is in either map.
    EXPECT_EQ(rigid.size(), rigidKeys);
    EXPECT_EQ(bspline.size(), bsplineKeys);
}

TEST(EpiParameterMaps, LibraryStartingMapsAndTheirFileText)
{
    const feln::epi::ParameterMap bspline = feln::epi::getDefaultParameterMap("bspline", 4, 8.0);
    EXPECT_EQ(bspline.at("GridSpacingSchedule"), (feln::epi::ParameterValues{"8", "4", "2", "1"}));
    EXPECT_EQ(bspline.at("FinalGridSpacingInPhysicalUnits"), (feln::epi::ParameterValues{"8"}));
    EXPECT_EQ(bspline.at("Metric"),
              (feln::epi::ParameterValues{"AdvancedMattesMutualInformation", "TransformBendingEnergyPenalty"}));
    EXPECT_EQ(feln::epi::getDefaultParameterMap("rigid", 2, 8.0).at("NumberOfResolutions"),
              (feln::epi::ParameterValues{"2"}));
    EXPECT_THROW(feln::epi::getDefaultParameterMap("affine-ish", 4, 8.0), std::invalid_argument);

    const feln::epi::ParameterMap map = {{"B", {"1.0", "1.5", "-2", "1e3"}},
                                         {"A", {"true"}},
                                         {"C", {"Compose", "3x", ""}}};
    EXPECT_EQ(feln::epi::parameterFileText(map), "(A \"true\")\n(B 1.0 1.5 -2 1e3)\n(C \"Compose\" \"3x\" \"\")\n");
}

// Sizes elastix was seen to stop on at once with the default pyramid: a
// 10-voxel axis (dipy's small_64D) at four levels, a 2-voxel one at two.
TEST(EpiParameterMaps, PyramidLevelsAreLoweredUntilEveryAxisKeepsTwoVoxels)
{
    using Sizes = std::vector<std::array<unsigned, 3>>;
    struct Row
    {
        const char* name;
        unsigned requested;
        Sizes sizes;
        unsigned levels;
    };
    const Row rows[] = {
        {"a usual series and head", 4, {{256, 256, 176}, {96, 96, 60}}, 4},
        {"16 voxels keep 2 at the fourth level", 4, {{33, 41, 25}, {16, 16, 16}}, 4},
        {"10 voxels would keep 1", 4, {{33, 41, 25}, {10, 10, 10}}, 3},
        {"the anatomy's axis counts as much", 4, {{10, 64, 64}, {64, 64, 64}}, 3},
        {"a series of 2 slices", 4, {{33, 41, 25}, {10, 10, 2}}, 1},
        {"a single slice does not limit", 4, {{33, 41, 25}, {16, 16, 1}}, 4},
        {"7 voxels: two levels", 4, {{7, 7, 7}}, 2},
        {"fewer levels asked stay", 2, {{10, 10, 10}}, 2},
        {"one level always", 1, {{2, 2, 2}}, 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(feln::epi::resolutionsFittingImages(row.requested, row.sizes), row.levels) << row.name;
}

TEST(EpiParameterMaps, FittingAMapLowersItsLevelsAndKeepsTheFinestGridSpacings)
{
    const std::vector<std::array<unsigned, 3>> small = {{33, 41, 25}, {10, 10, 10}};
    feln::epi::ParameterMap rigid = ModelEpiCorrection::rigidParameterMap();
    feln::epi::ParameterMap expected = rigid;
    expected["NumberOfResolutions"] = {"3"};
    EXPECT_EQ(feln::epi::fitResolutionsToImages(rigid, small), 3u);
    EXPECT_EQ(rigid, expected) << "only the level count changes";

    feln::epi::ParameterMap bspline = feln::epi::getDefaultParameterMap("bspline", 4, 8.0);
    EXPECT_EQ(feln::epi::fitResolutionsToImages(bspline, small), 3u);
    EXPECT_EQ(bspline.at("GridSpacingSchedule"), (feln::epi::ParameterValues{"4", "2", "1"}));
    feln::epi::ParameterMap perAxis = bspline;
    perAxis["NumberOfResolutions"] = {"2"};
    perAxis["GridSpacingSchedule"] = {"4", "4", "2", "2", "2", "1"};
    EXPECT_EQ(feln::epi::fitResolutionsToImages(perAxis, {{3, 3, 3}}), 1u);
    EXPECT_EQ(perAxis.at("GridSpacingSchedule"), (feln::epi::ParameterValues{"2", "2", "1"}));

    // The correction's own B-spline stage runs one level and keeps it.
    feln::epi::ParameterMap ownBSpline = ModelEpiCorrection::bsplineParameterMap();
    const feln::epi::ParameterMap before = ownBSpline;
    EXPECT_EQ(feln::epi::fitResolutionsToImages(ownBSpline, small), 1u);
    EXPECT_EQ(ownBSpline, before);

    // A map with its own pyramid schedule, or without a level count, is not touched.
    feln::epi::ParameterMap scheduled = ModelEpiCorrection::rigidParameterMap();
    scheduled["ImagePyramidSchedule"] = {"8", "8", "8", "4", "4", "4", "2", "2", "2", "1", "1", "1"};
    const feln::epi::ParameterMap scheduledBefore = scheduled;
    EXPECT_EQ(feln::epi::fitResolutionsToImages(scheduled, small), 4u);
    EXPECT_EQ(scheduled, scheduledBefore);
    feln::epi::ParameterMap bare = {{"Transform", {"EulerTransform"}}};
    EXPECT_EQ(feln::epi::fitResolutionsToImages(bare, small), 0u);
    EXPECT_EQ(bare.size(), 1u);
}
} // namespace

// The anatomical volume is a file the user chooses; what is not NIfTI goes to
// GDCM through ITK. The damaged DICOM files found by fuzzing the DICOM import
// (asserting, crashing or allocating 4 GiB inside GDCM when opened there) are
// refused with their reason, and sound files of both kinds read after each.
TEST(EpiAnatomicalFile, DamagedDicomFilesAreRefusedWithTheirReasonAndSoundFilesStillRead)
{
    const std::filesystem::path kept = std::filesystem::path(FELN_FUZZ_REGRESSIONS) / "feln_fuzz_dicom_file";
    // Kept files that GDCM still decodes (the import loads them).
    const std::set<std::string> loading = {"jpeg-lossless-decoder-leaks.dcm"};
    const std::map<std::string, std::string> reasons = {
        {"meta-truncated.dcm", "(the element (0028,0008) claims 1024 bytes"},
        {"huge-element-length.dcm", "(the element (0020,000D) has no valid value representation"},
        {"rle-division-by-zero.dcm", "(GDCM's decoder crashes on its compressed Pixel Data (signal 8)"},
        {"enhanced-without-orientation.dcm", "no valid Image Orientation (Patient)"},
    };
    const auto folder = feln_test::freshFolder("epi_anatomical");
    const std::string nifti = (folder / "t1.nii").string();
    feln::epi::writeImage(floatImage(3, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), nifti);
    const std::string dicom = (folder / "t1.dcm").string();
    feln_test::DicomSlice slice;
    slice.ramp(-50, 10);
    feln_test::writeDicom(dicom, slice);

    std::size_t refused = 0, named = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kept))
    {
        const std::string name = entry.path().filename().string();
        if (loading.count(name) != 0)
            continue;
        SCOPED_TRACE(name);
        try
        {
            feln::epi::readImage(entry.path().string());
            ADD_FAILURE() << "read";
        }
        catch (const std::runtime_error& error)
        {
            const std::string text = error.what();
            EXPECT_NE(text.find("The anatomical volume " + entry.path().string() +
                                " cannot be read: it is no NIfTI image, nor a DICOM image that can be read ("),
                      std::string::npos)
                << text;
            ++refused;
            if (const auto reason = reasons.find(name); reason != reasons.end())
            {
                EXPECT_NE(text.find(reason->second), std::string::npos) << text;
                ++named;
            }
        }
        EXPECT_EQ(feln::epi::readImage(nifti).getSize(), (std::array<unsigned, 3>{3, 2, 2}));
        EXPECT_EQ(feln::epi::readImage(dicom).getSize(), (std::array<unsigned, 3>{4, 3, 1}));
    }
    EXPECT_GE(refused, 14u);
    EXPECT_EQ(named, reasons.size());
    std::filesystem::remove_all(folder);
}

// The anatomical volume lies where its sform places it whenever the sform
// code is not 0, as the program's NIfTI loaders (and FSL, nibabel, MRtrix)
// place it, and where its qform places it only without an sform. ITK's reader
// took the qform whenever there was one and the sform code was not 1: a file
// whose sform a tool had moved lay elsewhere for the correction than for the
// user. Oblique, anisotropic grids of both handednesses, plain and compressed;
// a sheared sform is refused with the reason.
TEST(EpiAnatomicalFile, LiesWhereItsSformPlacesIt)
{
    using feln_test::HeaderForms;
    using feln_test::WorldGrid;
    const auto folder = feln_test::freshFolder("epi_anatomical_forms");
    const WorldGrid turned{{5, 4, 3}, {1.9, 1.3, 2.6}, feln_test::turnAbout({0.4, -0.3, 1.0}, 23.0), {37.0, -118.0, 64.0}};
    const WorldGrid mirrored{{4, 5, 3},
                             {0.9, 2.2, 3.1},
                             feln_test::turnAbout({-0.2, 1.0, 0.5}, -31.0) * Eigen::Vector3d(1.0, -1.0, 1.0).asDiagonal(),
                             {-92.0, 21.0, -140.0}};
    ASSERT_GT(turned.axes.determinant(), 0.0);
    ASSERT_LT(mirrored.axes.determinant(), 0.0);
    const Eigen::Vector3d shift(30.0, -12.0, 7.0);
    const struct
    {
        const char* name;
        WorldGrid grid;
        HeaderForms forms;
        bool compressed;
        bool byQform;
        float skew = 0.0f; // added to the sform's x row, y column (mm)
    } cases[] = {
        {"sform-2-qform-1", turned, {2, 1, shift}, false, false},
        {"sform-1-qform-1", mirrored, {1, 1, shift}, false, false},
        {"sform-4-qform-2", mirrored, {4, 2, shift}, true, false},
        {"sform-3-qform-1", turned, {3, 1, shift}, true, false},
        {"sform-2-no-qform", mirrored, {2, 0, shift}, false, false},
        {"qform-1-no-sform", turned, {0, 1, shift}, false, true},
        {"qform-1-no-sform-mirrored", mirrored, {0, 1, shift}, true, true},
        // Columns 2e-5 off a right angle: more than ITK's reader takes from an
        // sform (it took the qform), well within what single precision leaves.
        {"sform-1-qform-1-nearly-square", turned, {1, 1, shift}, false, false, 2.6e-5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        feln_test::NiftiHeaderFields fields = c.grid.niftiFields(1, c.forms);
        fields.datatype = 16;
        fields.bitpix = 32;
        fields.srow[0][1] += c.skew;
        std::vector<float> voxels(c.grid.voxels());
        std::iota(voxels.begin(), voxels.end(), 1.0f);
        std::string path = (folder / (std::string(c.name) + ".nii")).string();
        feln_test::writeNifti(path, fields, voxels);
        if (c.compressed)
        {
            const std::string plain = readFile(path);
            path += ".gz";
            gzFile gz = gzopen(path.c_str(), "wb");
            ASSERT_EQ(gzwrite(gz, plain.data(), unsigned(plain.size())), int(plain.size()));
            gzclose(gz);
        }
        const Image image = feln::epi::readImage(path);
        ASSERT_EQ(image.getSize(), (std::array<unsigned, 3>{unsigned(c.grid.size[0]), unsigned(c.grid.size[1]),
                                                            unsigned(c.grid.size[2])}));
        const float* read = image.getBufferAsFloat();
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(std::equal(voxels.begin(), voxels.end(), read)) << "the voxels were reordered";
        WorldGrid expected = c.grid;
        if (c.byQform)
            expected.origin += shift;
        const std::array<double, 3> origin = image.getOrigin(), spacing = image.getSpacing();
        const std::array<double, 9> D = image.getDirection();
        // The axes handed on to elastix are perpendicular unit vectors.
        const Eigen::Matrix3d axes = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(D.data());
        EXPECT_LT((axes.transpose() * axes - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-6);
        // Each corner voxel's centre in world LPS millimetres.
        for (int corner = 0; corner < 8; ++corner)
        {
            const Eigen::Vector3d index((corner & 1) ? c.grid.size[0] - 1 : 0, (corner & 2) ? c.grid.size[1] - 1 : 0,
                                        (corner & 4) ? c.grid.size[2] - 1 : 0);
            Eigen::Vector3d world;
            for (int r = 0; r < 3; ++r)
                world[r] = origin[r] + D[3 * r] * spacing[0] * index[0] + D[3 * r + 1] * spacing[1] * index[1] +
                           D[3 * r + 2] * spacing[2] * index[2];
            EXPECT_LT((world - expected.world(index)).norm(), 1e-3)
                << "corner " << index.transpose() << " at " << world.transpose() << ", not "
                << expected.world(index).transpose();
        }
    }

    // A shear in the sform (beside a qform ITK would have taken instead).
    feln_test::NiftiHeaderFields sheared = turned.niftiFields(1, {2, 1, Eigen::Vector3d::Zero()});
    sheared.datatype = 16;
    sheared.bitpix = 32;
    sheared.srow[0][1] += 0.5f;
    const std::string shearedPath = (folder / "sheared.nii").string();
    feln_test::writeNifti(shearedPath, sheared, std::vector<float>(turned.voxels(), 1.0f));
    try
    {
        feln::epi::readImage(shearedPath);
        ADD_FAILURE() << "a sheared sform was read";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_EQ(std::string(error.what()),
                  "The anatomical volume " + shearedPath +
                      " cannot be used: its sform sets the voxel axes at other angles than right angles (a shear), "
                      "and the correction registers images of perpendicular axes only.");
    }
    std::filesystem::remove_all(folder);
}

namespace
{
// A kept fuzz input of the anatomical reader is refused, and its message
// gives this reason.
void expectKeptInputRefused(const std::string& file, const std::string& reason)
{
    const std::string path =
        (std::filesystem::path(FELN_FUZZ_REGRESSIONS) / "feln_fuzz_epi_anatomical" / file).string();
    try
    {
        feln::epi::readImage(path);
        ADD_FAILURE() << file << " was read";
    }
    catch (const std::runtime_error& error)
    {
        const std::string text = error.what();
        EXPECT_NE(text.find("cannot be read: it is no NIfTI image, nor a DICOM image that can be read (" + reason + ")"),
                  std::string::npos)
            << text;
    }
}
} // namespace

// GDCM's raw decoding asserts on this native (big endian) file, found by
// fuzzing the anatomical reader: ITK has GDCM decode in this process, so the
// file is decoded by the decoder program first and refused with its reason.
TEST(EpiAnatomicalFile, ANativeFileOnWhichGdcmAssertsWhenDecodingIsRefused)
{
    // Its Pixel Data are also shorter than its image, which its header tells first.
    expectKeptInputRefused("native-big-endian-overlay-asserts-in-gdcm.bin",
                           "its Pixel Data hold 512 bytes, its image needs 768");
}

// GDCM reads an enhanced image's orientation from its functional groups and
// stops at a value that is no number, leaving the rest of the six numbers as the
// stack held them (valgrind on the fuzz corpus): ITK would have turned that
// garbage into the volume's direction. The file is refused with its reason.
TEST(EpiAnatomicalFile, AnEnhancedFileWhoseOrientationGdcmCannotReadWholeIsRefused)
{
    expectKeptInputRefused("enhanced-orientation-with-a-letter-left-unread-by-gdcm.bin",
                           "an enhanced image whose functional groups give no valid Image Orientation (Patient)");
}

// ITK allocates and zero-fills the whole image a NIfTI header claims before it
// reads a voxel (fuzzing found headers of a few hundred bytes claiming up to
// 2.5 GB): a header claiming more voxels than its file can hold is refused
// first, for plain and gzip files, and sound files of both kinds still read.
TEST(EpiAnatomicalFile, AHeaderClaimingMoreVoxelsThanItsFileHoldsIsRefused)
{
    const auto folder = feln_test::freshFolder("epi_anatomical_claims");
    const Image sound = floatImage(3, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const std::string plain = (folder / "t1.nii").string(), packed = (folder / "t1.nii.gz").string();
    feln::epi::writeImage(sound, plain);
    feln::epi::writeImage(sound, packed);
    for (const std::string& path : {plain, packed})
        EXPECT_EQ(feln::epi::readImage(path).getSize(), (std::array<unsigned, 3>{3, 2, 2})) << path;

    // The same file claiming 400 x 400 x 400 floats (256 MB).
    std::ifstream in(plain, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 352u);
    for (int axis = 1; axis <= 3; ++axis)
    {
        const int16_t claimed = 400;
        std::memcpy(&bytes[40 + 2 * axis], &claimed, 2);
    }
    const std::string claims = (folder / "claims.nii").string(), packedClaims = (folder / "claims.nii.gz").string();
    std::ofstream(claims, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    gzFile gz = gzopen(packedClaims.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, bytes.data(), unsigned(bytes.size())), int(bytes.size()));
    gzclose(gz);
    const std::string claimed = "its header claims 256000000 bytes of voxels, and ";
    const struct
    {
        std::string path, expected;
    } cases[] = {
        {claims, claimed + claims + " holds only " + std::to_string(bytes.size()) + " bytes."},
        {packedClaims, claimed + packedClaims + " holds at most "},
    };
    for (const auto& c : cases)
    {
        try
        {
            feln::epi::readImage(c.path);
            ADD_FAILURE() << c.path << " read";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_NE(std::string(error.what()).find("The anatomical volume " + c.path + " cannot be read: " + c.expected),
                      std::string::npos)
                << error.what();
        }
    }

    // The inputs the fuzz run found, each refused for its header (one of them
    // gives a far sform too, which is checked first).
    const auto kept = std::filesystem::path(FELN_FUZZ_REGRESSIONS) / "feln_fuzz_epi_anatomical";
    for (const char* name : {"header-claims-2-gib-of-voxels.bin", "header-claims-74-mb-of-voxels.bin",
                             "big-endian-header-claims-more-than-its-file.bin"})
    {
        // The fuzz target names its file ".nii".
        const auto copy = folder / (std::string(name) + ".nii");
        std::filesystem::copy_file(kept / name, copy);
        try
        {
            feln::epi::readImage(copy.string());
            ADD_FAILURE() << name << " read";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_NE(std::string(error.what()).find(" cannot be read: its header "), std::string::npos)
                << name << ": " << error.what();
        }
    }
    std::filesystem::remove_all(folder);
}

// ITK inverts the sform's 4 x 4 matrix by a singular value decomposition that
// never ends on some ill-conditioned matrices, and aborts on numbers that are not
// finite; the NIfTI library tells the byte order by dim[0]. Found by fuzzing:
// each such header is refused before ITK reads it, and a sform ITK ignores
// (sform_code 0) refuses nothing.
TEST(EpiAnatomicalFile, HeaderNumbersOnWhichItkNeverEndsOrAbortsAreRefused)
{
    const auto folder = feln_test::freshFolder("epi_anatomical_numbers");
    const std::string sound = (folder / "t1.nii").string();
    feln::epi::writeImage(floatImage(3, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), sound);
    std::ifstream in(sound, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 352u);
    const auto edited = [&](const std::string& name, int16_t sformCode, float offset) {
        std::string copy = bytes;
        std::memcpy(&copy[254], &sformCode, 2);
        std::memcpy(&copy[280 + 16 + 12], &offset, 4); // srow_y[3]
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary).write(copy.data(), std::streamsize(copy.size()));
        return path;
    };
    const auto kept = std::filesystem::path(FELN_FUZZ_REGRESSIONS) / "feln_fuzz_epi_anatomical";
    const auto keptCopy = [&](const std::string& name) {
        const auto copy = folder / (name + ".nii"); // the fuzz target names its file ".nii"
        std::filesystem::copy_file(kept / name, copy);
        return copy.string();
    };
    const auto packed = [&](const std::string& name, const std::string& from) {
        std::ifstream plain(from, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(plain)), std::istreambuf_iterator<char>());
        const std::string path = (folder / name).string();
        gzFile gz = gzopen(path.c_str(), "wb");
        gzwrite(gz, content.data(), unsigned(content.size()));
        gzclose(gz);
        return path;
    };
    const std::string far = "its header gives an sform too ill-conditioned to invert (condition number ";
    const std::string notNumbers = "its header gives voxel sizes or an orientation that are not numbers.";
    const struct
    {
        std::string path, expected;
    } cases[] = {
        {edited("far.nii", 1, -1.7e38f), far},
        {packed("far.nii.gz", edited("far-packed.nii", 1, -1.7e38f)), far},
        {edited("far-unused.nii", 0, -1.7e38f), ""},
        {edited("near.nii", 1, -500.0f), ""},
        {edited("ill-conditioned.nii", 1, -5e4f), far + "2.5e+09, at most 1e+07)."},
        {keptCopy("sform-offset-near-the-largest-float-never-ends-in-itk.bin"), far},
        {keptCopy("byte-order-told-by-dim0-with-a-nan-sform.bin"), notNumbers},
        {keptCopy("sform-entries-far-apart-never-end-in-itk.bin"), far},
    };
    for (const auto& c : cases)
    {
        try
        {
            const auto size = feln::epi::readImage(c.path).getSize();
            EXPECT_EQ(c.expected, "") << c.path << " read";
            EXPECT_EQ(size, (std::array<unsigned, 3>{3, 2, 2})) << c.path;
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_NE(c.expected, "") << error.what();
            EXPECT_NE(std::string(error.what()).find(c.path + " cannot be read: " + c.expected), std::string::npos)
                << error.what();
        }
    }
    std::filesystem::remove_all(folder);
}


namespace
{
// A ball of `value` and radius 12 mm about the world point `centre`, on a
// grid of n^3 voxels of `spacing` mm from the world origin `origin`.
std::vector<float> ball(unsigned n, double spacing, const std::array<double, 3>& origin,
                        const std::array<double, 3>& centre, float value)
{
    std::vector<float> voxels(std::size_t(n) * n * n, 0.0f);
    for (unsigned k = 0; k < n; ++k)
        for (unsigned j = 0; j < n; ++j)
            for (unsigned i = 0; i < n; ++i)
            {
                const double d[3] = {origin[0] + spacing * i - centre[0], origin[1] + spacing * j - centre[1],
                                     origin[2] + spacing * k - centre[2]};
                if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= 144.0)
                    voxels[i + n * (j + n * k)] = value;
            }
    return voxels;
}

struct OverlapCase
{
    const char* name;
    std::array<double, 3> correctedCentre; // where the corrected b0's ball lies
    float correctedValue;
    const char* warning; // words of the warning, "" for none
};

// The corrected b0 against the anatomy: a head (ball) where the anatomy's is
// passes; one that the correction moved away from where the scanner placed it,
// or that holds nothing, is told with its figures.
TEST(EpiResultCheck, TheCorrectedHeadIsComparedWithTheAnatomysAndTheUncorrectedOne)
{
    const std::array<double, 3> head = {5.0, -10.0, 30.0};
    const std::array<double, 3> anatomyOrigin = {5.0 - 22.5, -10.0 - 22.5, 30.0 - 22.5};
    // The series where the scanner placed it: 20^3 voxels of 2 mm about the head.
    auto series = makeSeries(20, 20, 20, {0}, [](unsigned, unsigned, unsigned, unsigned) { return std::uint16_t(0); });
    const std::array<double, 3> seriesOrigin = {5.0 - 19.0, -10.0 - 19.0, 30.0 - 19.0};
    for (std::uint16_t a = 0; a < 3; ++a)
        series->setOrigin(a, seriesOrigin[a]);
    const std::vector<float> b0 = ball(20, 2.0, seriesOrigin, head, 800.0f);
    auto* voxels = reinterpret_cast<std::uint16_t*>(series->getImageBuffer(0));
    for (std::size_t i = 0; i < b0.size(); ++i)
        voxels[i] = std::uint16_t(b0[i]);
    Image anatomy = floatImage(30, 30, 30, ball(30, 1.5, anatomyOrigin, head, 10000.0f));
    anatomy.setSpacing({1.5, 1.5, 1.5});
    anatomy.setOrigin(anatomyOrigin);

    const OverlapCase cases[] = {
        {"on the anatomy", head, 800.0f, ""},
        {"moved 6 mm away", {head[0] + 6.0, head[1], head[2]}, 800.0f, "overlaps the anatomy less than the uncorrected one"},
        {"nothing left", head, 0.0f, "hardly overlaps the anatomy"},
    };
    for (const OverlapCase& c : cases)
    {
        Image corrected(30, 30, 30, Image::UINT16);
        corrected.setSpacing({1.5, 1.5, 1.5});
        corrected.setOrigin(anatomyOrigin);
        const std::vector<float> moved = ball(30, 1.5, anatomyOrigin, c.correctedCentre, c.correctedValue);
        std::copy(moved.begin(), moved.end(), corrected.getBufferAsUInt16());
        const ModelEpiCorrection::ResultCheck check =
            ModelEpiCorrection::checkResult(*series, 0, anatomy, corrected, ModelEpiCorrection::RigidMotion());
        EXPECT_GT(check.overlapBefore, 0.9) << c.name;
        if (*c.warning == '\0')
        {
            EXPECT_GT(check.overlapAfter, 0.9) << c.name;
            EXPECT_EQ(check.warning, "") << c.name;
            continue;
        }
        EXPECT_LT(check.overlapAfter, check.overlapBefore - ModelEpiCorrection::kOverlapLoss) << c.name;
        EXPECT_NE(check.warning.find(c.warning), std::string::npos) << c.name << ": " << check.warning;
        EXPECT_NE(check.warning.find("did not converge"), std::string::npos) << c.name;
        std::ostringstream figure;
        figure.precision(2);
        figure << std::fixed << check.overlapAfter << " after the correction";
        EXPECT_NE(check.warning.find(figure.str()), std::string::npos) << c.name << ": " << check.warning;
    }
}

// What the B-spline stage adds to the rigid one: a displacement along the
// phase-encoding axis is a distortion; one across it (a turn the rigid stage
// missed) is told.
TEST(EpiResultCheck, ADeformationAcrossThePhaseAxisIsTold)
{
    // Series axes: x along world x, phase (y) along world (0, 0.8, 0.6), z across both.
    auto series = makeSeries(2, 2, 2, {0}, zero);
    const double rows[3][3] = {{1, 0, 0}, {0, 0.8, 0.6}, {0, -0.6, 0.8}};
    for (std::uint16_t r = 0; r < 3; ++r)
        for (std::uint16_t c = 0; c < 3; ++c)
            series->setDirCos(r, c, rows[r][c]);
    std::vector<std::array<double, 3>> points, rigid, distorted, turned;
    const double angle = 8.0 * M_PI / 180.0;
    for (double x = -30; x <= 30; x += 5)
        for (double y = -30; y <= 30; y += 5)
            for (double z = -20; z <= 20; z += 5)
            {
                const std::array<double, 3> p = {x + 10.0, y - 20.0, z + 40.0};
                points.push_back(p);
                rigid.push_back({p[0] + 2.0, p[1], p[2] - 1.0});
                // Up to 4 mm along the phase axis, in the front of the head.
                const double d = 4.0 * std::exp(-((x * x + (y + 12) * (y + 12) + z * z) / 162.0));
                distorted.push_back({rigid.back()[0], rigid.back()[1] + 0.8 * d, rigid.back()[2] + 0.6 * d});
                // The head turned 8 degrees more about z than the rigid stage found.
                turned.push_back({rigid.back()[0] + x * std::cos(angle) - y * std::sin(angle) - x,
                                  rigid.back()[1] + x * std::sin(angle) + y * std::cos(angle) - y, rigid.back()[2]});
            }
    const std::array<double, 3> phase = ModelEpiCorrection::phaseAxisOf(*series, rigid, distorted);
    EXPECT_EQ(phase, (std::array<double, 3>{0, 0.8, 0.6}));
    // The heads overlap well: only the deformation is judged here.
    ModelEpiCorrection::ResultCheck check;
    check.overlapBefore = check.overlapAfter = 0.9;
    ModelEpiCorrection::addDeformationCheck(check, points, rigid, distorted, phase);
    EXPECT_LT(check.crossDisplacement, 1e-9);
    EXPECT_EQ(check.warning, "");

    ModelEpiCorrection::ResultCheck missed;
    missed.overlapBefore = missed.overlapAfter = 0.9;
    ModelEpiCorrection::addDeformationCheck(missed, points, rigid, turned,
                                            ModelEpiCorrection::phaseAxisOf(*series, rigid, turned));
    EXPECT_GT(missed.crossDisplacement, 2.0);
    EXPECT_GT(missed.crossShare, 0.4);
    EXPECT_NE(missed.warning.find("across its phase-encoding axis"), std::string::npos) << missed.warning;
    EXPECT_NE(missed.warning.find("the gradient directions, turned with it, may be off"), std::string::npos);
}
} // namespace
