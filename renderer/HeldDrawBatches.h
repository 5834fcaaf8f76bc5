#pragma once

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
/// behind it take a batch of its own, so that `batches` frames reuse the
/// first `batches` batches whatever the timing. A GPU driver does the same
/// work in microseconds.
class HeldDrawBatches
{
public:
    HeldDrawBatches() = default;
    HeldDrawBatches(const HeldDrawBatches&) = delete;
    HeldDrawBatches& operator=(const HeldDrawBatches&) = delete;

    /// With the context current: one pixel of the bound draw frame buffer is
    /// drawn over `batches` times (the context's state is restored). Every
    /// batch the context keeps up to that count is reused; a context that had
    /// fewer batches gets that many (a quarter of a megabyte each). The 3D
    /// view's frames leave up to about 20 (measured on a 1600 x 1000 window:
    /// 16 left a tab's 12 MB behind now and then, 24 never).
    void reuseAll(int batches = 24);
    /// With the context (or one of its share group) current: lets go of the
    /// program of the busy frame; the last holder in a share group deletes it.
    void release();

    /// The name of the busy frame's program this holds (0: none yet).
    unsigned int programName() const;

    /// One linked busy program per share group: every view of every tab uses
    /// the same (each program linked costs about a megabyte on llvmpipe).
    class Program;

private:
    std::shared_ptr<Program> m_Program;
};
