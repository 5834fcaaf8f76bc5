// Who keeps the voxels alive: felnVoxelBuffer's owned, borrowed and shared
// modes, and the acquisitions that hold it.

#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/model/felnVoxelBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// The arrays of new[] whose release a test watches: delete[] of one of them
// counts it. new[] and delete[] of the whole program go through malloc and
// free here, as the library's own do.
const void* g_watched[4] = {};
// Shared by the whole test program, so a test that reads it sets it to 0 first.
int g_watchedReleases = 0;

// Returns a zeroed array that belongs to the caller and records its address. slot has to be 0 to
// 3, and a slot still in use would lose its earlier array from the count.
unsigned char* watchedArray(int slot, std::size_t bytes)
{
    auto* array = new unsigned char[bytes]();
    g_watched[slot] = array;
    return array;
}

// A block that reports its release.
std::shared_ptr<unsigned char> watchedBlock(std::size_t bytes, int& releases)
{
    // The deleter refers to the caller's counter, so the counter has to outlive the last holder;
    // the tests declare it before the block.
    return std::shared_ptr<unsigned char>(new unsigned char[bytes](), [&releases](unsigned char* p) {
        ++releases;
        delete[] p;
    });
}

using Ownership = felnVoxelBuffer::Ownership;

} // namespace

// malloc(0) may return null, which would look like a failure here, so at least one byte is
// requested.
void* operator new[](std::size_t bytes)
{
    if (void* p = std::malloc(bytes ? bytes : 1))
        return p;
    throw std::bad_alloc();
}

// Free slots are null, so without the test of p a delete[] of a null pointer would count as a
// release.
void operator delete[](void* p) noexcept
{
    for (const void*& watched : g_watched)
        if (p && watched == p) {
            ++g_watchedReleases;
            // Clearing the slot keeps a later array that malloc places at the same address from
            // being counted.
            watched = nullptr;
        }
    std::free(p);
}

// Compilers may call this sized form instead; forwarding it keeps the count complete.
void operator delete[](void* p, std::size_t) noexcept
{
    operator delete[](p);
}

TEST(felnVoxelBuffer, OwnedArrayIsReleasedOnceWhenReplacedOrDestroyed)
{
    g_watchedReleases = 0;
    {
        felnVoxelBuffer buffer = felnVoxelBuffer::owned(watchedArray(0, 8));
        EXPECT_EQ(buffer.ownership(), Ownership::Owned);
        felnVoxelBuffer moved = std::move(buffer); // the array moves, nothing is released
        EXPECT_TRUE(buffer.empty());
        EXPECT_EQ(buffer.ownership(), Ownership::Empty);
        EXPECT_EQ(g_watchedReleases, 0);
        moved = felnVoxelBuffer::owned(watchedArray(1, 8)); // replacement releases the previous array
        EXPECT_EQ(g_watchedReleases, 1);
        buffer.reset(); // empty: nothing to release
        EXPECT_EQ(g_watchedReleases, 1);
    }
    // The second array was released when moved left the scope. The emptied buffer added nothing,
    // so the count is 2 and not 3.
    EXPECT_EQ(g_watchedReleases, 2);
}

// Three arrays are watched: slot 0 for the single volume, slots 1 and 2 for the series. Removing a
// volume releases slot 1, and the end of the scope the other two.
TEST(felnAcquisitionBuffer, OwnedBuffersAreReleasedWithTheAcquisition)
{
    g_watchedReleases = 0;
    {
        felnAcquisition volume;
        volume.setImageBuffer(watchedArray(0, 8));
        felnDiffAcquisition series;
        series.setDimensions(3, 2);
        series.setImageBuffer(0, watchedArray(1, 8));
        series.setImageBuffer(1, watchedArray(2, 8));
        // Dropping a volume releases its buffer and nothing else.
        testing::internal::CaptureStderr();
        // The capture keeps whatever the removal prints out of the test log. Afterwards index 0
        // means the former volume 1.
        series.removeVolume(0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_watchedReleases, 1);
        EXPECT_EQ(g_watched[1], nullptr);
        // A borrowed acquisition over a volume leaves it to the series.
        std::unique_ptr<felnAcquisition> single(series.getSingleAcquisition(0));
        EXPECT_EQ(single->getImageBufferOwnership(), Ownership::Borrowed);
        single.reset();
        EXPECT_EQ(g_watchedReleases, 1);
    }
    EXPECT_EQ(g_watchedReleases, 3);
}

TEST(felnVoxelBuffer, ModesSayWhoKeepsTheVoxels)
{
    unsigned char elsewhere[4] = {1, 2, 3, 4};
    struct Case
    {
        const char* name;
        felnVoxelBuffer buffer;
        Ownership ownership;
        bool releaseHandsTheArrayBack;
    };
    // Goes to the "owned" case, comes back through release() and is deleted at the end of the loop
    // body.
    unsigned char* array = new unsigned char[4]();
    // A shared buffer built from a null block has nothing that keeps its memory alive, so it
    // counts as borrowed. An owned null pointer counts as empty.
    Case cases[] = {
        {"empty", felnVoxelBuffer(), Ownership::Empty, false},
        {"null owned", felnVoxelBuffer::owned(static_cast<unsigned char*>(nullptr)), Ownership::Empty, false},
        {"owned", felnVoxelBuffer::owned(array), Ownership::Owned, true},
        {"borrowed", felnVoxelBuffer::borrowed(elsewhere), Ownership::Borrowed, false},
        {"shared", felnVoxelBuffer::shared(std::shared_ptr<unsigned char>(new unsigned char[4](),
                                                                           std::default_delete<unsigned char[]>())),
         Ownership::Shared, false},
        {"part of no block", felnVoxelBuffer::shared(nullptr, elsewhere + 1), Ownership::Borrowed, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.buffer.ownership(), c.ownership);
        // Read before release(), which empties the buffer.
        unsigned char* data = c.buffer.data();
        unsigned char* handedBack = c.buffer.release();
        EXPECT_EQ(handedBack, c.releaseHandsTheArrayBack ? data : nullptr);
        EXPECT_TRUE(c.buffer.empty());
        EXPECT_EQ(c.buffer.ownership(), Ownership::Empty);
        // Null in the other cases, where delete[] does nothing.
        delete[] handedBack;
    }
    EXPECT_EQ(elsewhere[0], 1); // a borrowed buffer is never written or released
}

TEST(felnVoxelBuffer, SharedBlockLivesUntilItsLastHolder)
{
    int releases = 0;
    auto block = watchedBlock(16, releases);
    // Points 8 bytes into the block but holds a share of all of it, so the block outlives the
    // test's own pointer, dropped below.
    felnVoxelBuffer first = felnVoxelBuffer::shared(block, block.get() + 8);
    felnVoxelBuffer second = felnVoxelBuffer::shared(block);
    EXPECT_EQ(first.data(), block.get() + 8);
    block.reset();
    first.reset();
    EXPECT_EQ(releases, 0);
    second.data()[15] = 7; // still mapped
    second.reset();
    EXPECT_EQ(releases, 1);
}

TEST(felnVoxelBuffer, BorrowedMemoryIsNeverReleased)
{
    int releases = 0;
    auto block = watchedBlock(4, releases);
    {
        felnVoxelBuffer borrowed = felnVoxelBuffer::borrowed(block.get());
        borrowed = felnVoxelBuffer::borrowed(block.get() + 1);
        borrowed.reset();
    }
    EXPECT_EQ(releases, 0);
    // A count of 1 shows that borrowing took no share.
    EXPECT_EQ(block.use_count(), 1);
}

TEST(felnAcquisitionBuffer, SharedAndBorrowedBuffersFollowTheirOwners)
{
    int releases = 0;
    auto block = watchedBlock(8, releases);
    {
        felnAcquisition volume;
        volume.setSharedImageBuffer(block);
        EXPECT_EQ(volume.getImageBufferOwnership(), Ownership::Shared);
        block.reset();
        EXPECT_EQ(releases, 0); // the acquisition keeps it alive
        // Declared after volume and so destroyed before it, which is fine as long as a borrowed
        // buffer is not touched on destruction.
        unsigned char other[8] = {};
        volume.setBorrowedImageBuffer(other); // lets go of its share
        EXPECT_EQ(releases, 1);
        EXPECT_EQ(volume.getImageBuffer(), other);
        EXPECT_EQ(volume.getImageBufferOwnership(), Ownership::Borrowed);
    }
    // Still 1: the share was given up once, when the borrowed buffer took its place.
    EXPECT_EQ(releases, 1);
}

TEST(felnAcquisitionBuffer, ReplaceReleasesThePreviousBufferSetLeavesItToTheCaller)
{
    int releases = 0;
    felnAcquisition volume;
    // The temporary pointer leaves the acquisition as the block's sole holder, so the next
    // replacement has to release it.
    volume.replaceImageBuffer(felnVoxelBuffer::shared(watchedBlock(8, releases)));
    volume.replaceImageBuffer(felnVoxelBuffer::owned(new unsigned char[8]()));
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(volume.getImageBufferOwnership(), Ownership::Owned);

    // setImageBuffer swaps without releasing: the caller disposes of the old array.
    std::unique_ptr<unsigned char[]> old(volume.getImageBuffer());
    // The old array is already in a unique_ptr at this point; once the swap is done the
    // acquisition no longer leads to it.
    unsigned char* next = new unsigned char[8]();
    volume.setImageBuffer(next);
    EXPECT_EQ(volume.getImageBuffer(), next);
    EXPECT_EQ(volume.getImageBufferOwnership(), Ownership::Owned);
}

TEST(felnDiffAcquisitionBuffer, VolumesInTheSeriesStorageStayWithTheSeries)
{
    int releases = 0;
    {
        felnDiffAcquisition series;
        series.setDimensions(3, 3);
        // One block for three volumes of 8 bytes, at offsets 0, 8 and 16. The series receives the
        // block before the pointers into it, so that they can share its ownership.
        auto storage = watchedBlock(3 * 8, releases);
        series.setVoxelStorage(storage);
        for (uint16_t v = 0; v < 3; ++v)
            series.setStorageImageBuffer(v, storage.get() + 8 * v);
        storage.reset();
        EXPECT_EQ(series.getImageBufferOwnership(1), Ownership::Shared);
        // An index past the three volumes reports Empty instead of failing.
        EXPECT_EQ(series.getImageBufferOwnership(7), Ownership::Empty);

        // Removing a volume drops its share, not the storage of the others.
        testing::internal::CaptureStderr();
        series.removeVolume(0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(releases, 0);
        EXPECT_EQ(series.getDimensions(3), 2);

        // An owned volume next to them is released with the series.
        series.setImageBuffer(1, new unsigned char[8]());
        EXPECT_EQ(series.getImageBufferOwnership(1), Ownership::Owned);
        EXPECT_EQ(series.getImageBufferOwnership(0), Ownership::Shared);
    }
    // Counts the shared block alone; the owned array has no counter here.
    EXPECT_EQ(releases, 1);
}

// Calling setDimensions again replaces the volume records, which has to release both kinds of
// buffer: a share in a block and an owned array.
TEST(felnDiffAcquisitionBuffer, NewRecordsReleaseTheBuffersOfTheOldOnes)
{
    int releases = 0;
    g_watchedReleases = 0;
    felnDiffAcquisition series;
    series.setDimensions(3, 2);
    {
        auto block = watchedBlock(8, releases);
        series.setVoxelStorage(block);
        series.setStorageImageBuffer(0, block.get());
    }
    series.setImageBuffer(1, watchedArray(0, 8));
    // The series gives up its own hold on the block, which leaves the share of volume 0 as the
    // last one.
    series.setVoxelStorage(nullptr);
    EXPECT_EQ(releases, 0); // volume 0 still holds its share
    series.setDimensions(3, 4);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(g_watchedReleases, 1);
    // The four new records start without buffers; nothing carries over from the two old ones.
    for (uint16_t v = 0; v < 4; ++v)
        EXPECT_EQ(series.getImageBufferOwnership(v), Ownership::Empty);
}
