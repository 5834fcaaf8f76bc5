#pragma once

#include <GL/glew.h>

#include <QGLWidget>

#include <cstdint>
#include <memory>
#include <vector>

/// A small visible QGLWidget whose 4.3 core context the GL tests draw with
/// (under Xvfb on llvmpipe). Frames are read from the back buffer before any
/// swap; the widget's own paintGL draws nothing.
class GLTestContext
{
public:
    static constexpr int SIZE = 64;

    /// The process-wide context, created on first use and made current.
    static GLTestContext& instance();

    void makeCurrent();
    /// RGBA bytes of the back buffer, rows from the bottom.
    std::vector<std::uint8_t> readBackBuffer() const;
    static std::uint8_t red(const std::vector<std::uint8_t>& pixels, int x, int y)
    {
        return pixels[(static_cast<std::size_t>(y) * SIZE + x) * 4];
    }

private:
    GLTestContext();
    std::unique_ptr<QGLWidget> m_Widget;
};

/// A cube of n^3 16-bit voxels: 0 where x < n / 2, `high` elsewhere.
std::vector<std::uint16_t> halfVolume(int n, std::uint16_t high);
