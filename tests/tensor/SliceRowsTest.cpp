#include "modules/visualization/submodules/dti/models/tensor_fitter/SliceRows.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

/// Sets the team size for the following regions and restores it.
class TeamOf
{
public:
    explicit TeamOf(int threads) : m_saved(omp_get_max_threads()), m_dynamic(omp_get_dynamic())
    {
        omp_set_dynamic(0);
        omp_set_num_threads(threads);
    }
    ~TeamOf()
    {
        omp_set_num_threads(m_saved);
        omp_set_dynamic(m_dynamic);
    }

private:
    int m_saved, m_dynamic;
};

/// Waits until done() holds or `seconds` have passed; true when it held.
template <class Done>
bool waitFor(Done done, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Long enough for a thread that the machine's other work keeps waiting; a
// schedule that leaves a held row's neighbours to the thread that holds it
// never gets there.
constexpr double kPatienceSeconds = 30.0;

} // namespace

// Every row once, whatever the team; the slices told once each, in order, on
// the calling thread, and each slice before the calling thread fits a row of
// it; one row work per thread of the team.
TEST(SliceRows, EveryRowOnceAndEverySliceToldInOrderOnTheCallingThread)
{
    struct Shape
    {
        int slices, rows;
    };
    const std::thread::id caller = std::this_thread::get_id();
    for (const int threads : {1, 2, 3, 8})
        for (const Shape shape : {Shape{1, 1}, Shape{5, 7}, Shape{3, 100}, Shape{40, 2}})
        {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(shape.slices) + " x " +
                         std::to_string(shape.rows) + " rows");
            const TeamOf team(threads);
            std::vector<std::atomic<int>> fitted(size_t(shape.slices) * shape.rows);
            std::vector<int> told;
            std::atomic<int> works{0}, toldSoFar{0}, callerBeforeItsSlice{0}, elsewhere{0};
            fitRowsInSliceOrder(
                shape.slices, shape.rows,
                [&](int z) {
                    if (std::this_thread::get_id() != caller)
                        ++elsewhere;
                    told.push_back(z);
                    toldSoFar = int(told.size());
                },
                [&]() -> std::function<void(int, int)> {
                    ++works;
                    return [&](int z, int y) {
                        ASSERT_GE(z, 0);
                        ASSERT_LT(z, shape.slices);
                        ASSERT_GE(y, 0);
                        ASSERT_LT(y, shape.rows);
                        if (std::this_thread::get_id() == caller && toldSoFar.load() <= z)
                            ++callerBeforeItsSlice;
                        ++fitted[size_t(z) * shape.rows + y];
                    };
                });
            for (size_t r = 0; r < fitted.size(); ++r)
                ASSERT_EQ(fitted[r].load(), 1) << "row " << r;
            std::vector<int> expected(size_t(shape.slices));
            for (int z = 0; z < shape.slices; ++z)
                expected[size_t(z)] = z;
            EXPECT_EQ(told, expected);
            EXPECT_EQ(elsewhere.load(), 0);
            EXPECT_EQ(callerBeforeItsSlice.load(), 0);
            EXPECT_EQ(works.load(), threads);
        }
}

// A thread kept from its core (here: one that stops at its first row until
// every other row is done) holds that row only: the rest of the team fits all
// the others, those of its own slice and of the slices after it. (The others
// start only once it holds its row, or they might take every row before it
// starts.)
TEST(SliceRows, AThreadHeldOnItsRowHoldsNoOtherRow)
{
    constexpr int kSlices = 6, kRows = 9, kAll = kSlices * kRows;
    for (const int held : {0, 1, 3})
    {
        SCOPED_TRACE("thread " + std::to_string(held) + " held");
        const TeamOf team(4);
        std::atomic<int> done{0}, teamSize{0};
        std::atomic<bool> holding{false}, inTime{false}, started{true};
        fitRowsInSliceOrder(kSlices, kRows, [](int) {},
                            [&]() -> std::function<void(int, int)> {
                                teamSize = omp_get_num_threads();
                                const bool holder = omp_get_thread_num() == held;
                                return [&, holder](int, int) {
                                    if (holder && !holding.exchange(true))
                                        inTime = waitFor([&] { return done.load() == kAll - 1; }, kPatienceSeconds);
                                    else if (!holder && !waitFor([&] { return holding.load(); }, kPatienceSeconds))
                                        started = false;
                                    ++done;
                                };
                            });
        ASSERT_EQ(teamSize.load(), 4);
        EXPECT_TRUE(started.load()) << "the held thread took no row";
        EXPECT_TRUE(inTime.load()) << "the other threads left rows to the held thread";
        EXPECT_EQ(done.load(), kAll);
    }
}

// The calling thread's report (a progress dialog that takes its time) holds
// nobody: the other threads go on fitting meanwhile, and the slices they
// began are told after.
TEST(SliceRows, TheCallersReportHoldsNoRowButItsOwn)
{
    constexpr int kSlices = 5, kRows = 8, kAll = kSlices * kRows;
    const TeamOf team(3);
    std::atomic<int> done{0};
    std::atomic<bool> reporting{false};
    std::vector<int> told;
    bool inTime = false;
    fitRowsInSliceOrder(
        kSlices, kRows,
        [&](int z) {
            if (z == 0)
            {
                reporting = true;
                inTime = waitFor([&] { return done.load() == kAll - 1; }, kPatienceSeconds);
            }
            told.push_back(z);
        },
        [&]() -> std::function<void(int, int)> {
            const bool caller = omp_get_thread_num() == 0;
            return [&, caller](int, int) {
                if (!caller)
                    waitFor([&] { return reporting.load(); }, kPatienceSeconds);
                ++done;
            };
        });
    EXPECT_TRUE(inTime) << "the other threads waited for the report";
    EXPECT_EQ(done.load(), kAll);
    EXPECT_EQ(told, (std::vector<int>{0, 1, 2, 3, 4}));
}

// The first exception, of a report (a cancel), of a row or of a thread's
// set-up (its buffers), comes out after the region; the threads take no new
// row once it is caught, and no slice is told after it. The rows from slice
// 3 on wait for the throw, so that rows are left to hand out, and every row
// begun after it takes 2 ms: a hand-out that went on would fit all 500 rows,
// one that stops fits those begun until the exception is caught.
TEST(SliceRows, TheFirstExceptionStopsTheHandOutAndComesOut)
{
    constexpr int kThreads = 4, kSlices = 50, kRows = 10;
    enum class Where
    {
        Report,
        Row,
        SetUp
    };
    for (const Where where : {Where::Report, Where::Row, Where::SetUp})
    {
        SCOPED_TRACE(int(where));
        const TeamOf team(kThreads);
        std::atomic<bool> thrown{false};
        std::atomic<int> fitted{0};
        std::vector<int> told;
        try
        {
            fitRowsInSliceOrder(
                kSlices, kRows,
                [&](int z) {
                    told.push_back(z);
                    if (where == Where::Report && z == 2)
                    {
                        thrown = true;
                        throw std::runtime_error("cancelled");
                    }
                },
                [&]() -> std::function<void(int, int)> {
                    if (where == Where::SetUp && omp_get_thread_num() == kThreads - 1)
                    {
                        thrown = true;
                        throw std::runtime_error("no buffers");
                    }
                    return [&](int z, int y) {
                        ++fitted;
                        if (where == Where::Row && z == 2 && y == 4)
                        {
                            thrown = true;
                            throw std::runtime_error("row 2, 4");
                        }
                        if (z >= 3)
                            waitFor([&] { return thrown.load(); }, kPatienceSeconds);
                        if (thrown.load())
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    };
                });
            ADD_FAILURE() << "nothing was thrown";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), where == Where::Report ? "cancelled" : where == Where::Row ? "row 2, 4" : "no buffers");
        }
        EXPECT_LT(fitted.load(), kSlices * kRows / 2);
        if (where == Where::Report)
        {
            EXPECT_EQ(told, (std::vector<int>{0, 1, 2}));
        }
    }
}
