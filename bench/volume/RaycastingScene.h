#pragma once

// The 3D view's ray caster on its own, as the benchmarks draw it: an n^3
// 16-bit head phantom in a view x view OpenGL widget, with the grey ramp
// (opacity and grey from 0 at 0 to 1 at 65535) and the noise threshold just
// above 0. Needs a display (run under xvfb-run).

#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/felnGrayScale.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "renderer/QCheckingOpenGL.h"
#include "renderer/felnRender3D.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <QApplication>
#include <QGLWidget>

#include <glm/mat4x4.hpp>

#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

namespace feln_bench
{
/// A head-sized ball: a bright shell (60000) around a darker core (20000)
/// in a zero background, so that rays both miss, stop early at the shell and
/// cross the core. bench/transformation/vtk_rotation.py builds the same.
inline std::shared_ptr<GrayscaleImage3DUshort> headPhantom(int n)
{
    auto image = std::make_shared<GrayscaleImage3DUshort>(n, n, n);
    unsigned short* voxels = image->getData();
    const double centre = (n - 1) / 2.0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                const double r = std::sqrt((x - centre) * (x - centre) + (y - centre) * (y - centre) +
                                           (z - centre) * (z - centre)) /
                                 centre;
                unsigned short value = 0;
                if (r < 0.8)
                    value = 20000;
                else if (r < 0.9)
                    value = 60000;
                voxels[(static_cast<std::size_t>(z) * n + y) * n + x] = value;
            }
    return image;
}

inline QApplication& benchApplication()
{
    static int argc = 1;
    static char name[] = "feln_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

class RaycastingScene
{
public:
    RaycastingScene(int n, int view) : m_Widget(format())
    {
        m_Widget.resize(view, view);
        m_Widget.show();
        QApplication::processEvents();
        m_Widget.makeCurrent();
        QCheckingOpenGL::initializeGlew(m_Widget.format());

        const std::uint16_t dims[3] = {static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(n),
                                       static_cast<std::uint16_t>(n)};
        m_Resource = std::make_shared<OpenGLVolumeRenderingResource>();
        m_Resource->setVolumeDimension(dims);
        m_Resource->setGrayscaleVolumeData(headPhantom(n));
        const std::uint16_t map[2] = {0, 65535};
        std::unique_ptr<unsigned char[]> table;
        felnGrayScale().GetGrayScaleTF(felnGrayScale::GRAYSCALE_RAMP, 0, 1, map, 16, 4096, &table);
        m_Resource->setTransferFunctionData(std::make_shared<felnTFBuffer>(std::move(table), 4096, felnTFBuffer::TF_FORMAT_RGBA_UBYTE));

        const float scale[4] = {1, 1, 1, 1};
        m_Volume = std::make_unique<RaycastingVolumeRenderer3D>(dims, scale, m_Resource);
        m_Render.addSubRenderer(m_Volume.get());
        m_Render.initialize();
        m_Render.resize(view, view);
        m_Volume->setStateThreshold(true);
        m_Volume->setNoiseThreshold(1.0f / 65535.0f);
    }

    /// The passes go, then the volume, then the widget and its context.
    ~RaycastingScene() { m_Widget.makeCurrent(); }

    RaycastingVolumeRenderer3D& volume() { return *m_Volume; }
    /// The phantom's textures and grey ramp, for other passes of the same view.
    const std::shared_ptr<OpenGLVolumeRenderingResource>& resource() const { return m_Resource; }
    void makeCurrent() { m_Widget.makeCurrent(); }

    /// One frame, finished before returning.
    void frame()
    {
        m_Render.render();
        glFinish();
    }

private:
    class BlankWidget : public QGLWidget
    {
    public:
        explicit BlankWidget(const QGLFormat& format) : QGLWidget(format) { setAutoBufferSwap(false); }

    protected:
        void paintGL() override {}
    };

    static QGLFormat format()
    {
        benchApplication();
        QGLFormat f;
        QCheckingOpenGL::settingGLFormat(f);
        return f;
    }

    BlankWidget m_Widget;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Resource;
    std::unique_ptr<RaycastingVolumeRenderer3D> m_Volume;
    felnRender3D m_Render;
};
} // namespace feln_bench
