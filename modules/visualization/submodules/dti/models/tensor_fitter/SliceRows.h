#pragma once

#include <functional>

/// The rows of a volume, slice after slice, fitted by the threads of one
/// parallel region: each thread takes the next row as soon as it is done with
/// its last one (rows are handed out in the order z, then y). A thread that
/// another process keeps off its core holds at most the row it is on; the
/// other threads take every row after it. Fixed blocks of rows, one region
/// per slice, made each slice wait for its slowest thread: beside one busy
/// process, 2 threads on 2 cores took longer than 1.
///
/// sliceBegun(z) runs on the calling thread, once for each slice, in order:
/// before the calling thread fits a row of slice z, or after the region for
/// the slices the other threads began meanwhile. Only the calling thread
/// reports, so a progress dialog is driven from the thread that opened it.
///
/// makeRowWork() runs once on each thread of the region and gives that
/// thread's row work (which may own the thread's buffers); it is called as
/// work(z, y) for the rows the thread takes. Which thread fits a row is left
/// to the moment: the work of a row must not depend on it.
///
/// The first exception of any of them stops the hand-out (a thread finishes
/// at most the row it is on) and is thrown again after the region.
void fitRowsInSliceOrder(int slices, int rowsPerSlice, const std::function<void(int z)>& sliceBegun,
                         const std::function<std::function<void(int z, int y)>()>& makeRowWork);
