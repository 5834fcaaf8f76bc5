/*
 * Tests the registration engine directly, without the driver: axis matching, pyramid scaling,
 * accepted settings, and whole runs with their report, progress, cancel and histories. The
 * geometry tests build a Loaded, which turns the pyramid off, so the matrix read back depends on
 * axes and spacings alone. The run tests load a SmallPair, hand run() an identity start and read
 * the outcome from the framework's getters, the files of a scratch folder, an observer or the
 * captured console. A config has to be complete before the framework is built from it, and images
 * and observer have to be in place before run().
 */
#include "FrameworkTestSupport.h"
#include "RegistrationTestImages.h"

#include "modules/visualization/submodules/registration/RegistrationError.h"
#include "modules/visualization/submodules/registration/optimizers/Optimizer.h"
#include "modules/visualization/submodules/registration/transformations/RigidTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

using frameworktest::identityDirections;
using frameworktest::loaded;
using frameworktest::RecordingObserver;
using frameworktest::ScratchFolder;
using frameworktest::SmallPair;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace
{
/// Direction matrix whose column c is the direction of image axis c.
struct Columns
{
    // Indexed [row][column], so a direction written as one inner list ends up spread over the
    // three rows.
    double m[3][3];
    // Takes exactly three lists of three numbers. The sizes are not checked: a shorter list would
    // leave entries of m unset, a longer one would write past its end.
    Columns(std::initializer_list<std::initializer_list<double>> columns)
    {
        int c = 0;
        for (const auto& column : columns)
        {
            int r = 0;
            // Walks down the rows while c stays put, which transposes what is written in the
            // source: {{0, 1, 0}, ...} sets m[1][0] to 1, meaning that image axis x runs along
            // patient y.
            for (const double v : column)
                m[r++][c] = v;
            ++c;
        }
    }
};

// Gives the whole file with its line ends untouched, which the check of the report's last
// character relies on. A file that cannot be opened gives an empty string, so callers notice it by
// the content.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps whole runs short by allowing 40 evaluations on the first level and 30 on the second. The
// progress and cancel tests compute their percentages from the sum of 70, so changing the budgets
// means changing those numbers too.
RegistrationConfig quickConfig(const std::string& report)
{
    RegistrationConfig config;
    config.optimizerMaxCallsPyramid("40 30");
    config.outputFileName(report);
    return config;
}

/// Loads two synthetic volumes with the given floating directions; no resampling.
struct Loaded
{
    // Works on its own copy of the config, so the settings forced here do not reach the caller's.
    // They are made before the framework is constructed from that copy.
    Loaded(RegistrationConfig config, const Columns& floatingDirections, unsigned short fw, unsigned short fh,
           unsigned short fd, double fsx, double fsy, double fsz)
    {
        config.verbose(false);
        // A factor of 1 keeps the floating grid as given and the empty list leaves no level to
        // run. Tests can therefore predict sizes, spacings and the matrix by hand.
        config.floatingResample(1.0);
        config.floatingPyramidLevels("");
        framework = std::make_unique<RegistrationFramework>(config);
        unsigned short rdims[3] = {8, 8, 8}, fdims[3] = {fw, fh, fd};
        double rs[3] = {1.0, 1.0, 1.0}, fs[3] = {fsx, fsy, fsz};
        reference.assign(512, 0);
        floating.assign(static_cast<std::size_t>(fw) * fh * fd, 0);
        for (std::size_t i = 0; i < reference.size(); ++i)
            reference[i] = static_cast<std::uint16_t>(i % 7);
        // Values repeat 0 to 4 along the memory order, x fastest. A test can work out the value of
        // a voxel from its index and so tell where the engine has moved it.
        for (std::size_t i = 0; i < floating.size(); ++i)
            floating[i] = static_cast<std::uint16_t>(i % 5);
        std::vector<double> initial(16, 0.0);
        // loadImages takes its direction arrays as non-const, so the const argument has to be
        // copied first.
        Columns copy = floatingDirections;
        // The reference is a cube of 8 voxels with identity directions, and 3.5 is its centre in
        // voxels, (8 - 1) / 2.
        framework->loadImages(16, rdims, rs, identityDirections(), 3.5, 3.5, 3.5,
                              reinterpret_cast<char*>(reference.data()), 16, fdims, fs, copy.m,
                              reinterpret_cast<char*>(floating.data()), initial);
    }
    std::unique_ptr<RegistrationFramework> framework;
    // loadImages receives raw pointers into these vectors. Keeping them as members keeps the
    // addresses valid while a test queries the framework, whether or not the engine copies the
    // voxels.
    std::vector<std::uint16_t> reference, floating;
};
} // namespace

TEST(Framework, FloatingAxesAreMatchedToTheReferenceAxes)
{
    struct Case
    {
        Columns floating;
        // Letter i names the loaded axis that runs along reference axis i. With columns z, x, y,
        // the loaded y axis runs along reference x, z along y and x along z, hence "yzx".
        const char* permute;
        // Names axes after the permutation, not before it. In the fifth case the loaded x axis
        // runs along minus y; once permuted it is the y axis, so the flip is "y".
        const char* flip;
    };
    // A turn of 0.35 radians, about 20 degrees. The first column becomes (0.94, 0.34, 0), still
    // largest along x, so an oblique volume is neither permuted nor flipped.
    const double c = std::cos(0.35), s = std::sin(0.35);
    const Case cases[] = {
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "xyz", ""},
        {{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "xyz", "x"},
        {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, "yxz", ""},
        {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, "yzx", ""},
        {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, "yxz", "y"},
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, "xyz", "z"},
        {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}, "xyz", ""},
    };
    RegistrationConfig config;
    config.verbose(false);
    // One framework serves all the cases, so each call must replace the letters of the call
    // before: the third case expects no flip right after one that flipped x.
    RegistrationFramework framework(config);
    for (const Case& k : cases)
    {
        // Both matrices are passed as non-const arrays. Fresh copies in each pass keep one case
        // from influencing the next.
        Columns reference{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        Columns floating = k.floating;
        framework.getFloatingPermutation(reference.m, floating.m);
        EXPECT_EQ(framework.getFloatingPermuteAxes(), k.permute);
        EXPECT_EQ(framework.getFloatingFlipAxes(), k.flip);
    }
    // The result is a position counted from 1, chosen by magnitude with the sign ignored.
    EXPECT_EQ(absLargestOfThree(1, -1, 0.5), 2) << "ties go to the later position";
    EXPECT_EQ(absLargestOfThree(0.2, 0.2, -0.2), 3);
    EXPECT_EQ(absLargestOfThree(-3, 1, 2), 1);
}

TEST(Framework, SwappedAxesSwapTheImageAndItsSpacing)
{
    // Three different sizes and three different spacings, so that a swap applied to the voxels but
    // not to the spacing, or the other way round, cannot go unnoticed.
    Loaded run(RegistrationConfig(), {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, 6, 7, 5, 1.5, 2.0, 3.0);
    const RegistrationFramework& f = *run.framework;
    EXPECT_EQ(f.getFloatingPermuteAxes(), "yxz");
    EXPECT_EQ(f.getFloatingImage().width(), 7);
    EXPECT_EQ(f.getFloatingImage().height(), 6);
    EXPECT_EQ(f.getFloatingSpacing(), (std::vector<double>{2.0, 1.5, 3.0}));
    // Worked out: the loaded voxel is (4, 2, 1), its index 4 + 6 * 9 = 58 and its value 58 % 5 =
    // 3. Scaled from 0..4 to 0..255 that is 191.25, cut to 191.
    EXPECT_EQ(f.getFloatingDimensions(), (std::vector<double>{7, 6, 5}));
    // Voxel (x, y, z) of the loaded volume is voxel (y, x, z) of the engine's copy (values binned by 5).
    EXPECT_EQ(f.getFloatingImage()(2, 4, 1), static_cast<int>((4 + 6 * (2 + 7 * 1)) % 5 / 4.0f * 255.0f));
    // No level ran: T is the identity, so M = S_r^-1 S_f P maps the loaded voxel (x, y, z) to (2 y, 1.5 x, 3 z):
    // the floating x axis runs along the reference y axis.
    double m[4][4];
    f.getTransformMatrix(m);
    const double expected[4][4] = {{0, 2, 0, 0}, {1.5, 0, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(m[r][k], expected[r][k], 1e-12) << r << "," << k;
}

TEST(Framework, MirroredAxisMapsXToTheOppositeEnd)
{
    // With 6 voxels of 2 mm against a reference of 1 mm, loaded x lands at (5 - x) * 2 = 10 - 2x,
    // which gives the -2 and the 10 expected below.
    Loaded run(RegistrationConfig(), {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 6, 5, 4, 2.0, 1.0, 1.0);
    const RegistrationFramework& f = *run.framework;
    EXPECT_EQ(f.getFloatingPermuteAxes(), "xyz");
    EXPECT_EQ(f.getFloatingFlipAxes(), "x");
    EXPECT_EQ(f.getFloatingDimensions(), (std::vector<double>{6, 5, 4}));
    double m[4][4], inverse[4][4];
    f.getTransformMatrix(m);
    EXPECT_NEAR(m[0][0], -2.0, 1e-12);
    EXPECT_NEAR(m[0][3], 10.0, 1e-12) << "x goes to ((width - 1) - x) times the spacing ratio";
    f.getTransformInverseMatrix(inverse);
    // The inverse is checked by multiplying it with the matrix. Mirror and spacing make the
    // determinant -2, so a shortcut that holds for pure rotations, such as transposing, would fail
    // here.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
        {
            double product = 0;
            for (int j = 0; j < 4; ++j)
                product += m[r][j] * inverse[j][k];
            EXPECT_NEAR(product, r == k ? 1.0 : 0.0, 1e-12);
        }
}

TEST(Framework, AxesThatDoNotFormAPermutationAreRefused)
{
    // At 45 degrees both in-plane axes have components of equal size, 0.707, on x and y. As ties
    // go to the later position, position 2 is chosen twice and position 1 not at all, which is no
    // permutation.
    const double h = std::sqrt(0.5);
    EXPECT_THROW(Loaded(RegistrationConfig(), {{h, h, 0}, {-h, h, 0}, {0, 0, 1}}, 4, 4, 4, 1, 1, 1),
                 RegistrationError);
}

TEST(Framework, PyramidLevelsKeepTheirPhysicalExtent)
{
    // Each voxel spells its own position, x in the ones, y in the tens and z in the hundreds, so a
    // value read from a level tells which source voxel it came from.
    const RegistrationImage source = testimages::make(9, 7, 3, [](int x, int y, int z) { return x + 10 * y + 100 * z; },
                                                      1.5, 2.0, 3.0);
    // Integer division gives 9 / 2 = 4 and 7 / 2 = 3 voxels, while the 3 slices stay as they are.
    const RegistrationImage level = RegistrationFramework::downsampleImage(source, 2);
    EXPECT_EQ(level.width(), 4);
    EXPECT_EQ(level.height(), 3);
    EXPECT_EQ(level.depth(), 3);
    // The distance between the first and last voxel centres is kept: 8 steps of 1.5 mm are shared
    // among 3 steps of 4 mm, and 6 steps of 2 mm among 2 steps of 6 mm.
    EXPECT_DOUBLE_EQ(level.spacing(0), 8 * 1.5 / 3);
    EXPECT_DOUBLE_EQ(level.spacing(1), 6 * 2.0 / 2);
    EXPECT_DOUBLE_EQ(level.spacing(2), 3.0);
    // Level voxel k sits at k * 8/3 source voxels: the first and the last are kept.
    EXPECT_EQ(level(0, 0, 1), 100);
    EXPECT_EQ(level(3, 2, 2), 8 + 60 + 200);
    // Level x = 1 sits at source 8/3 = 2.67, rounded to voxel 3, and level y = 1 sits exactly at
    // 3. The value is taken from voxel (3, 3, 0), not blended from its neighbours.
    EXPECT_EQ(level(1, 1, 0), 3 + 30);
    const RegistrationImage same = RegistrationFramework::downsampleImage(source, 1);
    // The cast selects CImg's comparison, which looks at the voxels only; the spacing therefore
    // needs its own check.
    EXPECT_TRUE(static_cast<const cimg_library::CImg<int>&>(same) == static_cast<const cimg_library::CImg<int>&>(source));
    EXPECT_DOUBLE_EQ(same.spacing(2), 3.0);
    // A factor of 5 would leave a single voxel along x and along y, and one voxel has no step over
    // which to spread the extent.
    EXPECT_THROW(RegistrationFramework::downsampleImage(source, 5), RegistrationError);
}

TEST(Framework, LevelListsAndTheirShortForms)
{
    SmallPair pair;
    RegistrationConfig config;
    // Factors may be separated by a comma and a space, unlike the transform names further down,
    // which a comma does not separate.
    config.floatingPyramidLevels("2, 1");
    config.referencePyramidLevels("2");
    auto framework = loaded(pair, config);
    EXPECT_EQ(framework->getFloatingLevels(), (std::vector<int>{2, 1}));
    EXPECT_EQ(framework->getReferenceLevels(), (std::vector<int>{2}));
    // Levels count from 0, so this is the second one. The floating list gives it factor 1, while
    // the reference list has no second entry and uses 2 again, turning 36 voxels into 18.
    framework->generatePyramidLevel(1);
    EXPECT_EQ(framework->getReferenceLevelImage().width(), 18) << "a short list repeats its last factor";
    EXPECT_EQ(framework->getFloatingLevelImage().width(), framework->getFloatingImage().width());

    RegistrationConfig commaNames;
    commaNames.transformPyramid("TranslationAndAxialRotation,Rigid");
    RegistrationFramework one(commaNames);
    // Stops the test if the list is empty, since the next line reads its first element.
    ASSERT_EQ(one.getTransforms().size(), 1u);
    EXPECT_EQ(one.getTransforms()[0]->getDimension(), 6) << "one unknown name: a rigid transform";
}

// The constructor itself must throw, before any image is loaded. An empty floating list is not
// among these cases: it is accepted and runs no level.
TEST(Framework, SettingsTheEngineCannotRunAreRefused)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*apply)(RegistrationConfig&);
    };
    const Case cases[] = {
        {"factor 0", [](RegistrationConfig& c) { c.floatingPyramidLevels("2 0"); }},
        {"negative reference factor", [](RegistrationConfig& c) { c.referencePyramidLevels("-2 1"); }},
        {"no reference factor", [](RegistrationConfig& c) { c.referencePyramidLevels(""); }},
        {"budget 0", [](RegistrationConfig& c) { c.optimizerMaxCallsPyramid("300 0"); }},
        {"no budget", [](RegistrationConfig& c) { c.optimizerMaxCallsPyramid(""); }},
        {"radius 0", [](RegistrationConfig& c) { c.optimizerStepPyramid("10 0"); }},
    };
    for (const Case& c : cases)
    {
        RegistrationConfig config;
        c.apply(config);
        // The braces matter: with parentheses this statement would declare a new variable named
        // config instead of constructing a framework from the existing one.
        EXPECT_THROW(RegistrationFramework{config}, RegistrationError) << c.what;
    }
}

TEST(Framework, VoxelsOfEightAndSixteenBitsAndNothingElse)
{
    RegistrationConfig config;
    config.verbose(false);
    config.floatingResample(1.0);
    // With 256 bins the scaled reference can take each value from 0 to 255, so the figures below
    // are not coarsened by the binning.
    config.numBinsReference(256);
    for (const unsigned short bits : {8, 16, 12})
    {
        RegistrationFramework framework(config);
        unsigned short dims[3] = {4, 4, 4};
        double spacing[3] = {1, 1, 1};
        std::vector<std::uint16_t> words(64);
        std::vector<std::uint8_t> bytes(64);
        for (int i = 0; i < 64; ++i)
        {
            // Both buffers rise in four equal steps along x, but the words start at 1000. Only if
            // the minimum is subtracted do the two depths give the same picture: 100 / 300 and 10
            // / 30 of 255 are both 85.
            words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(1000 + 100 * (i % 4));
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 * (i % 4));
        }
        char* data = bits == 8 ? reinterpret_cast<char*>(bytes.data()) : reinterpret_cast<char*>(words.data());
        std::vector<double> initial(16, 0.0);
        framework.loadImages(bits, dims, spacing, identityDirections(), 1.5, 1.5, 1.5, data, bits, dims, spacing,
                             identityDirections(), data, initial);
        const RegistrationImage& image = framework.getReferenceImage();
        // The 12-bit pass is handed the 16-bit buffer. Loading does not throw for it, so the blank
        // image is the only sign of the refusal.
        if (bits == 12)
        {
            EXPECT_EQ(image.max(), 0) << "an unknown depth gives zeros";
            continue;
        }
        EXPECT_EQ(image(0, 0, 0), 0) << bits;
        EXPECT_EQ(image(3, 0, 0), 255) << bits;
        EXPECT_EQ(image(1, 0, 0), 85) << bits;
    }
}

TEST(Framework, ReportLayout)
{
    ScratchFolder folder("registration_report");
    SmallPair pair;
    auto framework = loaded(pair, quickConfig((folder.path / "output.txt").string()));
    std::vector<double> initial = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CaptureStdout();
    EXPECT_EQ(framework->run(initial), RegistrationFramework::Outcome::Completed);
    const std::string console = GetCapturedStdout();
    EXPECT_NE(console.find("outputFileName: " + (folder.path / "output.txt").string() + "\n"), std::string::npos);
    EXPECT_TRUE(framework->reportError().empty());

    const std::string report = readFile(folder.path / "output.txt");
    std::istringstream lines(report);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line))
        all.push_back(line);
    // Has to stop the test on failure, as the lines are read by index from here on.
    ASSERT_EQ(all.size(), 12u) << report;
    EXPECT_TRUE(std::regex_match(all[0], std::regex(R"(cx = -?\d+\.\d{6}; cy = -?\d+\.\d{6}; cz = -?\d+\.\d{6};)")))
        << all[0];
    // The shifts must have six decimals; for the angles on the next line only the names and their
    // order are fixed.
    EXPECT_TRUE(std::regex_match(all[1], std::regex(R"(dx = -?\d+\.\d{6}; dy = -?\d+\.\d{6}; dz = -?\d+\.\d{6};)")));
    EXPECT_TRUE(std::regex_match(all[2], std::regex(R"(thetax = \S+; thetay = \S+; thetaz = \S+;)")));
    EXPECT_EQ(all[3], "floatingPermuteAxes = 'xyz'; floatingFlipAxes = '';");
    const std::string number = R"(-?\d+\.\d{6})";
    const std::string row = number + ", " + number + ", " + number + ", " + number;
    EXPECT_TRUE(std::regex_match(all[4], std::regex("M_fwd = \\[" + row + "; " + row + "; " + row + "; " + row + "\\];")))
        << all[4];
    EXPECT_TRUE(std::regex_match(all[5], std::regex(R"(% iteracoes: \d+ / tempo\(s\): \d+\.\d{6} / max MI: \d+\.\d{6})")))
        << all[5];
    const char* names[6] = {"I1fR", "I1rF", "I2fR", "I2rF", "I3fR", "I3rF"};
    // rfind with position 0 can match at the start only, so it tests for a prefix without
    // searching the rest of the line.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(all[static_cast<std::size_t>(6 + i)].rfind(std::string(names[i]) + " = [", 0), 0u) << all[6 + i];
    // Counting lines would not reveal a final line end, because getline yields the same 12 lines
    // with or without it.
    EXPECT_EQ(report.back(), ';') << "the report ends without a line end";

    // The matrix of the report is the one handed out.
    double m[4][4];
    framework->getTransformMatrix(m);
    std::ostringstream first;
    // Formatted with the six decimals of the report, so the comparison is one of text and needs no
    // tolerance.
    first << std::fixed << std::setprecision(6) << "M_fwd = [" << m[0][0] << ", " << m[0][1];
    EXPECT_EQ(all[4].rfind(first.str(), 0), 0u);
}

TEST(Framework, ProgressRunsOverBothLevelsAndEndsAtOneHundred)
{
    ScratchFolder folder("registration_progress");
    SmallPair pair;
    auto framework = loaded(pair, quickConfig((folder.path / "output.txt").string()));
    RecordingObserver observer;
    framework->setObserver(&observer);
    std::vector<double> initial = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CaptureStdout();
    framework->run(initial);
    GetCapturedStdout();
    // The checks below need a first value, a last one and at least one between them.
    ASSERT_GE(observer.percentages.size(), 3u);
    EXPECT_EQ(observer.percentages.back(), 100);
    EXPECT_EQ(observer.updates, static_cast<int>(observer.percentages.size()));
    // Budgets 40 and 30: level 0 from 1/70 up to 40/70, level 1 starting at 40/70 whatever level 0 used.
    EXPECT_EQ(observer.percentages.front(), 1);
    // Level 0 can reach 40/70, which is 57 percent, and no more. A value above 57 before the end
    // therefore comes from level 1, whose next evaluation would be 41/70 or 58 percent.
    bool sawLevelOne = false;
    // The last entry is left out: the closing 100 is reported in any case and would pass for
    // evidence of level 1.
    for (std::size_t i = 1; i + 1 < observer.percentages.size(); ++i)
    {
        EXPECT_GE(observer.percentages[i], observer.percentages[i - 1]);
        sawLevelOne = sawLevelOne || observer.percentages[i] > 57;
    }
    EXPECT_TRUE(sawLevelOne);
}

TEST(Framework, ACancelStopsAtOnceAndWritesNothing)
{
    ScratchFolder folder("registration_cancel");
    SmallPair pair;
    RegistrationConfig config = quickConfig((folder.path / "output.txt").string());
    // The log is asked for explicitly, so that its absence after the cancel means something.
    config.saveLog(true);
    config.logFileName((folder.path / "log.txt").string());
    auto framework = loaded(pair, config);
    // Cancels at the 12th update, well inside the 40 evaluations of the first level.
    RecordingObserver observer(12);
    framework->setObserver(&observer);
    std::vector<double> initial = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CaptureStdout();
    EXPECT_EQ(framework->run(initial), RegistrationFramework::Outcome::Cancelled);
    GetCapturedStdout();
    EXPECT_EQ(observer.updates, 12) << "no evaluation after the cancel";
    for (const int p : observer.percentages)
        EXPECT_LT(p, 58) << "the second level never started";
    EXPECT_FALSE(std::filesystem::exists(folder.path / "output.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "log.txt"));
    // The matrices describe the last evaluated point: the first level's transform.
    double m[4][4];
    framework->getTransformMatrix(m);
    EXPECT_TRUE(std::isfinite(m[0][3]));
}

TEST(Framework, AReportThatCannotBeWrittenIsToldAndTheResultKept)
{
    ScratchFolder folder("registration_unwritable");
    SmallPair pair;
    // The parent folder is not created, so the report cannot be opened although the scratch folder
    // itself exists.
    const std::string missing = (folder.path / "no such folder" / "output.txt").string();
    auto framework = loaded(pair, quickConfig(missing));
    std::vector<double> initial = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CaptureStdout();
    CaptureStderr();
    // A failed report does not change the outcome of the run. It is told in two other ways, on the
    // error stream and through reportError(), and both must name the path.
    EXPECT_EQ(framework->run(initial), RegistrationFramework::Outcome::Completed);
    const std::string errors = GetCapturedStderr();
    GetCapturedStdout();
    EXPECT_NE(errors.find("nao foi possivel escrever " + missing), std::string::npos) << errors;
    EXPECT_NE(framework->reportError().find(missing), std::string::npos);
    double m[4][4];
    framework->getTransformMatrix(m);
    EXPECT_NEAR(m[0][0], std::cos(4 * 3.14159265358979 / 180), 0.01) << "the registration itself is kept";
}

TEST(Framework, WithoutLevelsOnlyTheEndStepsRun)
{
    ScratchFolder folder("registration_no_levels");
    SmallPair pair;
    RegistrationConfig config = quickConfig((folder.path / "output.txt").string());
    // No level means no evaluation and so no progress but the final 100. The start is the identity
    // and both volumes share one spacing, so the matrix must come out as the identity, and the
    // report is still written.
    config.floatingPyramidLevels("");
    auto framework = loaded(pair, config);
    RecordingObserver observer;
    framework->setObserver(&observer);
    std::vector<double> initial = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CaptureStdout();
    EXPECT_EQ(framework->run(initial), RegistrationFramework::Outcome::Completed);
    GetCapturedStdout();
    EXPECT_EQ(observer.percentages, (std::vector<int>{100}));
    EXPECT_TRUE(std::filesystem::exists(folder.path / "output.txt"));
    double m[4][4];
    framework->getTransformMatrix(m);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(m[r][k], r == k ? 1.0 : 0.0, 1e-12);
}

TEST(Framework, HistoriesHoldTheStartAndItsNeighboursFirst)
{
    ScratchFolder folder("registration_history");
    SmallPair pair;
    RegistrationConfig config = quickConfig((folder.path / "output.txt").string());
    config.saveHistory(true);
    config.floatingPyramidLevels("2");
    config.transformPyramid("Translation");
    config.optimizerMaxCallsPyramid("25");
    config.optimizerStepPyramid("3");
    // Six numbers are given although Translation has three parameters. It takes the first, second
    // and fourth, which makes the start (1, -2, 0.5); the third belongs to a parameter this
    // transform lacks.
    config.initialParameters("1 -2 0 0.5 0 0");
    auto framework = loaded(pair, config);
    std::vector<double> initial = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CaptureStdout();
    framework->run(initial);
    GetCapturedStdout();
    const Optimizer& optimizer = *framework->getOptimizer();
    ASSERT_LE(optimizer.getIterations(), 25);
    // One column per evaluation and one row per parameter, in the order in which the optimizer
    // asked.
    const cimg_library::CImg<double>& history = optimizer.getParameterHistory();
    ASSERT_EQ(history.height(), 3);
    const double start[3] = {1, -2, 0.5};
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_DOUBLE_EQ(history(0, j), start[j]);
        for (int i = 0; i < 3; ++i)
        {
            // The radius of 3 is first added to each parameter in turn, then subtracted. For the
            // first parameter, starting at 1, column 1 holds 4 and column 4 holds -2; the other
            // parameters keep their start in those columns.
            EXPECT_DOUBLE_EQ(history(1 + i, j), start[j] + (i == j ? 3.0 : 0.0));
            EXPECT_DOUBLE_EQ(history(4 + i, j), start[j] - (i == j ? 3.0 : 0.0));
        }
    }
    std::ifstream parameters(folder.path / "parameter_history.txt");
    int k = 0, n = 0, depth = 0, channels = 0;
    // The file opens with four sizes, width, height, depth and channels, followed by the values
    // row by row.
    parameters >> k >> n >> depth >> channels;
    EXPECT_EQ(k, optimizer.getIterations());
    EXPECT_EQ(n, 3);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(channels, 1);
    double first = 0;
    parameters >> first;
    EXPECT_DOUBLE_EQ(first, 1.0);
    std::ifstream metrics(folder.path / "metric_history.txt");
    // k and n still hold the sizes of the first file and would keep them if this one could not be
    // opened. The check of n would then find 3 instead of 1 and fail.
    metrics >> k >> n;
    EXPECT_EQ(k, optimizer.getIterations());
    EXPECT_EQ(n, 1);
}

TEST(Framework, VerboseRunCountsEvaluationsByTens)
{
    ScratchFolder folder("registration_verbose");
    SmallPair pair;
    RegistrationConfig config = quickConfig((folder.path / "output.txt").string());
    config.floatingPyramidLevels("2");
    config.optimizerMaxCallsPyramid("25");
    auto framework = loaded(pair, config);
    RegistrationConfig loud = config;
    // Given the volumes by hand with the sizes of the pair; 17.5 and 14.5 are the centre in
    // voxels, (36 - 1) / 2 and (30 - 1) / 2.
    loud.verbose(true);
    // A loud engine over the same pair.
    RegistrationFramework engine(loud);
    unsigned short dims[3] = {36, 36, 30};
    double spacing[3] = {6, 6, 6};
    std::vector<double> initial = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Capturing starts before loadImages, so messages from loading and from the run land in the
    // same text.
    CaptureStdout();
    engine.loadImages(16, dims, spacing, identityDirections(), 17.5, 17.5, 14.5,
                      reinterpret_cast<char*>(pair.reference.data()), 16, dims, spacing, identityDirections(),
                      reinterpret_cast<char*>(pair.floating.data()), initial);
    engine.run(initial);
    const std::string console = GetCapturedStdout();
    EXPECT_NE(console.find("preprocessando...\n"), std::string::npos);
    // The printed level counts from 1, whereas generatePyramidLevel counts from 0.
    EXPECT_NE(console.find(">>>>> iniciando nivel 1 <<<<<\n"), std::string::npos);
    // The four zeros are the start of a transform with four parameters, and the radius of 10 is
    // set nowhere in this test: both come from the defaults.
    EXPECT_NE(console.find("ini parms: [0][0][0][0]\nradius: 10\nmaxcalls: 25\n"), std::string::npos) << console;
    EXPECT_NE(console.find("\n10\n"), std::string::npos);
    EXPECT_NE(console.find("\n20\n"), std::string::npos);
    // With a budget of 25 the counter can pass 10 and 20 but must not get to 30.
    EXPECT_EQ(console.find("\n30\n"), std::string::npos);
    EXPECT_NE(console.find("% iteracoes: "), std::string::npos);
}
