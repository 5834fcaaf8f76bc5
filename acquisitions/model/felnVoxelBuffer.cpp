/*
 * Keeps two members in step: the holder, whose alternative decides what is released, and the raw
 * pointer to the first voxel. The factories set both or, for a null voxel pointer, neither; moving
 * from a buffer and release() clear both.
 */
#include "acquisitions/model/felnVoxelBuffer.h"

#include <utility>

// A moved-from variant keeps its alternative, so without the exchange the source would still
// report its old ownership.
felnVoxelBuffer::felnVoxelBuffer(felnVoxelBuffer&& other) noexcept
    : m_holder(std::exchange(other.m_holder, std::monostate{})), m_data(std::exchange(other.m_data, nullptr))
{
}

felnVoxelBuffer& felnVoxelBuffer::operator=(felnVoxelBuffer&& other) noexcept
{
    if (this != &other) {
        m_holder = std::exchange(other.m_holder, std::monostate{});
        m_data = std::exchange(other.m_data, nullptr);
    }
    return *this;
}

felnVoxelBuffer felnVoxelBuffer::owned(unsigned char* array)
{
    return owned(std::unique_ptr<unsigned char[]>(array));
}

felnVoxelBuffer felnVoxelBuffer::owned(std::unique_ptr<unsigned char[]> array)
{
    felnVoxelBuffer buffer;
    if (array) {
        // The address is read before the move, which leaves array null.
        buffer.m_data = array.get();
        buffer.m_holder = std::move(array);
    }
    return buffer;
}

felnVoxelBuffer felnVoxelBuffer::borrowed(unsigned char* voxels)
{
    felnVoxelBuffer buffer;
    if (voxels) {
        buffer.m_data = voxels;
        buffer.m_holder = Borrowed{};
    }
    return buffer;
}

felnVoxelBuffer felnVoxelBuffer::shared(std::shared_ptr<unsigned char> block)
{
    unsigned char* voxels = block.get();
    return shared(block, voxels);
}

felnVoxelBuffer felnVoxelBuffer::shared(const std::shared_ptr<unsigned char>& block, unsigned char* voxels)
{
    felnVoxelBuffer buffer;
    if (voxels) {
        buffer.m_data = voxels;
        if (block)
            buffer.m_holder = block;
        else
            buffer.m_holder = Borrowed{}; // nothing to keep alive: memory of someone else
    }
    return buffer;
}

felnVoxelBuffer::Ownership felnVoxelBuffer::ownership() const
{
    // The numbers are positions in m_holder's variant; reordering its alternatives means changing
    // them here.
    switch (m_holder.index()) {
    case 1: return Ownership::Owned;
    case 2: return Ownership::Borrowed;
    case 3: return Ownership::Shared;
    default: return Ownership::Empty;
    }
}

unsigned char* felnVoxelBuffer::release()
{
    unsigned char* array = nullptr;
    if (auto* owned = std::get_if<std::unique_ptr<unsigned char[]>>(&m_holder))
        array = owned->release();
    // An owned array has already left its unique_ptr, so this deletes nothing; a shared block
    // loses this buffer's share.
    m_holder = std::monostate{};
    m_data = nullptr;
    return array;
}
