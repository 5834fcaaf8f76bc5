#include "acquisitions/model/felnLevelMap.h"

#include <algorithm>
#include <cmath>

felnLevelMap felnLevelMap::of(double lowest, double highest, bool wholeNumbers, bool reserveLowest)
{
    felnLevelMap map;
    const double first = reserveLowest ? 1.0 : 0.0;
    if (!(lowest <= highest))
    {
        // No finite value at all: every word is the reserved one.
        map.intercept = -first;
        return map;
    }
    if (wholeNumbers)
    {
        double base = std::min(0.0, lowest);
        if (lowest - base < first)
            base = lowest - first;
        if (highest - base <= 65535.0)
        {
            map.intercept = base;
            return map;
        }
    }
    const double step = (highest - lowest) / (65535.0 - first);
    if (step > 0.0 && std::isfinite(step))
    {
        map.slope = double(float(step));
        // Steps beyond single precision (double data) stay as they are.
        if (!(map.slope > 0.0) || !std::isfinite(map.slope))
            map.slope = step;
    }
    // A single fractional value sits on the first level with slope 1.
    map.intercept = double(float(lowest - first * map.slope));
    return map;
}
