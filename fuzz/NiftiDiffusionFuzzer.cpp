// A 4-D NIfTI series with the FSL ".bval" and ".bvec" files beside it, opened
// as the "File" panel opens it. The input holds the three files in that order.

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
    // Packs one seed in the order the target splits it: the single-file series first, then the
    // bval text, then the bvec text.
    auto add = [&](const NiftiHeaderFields& fields, const auto& voxels, const std::string& bval,
                   const std::string& bvec) {
        const std::string series = feln_fuzz::volumeSeed(false, [&](const std::string& path) {
            feln_test::writeNifti(path, fields, voxels);
        });
        out.push_back(feln_fuzz::joinParts({series, bval, bvec}));
    };
    NiftiHeaderFields series;
    // The grid is 3 x 3 x 2 voxels over 4 volumes, hence 72 values; a change to any dimension must
    // change the voxel vectors and the gradient texts with it.
    series.dim[0] = 4, series.dim[1] = 3, series.dim[2] = 3, series.dim[3] = 2, series.dim[4] = 4;
    std::vector<int16_t> values(72);
    for (int i = 0; i < 72; ++i)
        values[i] = int16_t(1000 - 9 * i);
    add(series, values, "0 1000 1000 1000\n", "0 1 0 0\n0 0 1 0\n0 0 0 1\n");
    // The same four volumes with the tables turned: one b-value per line and one direction per
    // row, instead of three rows of four columns, with a nan direction for the first volume.
    add(series, values, "0\n995\n1000\n0.5\n", "nan nan nan\n0.7071 0.7071 0\n0 -1 0\n0 0 0\n");

    NiftiHeaderFields floats = series;
    floats.datatype = 16, floats.bitpix = 32, floats.bigEndian = true, floats.sclSlope = 3;
    floats.srow[0][0] = -1, floats.srow[1][1] = 0, floats.srow[1][2] = 1, floats.srow[2][1] = -1;
    // Neither text ends in a newline here, and directions run down the columns: the second is
    // (0.6, 0.8, 0).
    add(floats, std::vector<float>(72, 12.5f), "0 700 1400 2100", "0 0.6 0 -0.8\n0 0.8 1 0\n0 0 0 0.6");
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
    // There is always at least one part, and at most three, so the index into names stays in
    // range; further separators remain inside the bvec text.
    const auto parts = feln_fuzz::splitParts(data, size, 3);
    const char* const names[] = {"series.nii", "series.bval", "series.bvec"};
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < parts.size(); ++i)
        files.emplace_back(names[i], parts[i]);
    // An input with fewer parts also removes the bval or bvec left by the previous input, so each
    // run depends on its own bytes alone.
    feln_fuzz::writeInputFiles(files);
    const auto path = feln_fuzz::inputFolder() / "series.nii";
    feln_fuzz::loadThroughTheSet(&ModelAcquisitionSet::loadNiftiFile, path.string());
    return 0;
}
