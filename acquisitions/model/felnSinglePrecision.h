#pragma once

/// x rounded to the nearest float, as a double.
///
/// Through a volatile float: GCC 12.2 at -O2 and -O3 drops the rounding of
/// double(float(x)) when two such values are stored side by side (elements
/// of an array or neighbouring members, also after a loop is unrolled): the
/// SLP vectoriser makes one vector conversion to float and back of them, and
/// the FRE pass after it folds that pair away, which keeps full double
/// precision where single precision is what the stored geometry holds. A
/// lone scalar double(float(x)) keeps its rounding.
inline double felnSinglePrecision(double x)
{
    volatile float rounded = static_cast<float>(x);
    return static_cast<double>(rounded);
}
