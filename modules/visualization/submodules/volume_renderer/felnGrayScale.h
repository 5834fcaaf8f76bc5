#pragma once

#include <cstdint>
#include <memory>

/// Builds grayscale transfer-function tables (RGBA, one byte per channel).
/// Stateless: make a temporary instance to call it.
class felnGrayScale
{
public:
    /// The only kind that builds anything: a linear grey ramp.
    static constexpr int GRAYSCALE_RAMP = 5;

    /// Kind 5 calls GetGrayScaleTFN; any other kind leaves `*out` untouched.
    void GetGrayScaleTF(int kind, int lowIndex, int highIndex, const std::uint16_t* map, std::uint16_t bitsAllocated,
                        std::uint16_t requestedEntries, std::unique_ptr<unsigned char[]>* out) const;

    /// Writes into `*out` a new table of
    /// entryCountFor(requestedEntries) RGBA entries: transparent black below the
    /// table position of map[lowIndex], a linear ramp up to the position of
    /// map[highIndex], opaque white from there on. `map` entries are texture
    /// values in 0 .. 2^bitsAllocated - 1.
    void GetGrayScaleTFN(int lowIndex, int highIndex, const std::uint16_t* map, std::uint16_t bitsAllocated,
                         std::uint16_t requestedEntries, std::unique_ptr<unsigned char[]>* out) const;

    /// Entries a request yields: the request below 16383, else 16384.
    static int entryCountFor(std::uint16_t requestedEntries);
};
