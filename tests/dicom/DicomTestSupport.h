/*
 * Runs the acquisition import on a path and hands tests either an owned object or an error text.
 * Everything goes through importPath; importVolume narrows its result to felnAcquisition, and
 * importQuietly wraps that while gtest holds back stdout and stderr. importError lets exceptions
 * other than std::runtime_error through, whereas importQuietly turns any std::exception into text.
 */
#pragma once

#include "DicomFixture.h"

#include "acquisitions/dicom/felnAcquisitionFactory.h"
#include "acquisitions/model/felnAcquisition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace feln_test
{

inline std::unique_ptr<felnAcquisitionAbstract> importPath(const std::filesystem::path& path)
{
    felnAcquisitionParameters parameters;
    parameters.path = path.string();
    return std::unique_ptr<felnAcquisitionAbstract>(felnAcquisitionFactory::createAcquisition(parameters));
}

inline std::unique_ptr<felnAcquisition> importVolume(const std::filesystem::path& path)
{
    auto acquisition = importPath(path);
    auto* volume = dynamic_cast<felnAcquisition*>(acquisition.get());
    if (!volume)
        throw std::logic_error("not a felnAcquisition");
    // Ownership is given up only after the cast has succeeded; on the throw above, `acquisition`
    // still frees the object.
    acquisition.release();
    return std::unique_ptr<felnAcquisition>(volume);
}

/// The message of the std::runtime_error the import throws, or "" when it succeeds.
inline std::string importError(const std::filesystem::path& path)
{
    try
    {
        importPath(path);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return std::string();
}

/// The structural volume the import gives, or none and the import's message
/// in `error`; the import's own output lines are kept away.
inline std::unique_ptr<felnAcquisition> importQuietly(const std::filesystem::path& path, std::string& error)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<felnAcquisition> volume;
    error.clear();
    try
    {
        volume = importVolume(path);
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    // A std::exception caught above also ends up here, so both captures are closed before the next
    // one starts; gtest allows one per stream at a time.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return volume;
}

inline uint16_t wordAt(const felnAcquisition& volume, std::size_t index)
{
    uint16_t word = 0;
    std::memcpy(&word, volume.getImageBuffer() + 2 * index, 2);
    return word;
}

} // namespace feln_test
