#pragma once

#include <QString>

#include <array>
#include <vector>

/// The ".tff" text of a transfer function: four blocks, red, green, blue,
/// opacity, each a point count on a line of its own followed by one
/// "x y" line per point, x and y as fractions of the curve's width and height
/// (x 0 intensity 0, x 1 the acquisition's maximum; y 0 the full value, y 1
/// zero). Numbers are written like "%g" (six significant digits), every line
/// ends with a line feed. Reading takes whitespace-separated tokens in order.
///
/// Reading is strict: a file is taken whole or not at all. Counts must be
/// whole numbers from 0 up, every coordinate a finite number, and nothing may
/// follow the opacity block; fractions outside 0 .. 1 are accepted (the
/// curves put such points on their edges).
class TransferFunctionFile
{
public:
    enum Channel
    {
        RED = 0,
        GREEN = 1,
        BLUE = 2,
        ALPHA = 3
    };

    /// Per channel x0, y0, x1, y1, ... as fractions.
    using Curves = std::array<std::vector<double>, 4>;

    static QString format(const Curves& curves);
    /// False with the reason in `reason` when the text is not a whole
    /// transfer function; `curves` is then left as it was.
    static bool parse(const QString& text, Curves& curves, QString& reason);

    /// False with a sentence for the user in `error`.
    static bool read(const QString& path, Curves& curves, QString& error);
    static bool write(const QString& path, const Curves& curves, QString& error);

    static const char* channelName(int channel);
};
