#pragma once

#include "tests/acquisitions/NiftiFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace feln_test {

/// The folder of this test process, removed when the process ends (kept on
/// the heap so that it outlives every static destructor).
inline const std::filesystem::path& processFolder()
{
    static const std::filesystem::path* folder = [] {
        auto* path = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                               ("feln_acq_" + std::to_string(getpid())));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(processFolder(), ignored);
        });
        return path;
    }();
    return *folder;
}

/// A fresh folder for the files of one test.
inline std::string scratchFolder()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path folder =
        processFolder() / (std::string(test->test_suite_name()) + "." + test->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string() + "/";
}

/// Voxel-to-RAS rows that make the LPS direction cosines the identity
/// (x and y negated), so the loaders neither reverse nor permute.
inline void setLPSAligned(NiftiHeaderFields& fields)
{
    const float rows[3][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            fields.srow[r][c] = rows[r][c] * (c < 3 ? fields.pixdim[c + 1] : 1.0f);
    fields.sformCode = 1;
}

} // namespace feln_test
