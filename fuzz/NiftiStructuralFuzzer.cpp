// A NIfTI file opened as the "File" panel opens it: a ".nii" single file, or a
// header/image pair when the input holds two parts.

#include "FuzzLoad.h"
#include "FuzzSupport.h"

#include "../tests/acquisitions/NiftiFixture.h"


#include <cstdint>

namespace
{

std::vector<std::string> seeds()
{
    using feln_test::NiftiHeaderFields;
    std::vector<std::string> out;
    auto add = [&](const NiftiHeaderFields& fields, const auto& voxels) {
        // The second magic character picks the layout: '+' gives one ".nii", anything else a
        // header and image joined into one input.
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

    NiftiHeaderFields bytes = int16;
    // Orientation comes from the quaternion here, as the sform code is 0; in NIfTI a pixdim[0] of
    // -1 reverses the third axis.
    bytes.datatype = 2, bytes.bitpix = 8, bytes.qformCode = 1, bytes.sformCode = 0;
    bytes.quatern[0] = 0.1f, bytes.quatern[1] = 0.2f, bytes.pixdim[0] = -1;
    add(bytes, std::vector<uint8_t>(24, 7));

    NiftiHeaderFields floats = int16;
    // Byte-swapped floats with scaling: the first stored value, -1, stands for -1 * 2.5 - 3 =
    // -5.5.
    floats.datatype = 16, floats.bitpix = 32, floats.bigEndian = true, floats.sclSlope = 2.5f, floats.sclInter = -3;
    std::vector<float> fractional(24);
    for (int i = 0; i < 24; ++i)
        fractional[i] = 0.25f * float(i) - 1.0f;
    add(floats, fractional);

    NiftiHeaderFields doubles = int16;
    doubles.datatype = 64, doubles.bitpix = 64, doubles.calMin = 1, doubles.calMax = 10;
    doubles.srow[0][0] = -2, doubles.srow[1][2] = 1.5f, doubles.srow[2][1] = 3;
    add(doubles, std::vector<double>(24, 4.0));

    NiftiHeaderFields pair = int16;
    // The 'i' makes add take the pair route, and the offset is 0 because the voxels start at the
    // beginning of their own image file.
    pair.magic[1] = 'i', pair.voxOffset = 0, pair.datatype = 512, pair.bitpix = 16;
    // 65000 lies above the signed 16-bit maximum of 32767, so a reader that mistook the type would
    // see -536.
    add(pair, std::vector<uint16_t>(24, 65000));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // With the seed folder variable set, this call writes the seeds and ends the process, so no
    // input is run.
    feln_fuzz::initializeTarget(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string path = feln_fuzz::writeVolumeInput(data, size, "volume");
    feln_fuzz::loadThroughTheSet(&ModelAcquisitionSet::loadNiftiFile, path);
    return 0;
}
