#pragma once

// The volume rendering resource of a CR phantom as the 3D view shows a
// structural volume: its 16-bit values spread over the texture's range by a
// gain, with the grey ramp transfer function. Shared by the cropping caster's
// GL test and its benchmark.

#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/felnGrayScale.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace crtest
{
inline std::shared_ptr<OpenGLVolumeRenderingResource> rampResource(const felnAcquisition& acquisition,
                                                                   const std::uint16_t dims[3], int gain)
{
    auto image = std::make_shared<GrayscaleImage3DUshort>(dims[0], dims[1], dims[2]);
    const auto* voxels = reinterpret_cast<const std::uint16_t*>(acquisition.getImageBuffer());
    std::transform(voxels, voxels + std::size_t(dims[0]) * dims[1] * dims[2], image->getData(),
                   [gain](std::uint16_t v) { return static_cast<unsigned short>(std::min(65535, v * gain)); });
    auto resource = std::make_shared<OpenGLVolumeRenderingResource>();
    resource->setVolumeDimension(dims);
    resource->setGrayscaleVolumeData(image);
    const std::uint16_t map[2] = {0, 65535};
    std::unique_ptr<unsigned char[]> table;
    felnGrayScale().GetGrayScaleTF(felnGrayScale::GRAYSCALE_RAMP, 0, 1, map, 16, 4096, &table);
    resource->setTransferFunctionData(std::make_shared<felnTFBuffer>(std::move(table), 4096, felnTFBuffer::TF_FORMAT_RGBA_UBYTE));
    return resource;
}
} // namespace crtest
