#pragma once

#include <cstddef>
#include <memory>
#include <variant>

/// The voxels of one volume and who keeps them alive.
///
/// - owned: an array allocated with new[]; released (delete[]) when this
///   buffer is destroyed or given another block;
/// - borrowed: memory that another object owns and keeps alive; never released here;
/// - shared: a reference to a block held by several owners (for example a
///   block of felnVoxelStorage::allocate, or a part of one); the block is
///   released by its last holder.
/// An empty buffer holds nothing. Buffers move; they are not copied.
class felnVoxelBuffer
{
public:
    enum class Ownership
    {
        Empty,
        Owned,
        Borrowed,
        Shared
    };

    felnVoxelBuffer() = default;
    /// The other buffer is empty afterwards.
    felnVoxelBuffer(felnVoxelBuffer&& other) noexcept;
    /// Releases what this buffer owned before it takes the other's block; the
    /// other buffer is empty afterwards.
    felnVoxelBuffer& operator=(felnVoxelBuffer&& other) noexcept;
    felnVoxelBuffer(const felnVoxelBuffer&) = delete;
    felnVoxelBuffer& operator=(const felnVoxelBuffer&) = delete;

    /// Takes an array allocated with new[] (null gives an empty buffer).
    static felnVoxelBuffer owned(unsigned char* array);
    static felnVoxelBuffer owned(std::unique_ptr<unsigned char[]> array);
    /// Points at memory that stays with its owner.
    static felnVoxelBuffer borrowed(unsigned char* voxels);
    /// Holds a share of a block; `voxels` may point anywhere inside it (the
    /// block stays alive as long as this buffer).
    static felnVoxelBuffer shared(std::shared_ptr<unsigned char> block);
    static felnVoxelBuffer shared(const std::shared_ptr<unsigned char>& block, unsigned char* voxels);

    unsigned char* data() const { return m_data; }
    Ownership ownership() const;
    bool empty() const { return m_data == nullptr; }

    /// Gives up an owned array without releasing it and returns it (null for
    /// the other modes, whose memory stays with its owners); the buffer is
    /// empty afterwards.
    unsigned char* release();
    /// Releases what this buffer owns or shares; the buffer is empty afterwards.
    void reset() { *this = felnVoxelBuffer(); }

private:
    struct Borrowed
    {
    };
    std::variant<std::monostate, std::unique_ptr<unsigned char[]>, Borrowed, std::shared_ptr<unsigned char>> m_holder;
    unsigned char* m_data = nullptr;
};
