// The fuzz targets silence the readers' standard streams. The readers write
// them from worker threads (the diffusion loader's fitting threads): the sink
// must take writes from many threads at once and keep none of them.

#include "FuzzSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
/// The resident memory of this process in KiB.
long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}
} // namespace

TEST(FuzzSilencedReaders, ManyThreadsWriteAtOnceAndNothingIsKept)
{
    feln_fuzz::silenceReaders();
    const long before = residentKiB();
    const std::string line(1000, 'x');
    std::vector<std::thread> threads;
    // 8 threads, 128 MB through the three streams together.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&line, t] {
            for (int i = 0; i < 8000; ++i)
            {
                std::cout << line << ' ' << t << '\n';
                std::cerr << line << std::endl;
                std::clog << i << 'x' << 2.5 << '\n';
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const long grown = residentKiB() - before;
    EXPECT_LT(grown, 16 * 1024) << "the silenced output was kept: " << grown << " KiB more";
    EXPECT_TRUE(std::cout.good());
    EXPECT_TRUE(std::cerr.good());
}
