#pragma once

#include <cstddef>
#include <memory>

/// Makes the GL implementation let go of the buffers that its batches of
/// draws still hold after they are done.
///
/// llvmpipe (the software GL of machines without a GPU) keeps each batch of
/// draws with a reference to every buffer it drew into or sampled until it
/// reuses that batch, and it takes the first batch that is done: frames that
/// are done as soon as they are sent (a hidden view's frames of one pixel)
/// reuse the first batches over and over, and the others keep the buffers of
/// the view's last frames, deleted or not, for as long as the view is hidden.
/// Whether they did depended on how the rasterizer's threads happened to lag
/// (now and then a whole 3D view's buffers, about 50 MB, stayed with a hidden
/// tab). A first frame that keeps the rasterizer busy makes every frame sent
/// behind it take a batch of its own: the free ones in turn, whatever the
/// timing, then a new one. A GPU driver does the same work in microseconds.
class HeldDrawBatches
{
public:
    HeldDrawBatches() = default;
    HeldDrawBatches(const HeldDrawBatches&) = delete;
    HeldDrawBatches& operator=(const HeldDrawBatches&) = delete;

    /// With the context current: one pixel of the bound draw frame buffer is
    /// drawn over until every batch the context keeps has been reused once
    /// (the context's state is restored). The frames behind the busy one take
    /// the context's batches in turn; the first frame after which the heap
    /// grew by kNewBatchBytes or more shows that the implementation took new
    /// memory for batches (none was left free), and the cycle ends there.
    /// `maxBatches` bounds the frames. (Measured on llvmpipe the heap grows
    /// every fourth new batch or so, by about 0.5 MB: a cycle adds a few
    /// batches at most, where a fixed count of frames gave every hidden 3D
    /// view its 24 whenever its frames had left fewer.)
    void reuseAll(int maxBatches = 24);
    /// The frames drawn behind the busy frame by the last reuseAll() and
    /// whether it ended on a new batch (false: it ran to maxBatches, or the
    /// busy frame ended too soon four times).
    int lastFrames() const { return m_LastFrames; }
    bool lastEndedOnNewBatch() const { return m_LastEndedOnNewBatch; }
    /// With the context (or one of its share group) current: lets go of the
    /// program of the busy frame; the last holder in a share group deletes it.
    void release();

    /// The heap malloc hands out now, in bytes: a frame after which it grew by
    /// kNewBatchBytes or more made the implementation allocate a new batch
    /// (every batch it had was still in flight).
    static std::size_t heapInUse();

    /// Tells after each frame of a cycle whether the heap grew by
    /// kNewBatchBytes or more since the frame before. Reading the heap walks
    /// every free block (mallinfo2: 40 ms in a heap of 200,000 of them): a
    /// watch that spent 4 ms reading stops and answers false from then on,
    /// so that a cycle costs no more than that besides its frames.
    class NewBatchWatch
    {
    public:
        NewBatchWatch();
        bool frameTookNewBatch();

    private:
        std::size_t m_Last = 0;
        double m_SpentMilliseconds = 0.0;
        bool m_Watching = true;
        void read();
    };
    /// Blocks of 273 KB were the largest that 25 hidden tabs' batches kept
    /// (heaptrack); a frame of one cleared pixel allocates a few tens of
    /// kilobytes at most besides.
    static constexpr std::size_t kNewBatchBytes = 160 * 1024;

    /// The name of the busy frame's program this holds (0: none yet).
    unsigned int programName() const;

    /// One linked busy program per share group: every view of every tab uses
    /// the same (each program linked costs about a megabyte on llvmpipe).
    class Program;

private:
    std::shared_ptr<Program> m_Program;
    int m_LastFrames = 0;
    bool m_LastEndedOnNewBatch = false;
};
