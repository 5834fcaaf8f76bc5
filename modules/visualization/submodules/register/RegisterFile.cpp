/*
 * Turns a pair of matrices into register text and back, and lets text in only when its numbers
 * form a consistent pair. read() takes a bounded number of bytes and gives them to parse(), which
 * splits them into words, converts these and then checks last rows, invertibility and mutual
 * inverse, in that order. write() sends the result of format() through SafeFile. rigidityRefusal()
 * stands apart: it needs the voxel sizes, which a file does not hold, so neither parse() nor
 * read() calls it.
 */
#include "modules/visualization/submodules/register/RegisterFile.h"
#include "utilities/SafeFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

namespace
{
// A register file is about 200 bytes; anything much larger is not one.
constexpr std::streamsize kLargestFile = 64 * 1024;

// A fixed set of characters, because std::isspace would depend on the global locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i]))
            ++i;
        // Blanks at the end of the text leave `start` at its end; without this test they would add
        // an empty word and upset the count in parse().
        if (i > start)
            out.emplace_back(text, start, i - start);
    }
    return out;
}

// Converts the whole word or fails with `value` untouched: "1.5mm" is refused because the
// conversion stops at the first "m".
bool toFloat(const std::string& word, float& value)
{
    double parsed = 0.0;
    const char* first = word.data();
    const char* last = word.data() + word.size();
    // from_chars takes no leading '+'; the stream extraction the files were
    // once read with did.
    if (first != last && *first == '+')
        ++first;
    const auto result = std::from_chars(first, last, parsed);
    // from_chars also accepts "inf" and "nan", hence the finite test. The range is checked before
    // the cast because narrowing a double beyond the float range is undefined: "1e39" is a valid
    // double but is refused here.
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(parsed) ||
        std::fabs(parsed) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    value = static_cast<float>(parsed);
    return true;
}

// Entries lie row by row, so row 1, column 3 is m[7]. Widening to double keeps the rounding of
// later products well below that of the stored floats.
double at(const float* m, int row, int column)
{
    return static_cast<double>(m[4 * row + column]);
}

// Exact comparison is enough, since 0 and 1 survive the trip through text unchanged; a negative
// zero also passes.
bool lastRowIsUnit(const float* m)
{
    return m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f && m[15] == 1.0f;
}

// Expands along the first row of the upper left 3 x 3 part. With a last row of 0 0 0 1 this equals
// the determinant of the whole matrix.
double determinant3(const float* m)
{
    return at(m, 0, 0) * (at(m, 1, 1) * at(m, 2, 2) - at(m, 1, 2) * at(m, 2, 1)) -
           at(m, 0, 1) * (at(m, 1, 0) * at(m, 2, 2) - at(m, 1, 2) * at(m, 2, 0)) +
           at(m, 0, 2) * (at(m, 1, 0) * at(m, 2, 1) - at(m, 1, 1) * at(m, 2, 0));
}

// Invertible relative to the size of its columns (a near-zero determinant of
// small entries is still a regular matrix).
bool isInvertible(const float* m)
{
    // The product of the column lengths is the largest value the determinant can reach. For
    // diag(0.01, 0.01, 0.01) both are about 1e-6, a ratio of 1, so the matrix passes although its
    // determinant is tiny.
    double norms = 1.0;
    for (int c = 0; c < 3; ++c)
        norms *= std::sqrt(at(m, 0, c) * at(m, 0, c) + at(m, 1, c) * at(m, 1, c) + at(m, 2, c) * at(m, 2, c));
    const double det = determinant3(m);
    // A zero column makes `norms` 0 and is refused here.
    return norms > 0.0 && std::isfinite(det) && std::fabs(det) > 1e-6 * norms;
}

// matrix x inverse against the identity, to the 6 significant digits the
// files keep: 1e-3 on the linear part, 1e-3 of the largest translation on
// the translation column.
bool areInverses(const float* m, const float* inverse)
{
    // Starting at 1 keeps the tolerance from falling below 1e-3 for small translations; a largest
    // translation of 250 allows 0.25 on the translation column.
    double translation = 1.0;
    for (int r = 0; r < 3; ++r)
        translation = std::max({translation, std::fabs(at(m, r, 3)), std::fabs(at(inverse, r, 3))});
    // Three rows suffice: both last rows are already known to be 0 0 0 1, which makes the
    // product's last row the same. parse() has to run lastRowIsUnit() first.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
        {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += at(m, r, k) * at(inverse, k, c);
            const double expected = r == c ? 1.0 : 0.0;
            const double tolerance = c == 3 ? 1e-3 * translation : 1e-3;
            // Written as a negated "within" test so that a NaN sum is refused too.
            if (!(std::fabs(sum - expected) <= tolerance))
                return false;
        }
    return true;
}
// The largest entry of Q^T Q - I for Q = diag(rows) L diag(columns)^-1, L
// the linear part of m: 0 for a rotation in millimetres.
double distanceFromRotation(const float* m, const double rows[3], const double columns[3])
{
    // With rows of 1 mm, columns of 2 mm and L = diag(2, 2, 2), each diagonal entry of Q is 1 * 2
    // / 2 = 1, so the distance is 0 although L itself scales. The column sizes are divisors and
    // must not be 0.
    double Q[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Q[r][c] = rows[r] * at(m, r, c) / columns[c];
    double largest = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += Q[k][i] * Q[k][j];
            const double deviation = std::fabs(sum - (i == j ? 1.0 : 0.0));
            // std::max would drop a NaN, as comparisons with it are false. Infinity instead sticks
            // to the end and fails the tolerance.
            largest = std::isfinite(deviation) ? std::max(largest, deviation) : std::numeric_limits<double>::infinity();
        }
    return largest;
}

// Six significant digits change each entry by up to 5e-6 of itself, which
// moves Q^T Q by about 1e-5 for unit columns: ten times that is allowed.
constexpr double kRotationTolerance = 1e-4;
} // namespace

namespace RegisterFile
{
std::string rigidityRefusal(const RegisterMatrices& registerMatrices, const double referenceSpacing[3],
                            const double floatingSpacing[3])
{
    // Runs before the sizes are used as divisors; the negated comparison catches NaN as well as
    // zero and negative sizes.
    for (int a = 0; a < 3; ++a)
        if (!(referenceSpacing[a] > 0.0) || !(floatingSpacing[a] > 0.0) || !std::isfinite(referenceSpacing[a]) ||
            !std::isfinite(floatingSpacing[a]))
            return "the voxel sizes of the two volumes are not all positive numbers";
    const double forward = distanceFromRotation(registerMatrices.matrix, referenceSpacing, floatingSpacing);
    const double backward = distanceFromRotation(registerMatrices.inverse, floatingSpacing, referenceSpacing);
    // A uniform stretch of 1.01 gives 1.01 * 1.01 - 1 = 0.0201 forward and about 0.0197 backward,
    // so the refusal names the matrix and reports 0.0201.
    const double worst = std::max(forward, backward);
    if (worst <= kRotationTolerance)
        return std::string();
    std::ostringstream reason;
    reason.imbue(std::locale::classic());
    reason << "its " << (forward >= backward ? "matrix" : "inverse")
           << " does not only turn and move the floating volume: in millimetres its linear part is "
           << std::setprecision(3) << worst << " away from a rotation (Q^T Q - I; the file's 6 significant digits "
           << "allow " << kRotationTolerance << "), so it would scale, stretch or shear the volume";
    return reason.str();
}

std::string format(const RegisterMatrices& registerMatrices)
{
    // The stream's default precision supplies the 6 digits, so none is set. The classic locale
    // keeps a global locale from writing decimal commas, which toFloat() would refuse.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    auto block = [&out](const char* word, const float* m) {
        out << word << " \n";
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
                out << static_cast<double>(m[4 * r + c]) << ' ';
            out << '\n';
        }
    };
    block("matrix", registerMatrices.matrix);
    block("inverse", registerMatrices.inverse);
    return out.str();
}

bool parse(const std::string& text, RegisterMatrices& out, std::string& reason)
{
    // Word 0 is a heading, 1 to 16 the matrix, 17 a heading, 18 to 33 the inverse: 34 in all. The
    // headings are counted, but their spelling is not compared.
    const std::vector<std::string> tokens = words(text);
    if (tokens.size() != 34)
    {
        // The two headings are taken off, with 0 as the floor because the size is unsigned: 33
        // words are reported as 31 values.
        reason = "it holds " + std::to_string(tokens.size() >= 2 ? tokens.size() - 2 : 0) +
                 " values where a register has 32 (a word, 16 values, a word, 16 values)";
        return false;
    }
    // Filled aside and copied to `out` after the last check, which is what leaves `out` alone on
    // failure.
    RegisterMatrices read;
    // Both matrices advance together, so a bad value 3 of the inverse is reported before a bad
    // value 5 of the matrix.
    for (int i = 0; i < 16; ++i)
    {
        if (!toFloat(tokens[static_cast<std::size_t>(1 + i)], read.matrix[i]))
        {
            reason = "value " + std::to_string(i + 1) + " of the matrix is not a finite number";
            return false;
        }
        if (!toFloat(tokens[static_cast<std::size_t>(18 + i)], read.inverse[i]))
        {
            reason = "value " + std::to_string(i + 1) + " of the inverse is not a finite number";
            return false;
        }
    }
    if (!lastRowIsUnit(read.matrix) || !lastRowIsUnit(read.inverse))
    {
        reason = "the last row of a matrix is not 0 0 0 1";
        return false;
    }
    if (!isInvertible(read.matrix) || !isInvertible(read.inverse))
    {
        reason = "a matrix cannot be inverted";
        return false;
    }
    if (!areInverses(read.matrix, read.inverse))
    {
        reason = "the inverse is not the inverse of the matrix";
        return false;
    }
    out = read;
    reason.clear();
    return true;
}

bool read(const std::string& path, RegisterMatrices& out, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "The register file " + path + " can not be opened.";
        return false;
    }
    // One byte above the limit, so that a file of exactly 65536 bytes can be told from a larger
    // one.
    std::string text(static_cast<std::size_t>(kLargestFile) + 1, '\0');
    file.read(&text[0], kLargestFile + 1);
    const std::streamsize got = file.gcount();
    // A file shorter than the buffer sets the end and fail bits, which is the normal case; only
    // bad() marks a real read error.
    if (file.bad())
    {
        error = "The register file " + path + " can not be read.";
        return false;
    }
    if (got > kLargestFile)
    {
        error = "The file " + path + " is not a register file: it is far too large.";
        return false;
    }
    // Without the cut the unused zero bytes, which are not blanks, would count as part of a word.
    text.resize(static_cast<std::size_t>(got));
    std::string reason;
    if (!parse(text, out, reason))
    {
        error = "The file " + path + " is not a valid register file: " + reason + ".";
        return false;
    }
    return true;
}

bool write(const std::string& path, const RegisterMatrices& registerMatrices, std::string& error)
{
    std::string reason;
    if (SafeFile::write(path, format(registerMatrices), reason))
        return true;
    error = "The register file " + path + " can not be written: " + reason + ".";
    return false;
}
} // namespace RegisterFile
