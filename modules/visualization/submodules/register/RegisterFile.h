#pragma once

#include <string>

/// The two 4 x 4 matrices of one register, row by row: `matrix` maps floating
/// voxel coordinates to reference voxel coordinates, `inverse` maps back. The
/// translation is the fourth value of each of the first three rows.
struct RegisterMatrices
{
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float inverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

/// Register files (".reg"): plain text in the C locale, ten lines: a word line
/// ("matrix "), the four rows of the matrix, a word line ("inverse "), the four
/// rows of the inverse; every value is followed by one blank and written as
/// the float widened to double in general notation with 6 significant digits.
namespace RegisterFile
{
/// The file's text for `registerMatrices`.
std::string format(const RegisterMatrices& registerMatrices);

/// Reads a register file's text: a word, 16 numbers, a word, 16 numbers and
/// nothing else but white space. Every number must be finite and fit a float;
/// both matrices must end with the row 0 0 0 1, be invertible and be each
/// other's inverse to the precision the file format keeps. False, with `out`
/// untouched and `reason` telling what is wrong, otherwise.
bool parse(const std::string& text, RegisterMatrices& out, std::string& reason);

/// Why `registerMatrices` is not a rigid register between a reference grid
/// and a floating grid of these voxel sizes (millimetres along x, y, z), or
/// "" when it is. The matrices map voxel indices, so in millimetres the
/// linear part of `matrix` is diag(referenceSpacing) L diag(floatingSpacing)^-1
/// (and that of `inverse` the same with the two grids swapped); a register
/// only turns and moves a volume, so both must be orthogonal (a rotation,
/// with whatever mirroring and axis order relate the two grids' voxel
/// orders), to within what the 6 significant digits of a file allow.
std::string rigidityRefusal(const RegisterMatrices& registerMatrices, const double referenceSpacing[3],
                            const double floatingSpacing[3]);

/// Reads the file at `path` (refused when it cannot be opened or is far
/// larger than any register file). `error` is a sentence for the user.
bool read(const std::string& path, RegisterMatrices& out, std::string& error);

/// Writes the file at `path` through a temporary file beside it, so an
/// existing file is replaced only by a complete one. `error` is a sentence
/// for the user.
bool write(const std::string& path, const RegisterMatrices& registerMatrices, std::string& error);
} // namespace RegisterFile
