#pragma once

// The CPU side of the geometry-shader tracker: a fiber half is traced in
// passes of at most 128 points (a geometry shader invocation emits a limited
// number of vertices); each pass after the first restarts from the last point
// of the previous one, so it repeats that point and adds at most 127. No
// OpenGL here.

#include <array>
#include <cstddef>
#include <vector>

namespace feln::tracking
{

constexpr unsigned kPointsPerPass = 128;

/// Passes after the first that a half of `length` points needs:
/// 0 up to 128 points, else ceil((length - 128) / 127).
unsigned extraPasses(unsigned length);

/// Points a half of `length` expects in pass `pass` (0-based, the repeated
/// first point of a later pass included): its length when it needs no extra
/// pass; (length - 128) mod 127 + 1 in its last pass when that remainder is
/// not 0; 128 otherwise.
unsigned expectedPointsInPass(unsigned length, unsigned pass);

/// One fiber half while it is traced: its counted length, its seed pair, the
/// start of its next pass, and the points and directions gathered so far.
struct PassEntry
{
    unsigned length = 0;
    unsigned pair = 0;
    std::array<float, 4> seed{};      // x, y, z, direction sign
    std::array<float, 4> direction{}; // incoming direction; the start marker (50, 50, 50, 50) first
    bool finished = false;            // the trace stopped within a pass
    std::vector<std::array<float, 4>> points;
    std::vector<std::array<float, 4>> directions;
};

/// The start marker of a first pass: the shader takes the principal direction.
constexpr std::array<float, 4> kStartMarker = {50.0f, 50.0f, 50.0f, 50.0f};

/// Sorts entries by length, longest first, keeping entries of equal length
/// in their order (a stable insertion sort).
void orderSeedsBySizeInsertionSort(std::vector<PassEntry>& entries);

/// Files the records of one pass (16-byte records read two at a time: point,
/// direction) under the entries that were traced, in `traced` order. An
/// entry emits up to 128 pairs, then the terminator pair (-1, -1, -1, -1)
/// when its trace stopped within the pass. On later passes an entry's first
/// pair repeats the previous pass's last point and is not stored. An entry
/// that emitted 128 pairs continues next pass from its last pair; one that
/// stopped is finished. Returns the number of records used.
size_t organizeRetrievedPoints(const float* records, size_t recordCount, const std::vector<size_t>& traced,
                               unsigned pass, std::vector<PassEntry>& entries);

/// Removes every point equal (within 1e-9 in x, y and z) to the one before it,
/// with its direction; the last point is never compared or removed; lists of
/// fewer than three points stay.
void removeDuplicatePoints(PassEntry& entry);

} // namespace feln::tracking
