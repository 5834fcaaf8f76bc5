// The anatomical volume of the EPI correction, read as the correction reads the
// file the user chose (".nii" named; NIfTI or DICOM by content, through ITK),
// then turned towards LPS as the correction's first step does. A header/image
// pair when the input holds two parts. A refused file must say why.

#include "DicomSeeds.h"
#include "FuzzSupport.h"

#include "../tests/acquisitions/NiftiFixture.h"
#include "modules/visualization/submodules/epi_correction/model/EpiImage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// ITK's GDCM image IO decodes compressed Pixel Data in this process (the DICOM
// import has them decoded by its decoder program instead): GDCM's 16-bit lossless
// JPEG decoder keeps its memory pools on some damaged streams it still decodes
// (about 0.7 MiB each time; its own allocations).
extern "C" const char* feln_fuzz_target_leak_suppressions()
{
    return "leak:libgdcmjpeg16.so\n";
}

namespace
{

std::vector<std::string> seeds()
{
    using feln_test::NiftiHeaderFields;
    std::vector<std::string> out;
    auto add = [&](const NiftiHeaderFields& fields, const auto& voxels) {
        out.push_back(feln_fuzz::volumeSeed(fields.magic[1] != '+', [&](const std::string& path) {
            feln_test::writeNifti(path, fields, voxels);
        }));
    };
    NiftiHeaderFields int16;
    int16.dim[0] = 3, int16.dim[1] = 4, int16.dim[2] = 3, int16.dim[3] = 2;
    std::vector<int16_t> ramp(24);
    for (int i = 0; i < 24; ++i)
        ramp[i] = int16_t(i * 100 - 500);
    add(int16, ramp);

    NiftiHeaderFields turned = int16;
    turned.datatype = 16, turned.bitpix = 32, turned.sformCode = 1, turned.qformCode = 0;
    turned.srow[0][0] = 0, turned.srow[0][1] = -2, turned.srow[1][0] = 1.5f, turned.srow[1][1] = 0;
    turned.srow[2][2] = -3, turned.sclSlope = 2, turned.sclInter = 1;
    add(turned, std::vector<float>(24, 0.5f));

    NiftiHeaderFields bytes = int16;
    bytes.datatype = 2, bytes.bitpix = 8, bytes.qformCode = 1, bytes.sformCode = 0, bytes.bigEndian = true;
    bytes.quatern[0] = 0.1f, bytes.quatern[1] = 0.2f, bytes.pixdim[0] = -1;
    add(bytes, std::vector<uint8_t>(24, 7));

    // Refused for what they hold: a series of two volumes, a colour volume.
    NiftiHeaderFields series = int16;
    series.dim[0] = 4, series.dim[4] = 2;
    add(series, std::vector<int16_t>(48, 3));
    NiftiHeaderFields colour = int16;
    colour.datatype = 128, colour.bitpix = 24;
    add(colour, std::vector<uint8_t>(72, 9));

    NiftiHeaderFields pair = int16;
    pair.magic[1] = 'i', pair.voxOffset = 0, pair.datatype = 512, pair.bitpix = 16;
    add(pair, std::vector<uint16_t>(24, 65000));

    for (std::string& dicom : feln_fuzz::dicomFileSeeds())
        out.push_back(std::move(dicom));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    feln_fuzz::initializeTarget(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string path = feln_fuzz::writeVolumeInput(data, size, "anatomical");
    try
    {
        const feln::epi::Image read = feln::epi::readImage(path);
        const feln::epi::Image turned = feln::epi::reorientToLPS(read);
        if (turned.getNumberOfPixels() != read.getNumberOfPixels())
        {
            std::fprintf(stderr, "EPI anatomical target: turning the volume changed its voxel count\n");
            std::abort();
        }
    }
    catch (const std::runtime_error& refused)
    {
        if (refused.what()[0] == '\0')
        {
            std::fprintf(stderr, "EPI anatomical target: a refusal without a reason\n");
            std::abort();
        }
    }
    return 0;
}
