/*
 * Exercises the text form of a register, a pair of 4x4 matrices of which one must be the inverse
 * of the other. The format and parse tests work on strings alone and share the identity text,
 * which is both an expected output and the base from which the bad inputs are made. The fixture
 * tests go through real files in a folder of their own, created before and removed after each
 * test. Output matrices are often preset to a value such as 42, so that a call that fills them, or
 * leaves them alone, can be told from one that does not.
 */
#include "modules/visualization/submodules/register/RegisterFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

// Binary mode keeps line ends as they are on disk, so that newlines can be counted. A file that
// can not be opened gives an empty string.
std::string readAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text)
{
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the caller reads the file.
    std::ofstream(path, std::ios::binary) << text;
}

/// A turn of 30 degrees about z with a translation, and its exact inverse.
RegisterMatrices turnedRegister()
{
    const double c = std::cos(30.0 * M_PI / 180.0), s = std::sin(30.0 * M_PI / 180.0);
    // Three magnitudes that six significant digits cut differently: 12.3457, -123.457 and 1e-05.
    const double t[3] = {12.345678, -123.456789, 0.00001};
    RegisterMatrices m;
    const double R[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
    {
        // Gathers row r of -R^T t, the translation of the inverse. For r = 0 that is -(0.866 x
        // 12.3457 - 0.5 x 123.457), about 51.04.
        double back = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            // Values lie row by row, so the translation lands at 3, 7 and 11. The last row keeps
            // its default 0 0 0 1. The inverse of a rotation is its transpose, hence the swapped
            // indices for the other matrix.
            m.matrix[4 * r + k] = static_cast<float>(R[r][k]);
            m.inverse[4 * r + k] = static_cast<float>(R[k][r]);
            back -= R[k][r] * t[k];
        }
        m.matrix[4 * r + 3] = static_cast<float>(t[r]);
        m.inverse[4 * r + 3] = static_cast<float>(back);
    }
    return m;
}

class RegisterFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folder; several tests count the entries in it.
        folder = fs::temp_directory_path() /
                 ("feln_register_file_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // With an error code remove_all reports a failure instead of throwing, so a failed
        // clean-up does not fail the test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

// Each line ends in a space before the newline, and the byte comparison depends on it.
const char kIdentityText[] = "matrix \n1 0 0 0 \n0 1 0 0 \n0 0 1 0 \n0 0 0 1 \n"
                             "inverse \n1 0 0 0 \n0 1 0 0 \n0 0 1 0 \n0 0 0 1 \n";
} // namespace

TEST(RegisterFileFormat, IsByteExactWithSixSignificantDigits)
{
    RegisterMatrices m;
    // Six digits switch to an exponent below 1e-4 or from 1e6 on: 0.00001 becomes 1e-05 and
    // 1234567 becomes 1.23457e+06, while -0.0001234567 stays in plain notation. The inverse
    // remains the identity, so formatting does not require the two matrices to match.
    const float values[16] = {1, 0.5f, 123.456789f, 0.00001f, -2.25f, 1e7f, 1234567.0f, -0.0001234567f,
                              0, 0, 1, 100, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        m.matrix[i] = values[i];
    EXPECT_EQ(RegisterFile::format(m), "matrix \n"
                                       "1 0.5 123.457 1e-05 \n"
                                       "-2.25 1e+07 1.23457e+06 -0.000123457 \n"
                                       "0 0 1 100 \n"
                                       "0 0 0 1 \n"
                                       "inverse \n"
                                       "1 0 0 0 \n0 1 0 0 \n0 0 1 0 \n0 0 0 1 \n");
    EXPECT_EQ(RegisterFile::format(RegisterMatrices{}), kIdentityText);
}

TEST(RegisterFileFormat, WritesADecimalPointWhateverTheGlobalLocale)
{
    struct CommaDecimal : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes ownership of the facet, so nothing deletes it here. The call returns the
    // former global locale for restoring.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    RegisterMatrices m;
    m.matrix[3] = 2.5f;
    // The opposite shift makes this the true inverse; without it parsing would refuse the text.
    m.inverse[3] = -2.5f;
    const std::string text = RegisterFile::format(m);
    RegisterMatrices back;
    std::string reason;
    const bool parsed = RegisterFile::parse(text, back, reason);
    // Restored before the checks, because a failing ASSERT leaves the test at once and later tests
    // would then run with the comma.
    std::locale::global(previous);
    EXPECT_NE(text.find("0 2.5 \n"), std::string::npos) << text;
    ASSERT_TRUE(parsed) << reason;
    EXPECT_EQ(back.matrix[3], 2.5f);
}

TEST_F(RegisterFileTest, RoundTripsToSixSignificantDigits)
{
    const RegisterMatrices written = turnedRegister();
    std::string error;
    const fs::path path = folder / "turned.reg";
    ASSERT_TRUE(RegisterFile::write(path.string(), written, error)) << error;
    const std::string text = readAll(path);
    // Two heading lines and twice four rows.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
    RegisterMatrices read;
    read.matrix[0] = 42.0f;
    ASSERT_TRUE(RegisterFile::read(path.string(), read, error)) << error;
    for (int i = 0; i < 16; ++i)
    {
        // Rounding to six digits errs by at most 5e-6 of the value: -123.456789 is stored as
        // -123.457, off by 0.0002 where 0.0006 is allowed. The 1e-30 floor only matters for a
        // zero, which must come back practically exact.
        EXPECT_NEAR(read.matrix[i], written.matrix[i], 5e-6 * std::max(1e-30f, std::fabs(written.matrix[i])))
            << "matrix value " << i;
        EXPECT_NEAR(read.inverse[i], written.inverse[i], 5e-6 * std::max(1e-30f, std::fabs(written.inverse[i])))
            << "inverse value " << i;
    }
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(RegisterFileParse, TakesAnyWordsAndAnyWhiteSpace)
{
    RegisterMatrices out;
    out.matrix[0] = 7.0f;
    std::string reason;
    ASSERT_TRUE(RegisterFile::parse("forward\t1 0 0 0  0 1 0 0\n0 0 1 0 0 0 0 1\r\nbackward 1 0 0 0 0 1 0 0 0 0 1 0 "
                                    "0 0 0 +1\n\n",
                                    out, reason))
        << reason;
    EXPECT_EQ(out.matrix[0], 1.0f);
    EXPECT_EQ(out.inverse[15], 1.0f);
}

TEST(RegisterFileParse, RefusesBadRegistersAndLeavesTheOutputAlone)
{
    // Rebuilds the identity text with one number replaced. Headings do not advance the count, so 0
    // to 15 address the matrix and 16 to 31 the inverse.
    auto withValue = [](int index, const std::string& value) {
        std::istringstream in(kIdentityText);
        std::string word, out;
        int number = 0;
        while (in >> word)
        {
            const bool isValue = word != "matrix" && word != "inverse";
            out += (isValue && number++ == index ? value : word) + " ";
        }
        return out;
    };
    struct Case
    {
        const char* name;
        std::string text;
        const char* reasonPart;
    };
    // Messages count from 1 within their matrix, so index 17 is reported as value 2 of the
    // inverse. 1e39 is a valid double but exceeds the largest float, about 3.4e38. The last four
    // texts hold 32 readable numbers and fail on what the matrices mean.
    const Case cases[] = {
        {"empty", "", "holds 0 values"},
        {"fifteen values", "matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 inverse 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", "holds 31"},
        {"an extra value", std::string(kIdentityText) + "0\n", "holds 33"},
        {"text", withValue(5, "one"), "value 6 of the matrix"},
        {"a comma", withValue(16 + 1, "0,5"), "value 2 of the inverse"},
        {"not a number", withValue(0, "nan"), "value 1 of the matrix"},
        {"infinite", withValue(3, "inf"), "value 4 of the matrix"},
        {"beyond a float", withValue(3, "1e39"), "value 4 of the matrix"},
        {"hexadecimal", withValue(3, "0x10"), "value 4 of the matrix"},
        {"trailing text", withValue(3, "5mm"), "value 4 of the matrix"},
        {"last row", withValue(14, "0.5"), "last row"},
        {"last row of the inverse", withValue(16 + 15, "2"), "last row"},
        {"singular", withValue(0, "0"), "cannot be inverted"},
        {"not the inverse", withValue(16 + 3, "5"), "not the inverse"},
    };
    for (const Case& c : cases)
    {
        RegisterMatrices out;
        out.matrix[0] = 42.0f;
        std::string reason;
        EXPECT_FALSE(RegisterFile::parse(c.text, out, reason)) << c.name;
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << c.name << ": " << reason;
        EXPECT_EQ(out.matrix[0], 42.0f) << c.name;
    }
}

TEST(RegisterFileParse, AcceptsASmallButRegularScale)
{
    // Voxel grids of very different sizes give small entries; that is not singular.
    RegisterMatrices m;
    for (int d = 0; d < 3; ++d)
    {
        // 5 * d walks the diagonal 0, 5, 10. The determinant is only 1e-6, so a fixed threshold on
        // it could wrongly call this singular.
        m.matrix[5 * d] = 0.01f;
        m.inverse[5 * d] = 100.0f;
    }
    RegisterMatrices out;
    std::string reason;
    EXPECT_TRUE(RegisterFile::parse(RegisterFile::format(m), out, reason)) << reason;
}

TEST_F(RegisterFileTest, ReadingSaysWhyAFileIsRefused)
{
    RegisterMatrices out;
    std::string error;
    EXPECT_FALSE(RegisterFile::read((folder / "missing.reg").string(), out, error));
    EXPECT_NE(error.find("missing.reg can not be opened"), std::string::npos) << error;

    EXPECT_FALSE(RegisterFile::read(folder.string(), out, error)) << "a folder";
    EXPECT_FALSE(error.empty());

    // The padding is white space, which parsing accepts, so only the size can be the ground for
    // refusal.
    writeText(folder / "huge.reg", std::string(kIdentityText) + std::string(70000, ' '));
    EXPECT_FALSE(RegisterFile::read((folder / "huge.reg").string(), out, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;

    writeText(folder / "short.reg", "matrix \n1 0 0 0 \n");
    EXPECT_FALSE(RegisterFile::read((folder / "short.reg").string(), out, error));
    EXPECT_NE(error.find("short.reg is not a valid register file"), std::string::npos) << error;
}

TEST_F(RegisterFileTest, AFailedWriteSaysSoAndKeepsTheOldFile)
{
    std::string error;
    EXPECT_FALSE(RegisterFile::write((folder / "no" / "such" / "x.reg").string(), RegisterMatrices{}, error));
    EXPECT_NE(error.find("can not be written"), std::string::npos) << error;

    // A folder in the way of the file: the rename fails, the folder stays, no
    // temporary file is left.
    fs::create_directories(folder / "taken.reg" / "inside");
    EXPECT_FALSE(RegisterFile::write((folder / "taken.reg").string(), RegisterMatrices{}, error));
    EXPECT_TRUE(fs::is_directory(folder / "taken.reg" / "inside"));
    // The iterator does not descend, so the one entry is taken.reg itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}
