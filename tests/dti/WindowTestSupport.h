#pragma once

// What the tests that open a generated diffusion series through the real main
// window share: the phantom's files, named after the running test, and the
// frames kept when FELN_SCREENSHOT names a PNG.

#include "tests/acquisitions/DiffusionPhantom.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <string>

namespace dtitest
{

/// Writes the phantom (`nx` x `nx` x `nz` voxels, tensors from `tensorAt`)
/// under the temporary folder, its stem `prefix`, the process id and the
/// running test's name; returns the stem.
template <class TensorAt>
std::string writeWindowPhantom(const std::string& prefix, int nx, int nz, TensorAt tensorAt)
{
    const std::string stem = QDir::tempPath().toStdString() + "/" + prefix + "_" +
                             std::to_string(QCoreApplication::applicationPid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return feln_test::writeDiffusionPhantom(stem, nx, nz, tensorAt);
}

/// Saves `frame` as the PNG that FELN_SCREENSHOT names, with "_<name>" before
/// its ".png"; nothing when the variable is unset or the frame is empty.
inline void saveScreenshot(const QImage& frame, const std::string& name)
{
    const char* path = std::getenv("FELN_SCREENSHOT");
    if (path == nullptr || frame.isNull())
        return;
    frame.save(QString::fromLocal8Bit(path).replace(".png", QString::fromStdString("_" + name + ".png")));
}

} // namespace dtitest
