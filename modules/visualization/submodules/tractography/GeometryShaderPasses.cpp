/*
 * Splits the tracing of a fiber half into passes and joins the retrieved points again. The pass
 * arithmetic, the filing of each pass and the setup of the next restart all rest on one repeated
 * point between passes. Points and directions are parallel lists and must change together.
 */
#include "modules/visualization/submodules/tractography/GeometryShaderPasses.h"

#include <cmath>

namespace feln::tracking
{

unsigned extraPasses(unsigned length)
{
    if (length <= kPointsPerPass)
        return 0;
    // Adding 126 before dividing by 127 rounds up: 255 points give 253 / 127 = 1, and 256 give 254
    // / 127 = 2.
    return (length - kPointsPerPass + (kPointsPerPass - 2)) / (kPointsPerPass - 1);
}

unsigned expectedPointsInPass(unsigned length, unsigned pass)
{
    const unsigned extra = extraPasses(length);
    if (extra == 0)
        return length;
    const unsigned remainder = (length - kPointsPerPass) % (kPointsPerPass - 1);
    // For 300 points the remainder is 172 mod 127 = 45, so pass 2 expects 46.
    if (pass == extra && remainder != 0)
        return remainder + 1;
    return kPointsPerPass;
}

void orderSeedsBySizeInsertionSort(std::vector<PassEntry>& entries)
{
    for (size_t i = 1; i < entries.size(); ++i)
    {
        PassEntry moving = std::move(entries[i]);
        size_t j = i;
        // The strict comparison keeps entries of equal length in order.
        while (j > 0 && entries[j - 1].length < moving.length)
        {
            entries[j] = std::move(entries[j - 1]);
            --j;
        }
        entries[j] = std::move(moving);
    }
}

namespace
{
bool isTerminator(const float* record)
{
    return std::abs(record[0] + 1.0f) <= 1e-9f && std::abs(record[1] + 1.0f) <= 1e-9f &&
           std::abs(record[2] + 1.0f) <= 1e-9f;
}
} // namespace

size_t organizeRetrievedPoints(const float* records, size_t recordCount, const std::vector<size_t>& traced,
                               unsigned pass, std::vector<PassEntry>& entries)
{
    size_t r = 0;
    for (size_t index : traced)
    {
        PassEntry& entry = entries[index];
        unsigned pairs = 0;
        bool stopped = false;
        // r runs on across entries, so traced must list them in the order their records were
        // written. A full entry ends on the pair count, without a terminator.
        while (r + 1 < recordCount && pairs < kPointsPerPass)
        {
            const float* point = records + 4 * r;
            const float* direction = records + 4 * (r + 1);
            r += 2;
            if (isTerminator(point))
            {
                stopped = true;
                break;
            }
            ++pairs;
            if (pass > 0 && pairs == 1)
                continue; // the restart point, stored by the previous pass
            entry.points.push_back({point[0], point[1], point[2], point[3]});
            entry.directions.push_back({direction[0], direction[1], direction[2], direction[3]});
        }
        // Records that run out early also finish the entry.
        if (stopped || pairs < kPointsPerPass)
        {
            entry.finished = true;
        }
        else if (!entry.points.empty())
        {
            entry.seed = entry.points.back();
            entry.direction = entry.directions.back();
        }
    }
    return r;
}

void removeDuplicatePoints(PassEntry& entry)
{
    auto& p = entry.points;
    if (p.size() < 3)
        return;
    // After an erase i stays, so a run collapses: A A A B C becomes A B C.
    for (size_t i = 0; i + 2 < p.size();)
    {
        const auto& a = p[i];
        const auto& b = p[i + 1];
        if (std::abs(a[0] - b[0]) <= 1e-9f && std::abs(a[1] - b[1]) <= 1e-9f && std::abs(a[2] - b[2]) <= 1e-9f)
        {
            p.erase(p.begin() + std::ptrdiff_t(i + 1));
            entry.directions.erase(entry.directions.begin() + std::ptrdiff_t(i + 1));
        }
        else
        {
            ++i;
        }
    }
}

} // namespace feln::tracking
