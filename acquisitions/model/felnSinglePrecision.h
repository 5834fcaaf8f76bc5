#pragma once

/// x rounded to the nearest float, as a double.
///
/// Through a volatile float: GCC 12.2 at -O2 drops the rounding of
/// double(float(x)) when x comes from, or goes to, the elements of a local
/// array written in a loop (tree-FRE), which keeps full double precision
/// where single precision is what the stored geometry holds.
inline double felnSinglePrecision(double x)
{
    volatile float rounded = static_cast<float>(x);
    return static_cast<double>(rounded);
}
