#include "acquisitions/model/felnVoxelStorage.h"

#include <sys/mman.h>

#include <cstdint>

namespace felnVoxelStorage {

std::shared_ptr<unsigned char> allocate(std::size_t bytes)
{
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    const std::size_t length = bytes == 0 ? kHugePage : (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (length < bytes)
        return nullptr; // the size overflowed

    // Map one huge page more than needed and trim both ends, so that the block
    // starts on a 2 MiB boundary whatever address the kernel picks.
    void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const std::uintptr_t end = start + length + kHugePage;
    if (end > aligned + length)
        munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));

    void* block = reinterpret_cast<void*>(aligned);
    // Only a hint: without transparent huge pages the block still works.
    madvise(block, length, MADV_HUGEPAGE);
    return std::shared_ptr<unsigned char>(static_cast<unsigned char*>(block),
                                          [length](unsigned char* p) { munmap(p, length); });
}

void adviseHugePages(void* buffer, std::size_t bytes)
{
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace felnVoxelStorage
