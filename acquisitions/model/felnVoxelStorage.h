#pragma once

#include <cstddef>
#include <memory>

/// Memory for large voxel buffers that are filled once, right after they are
/// allocated (loaders).
///
/// Freshly mapped 4 KiB pages cost one fault each on their first touch, which
/// caps a loader at a few hundred MB/s on our machines; these blocks are
/// mapped on 2 MiB boundaries and advised for transparent huge pages, so the
/// first write runs near memory speed. The block is released when the last
/// owner lets go of it.
namespace felnVoxelStorage {

/// A zero-filled block of at least `bytes` bytes, or null when it cannot be
/// mapped. Zero bytes give a valid, empty block.
std::shared_ptr<unsigned char> allocate(std::size_t bytes);

/// Advises the whole 2 MiB pages inside a buffer allocated elsewhere (for
/// example with new[]) for transparent huge pages, before its first touch.
void adviseHugePages(void* buffer, std::size_t bytes);

} // namespace felnVoxelStorage
