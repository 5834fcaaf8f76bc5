// The IWLLS tensor field as a whole process, the counterpart of MRtrix's
// dwi2tensor for feln_dti_process_bench: loads a NIfTI diffusion series (with
// its .bval and .bvec beside it) with the application's loader, fits the
// tensor field with the application's IWLLS estimator and writes its FA map as
// a float NIfTI file. The process is set up as the application's main sets it
// up (passive OpenMP waiting unless the user chose otherwise, huge pages).
// Usage: feln_dti_fit <series.nii> <fa.nii> [threads]
// With FELN_DTI_FIT_PHASES set, the wall time of each phase (load, fit, FA
// write) goes to standard error; the rest of the process's wall time is its
// start (with the restart of ProcessSettings) and its end.
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "tests/acquisitions/NiftiFixture.h"
#include "utilities/GrayscaleImage3DFloat.h"
#include "utilities/ProcessSettings.h"

#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace
{
double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

int main(int argc, char** argv)
{
    feln::restartWithProcessSettings(argv);
    const double started = secondsNow();
    if (argc < 3)
    {
        std::cerr << "usage: " << argv[0] << " <series.nii> <fa.nii> [threads]\n";
        return 2;
    }
    if (argc > 3)
        omp_set_num_threads(std::atoi(argv[3]));
    // The loader's and the fit's progress lines are not part of the work.
    std::ostringstream sink;
    std::streambuf* coutBuffer = std::cout.rdbuf(sink.rdbuf());

    NiftiFileLoaderDiffusionAcquisition loader;
    std::unique_ptr<felnAcquisitionAbstract> loaded(loader.loadImage(argv[1]));
    auto* series = dynamic_cast<felnDiffAcquisition*>(loaded.get());
    if (series == nullptr)
    {
        std::cout.rdbuf(coutBuffer);
        std::cerr << "cannot load " << argv[1] << ": " << loader.getError() << "\n";
        return 1;
    }
    const double loadEnded = secondsNow();
    DTI field;
    if (!field.init(series, TensorFitter::IWLLS))
    {
        std::cout.rdbuf(coutBuffer);
        std::cerr << "the fit failed: " << field.getLastError() << "\n";
        return 1;
    }
    const std::shared_ptr<GrayscaleImage3DFloat> fa = field.getFractionalAnisotropy();
    std::cout.rdbuf(coutBuffer);
    const double fitted = secondsNow();

    feln_test::NiftiHeaderFields header;
    header.dim[0] = 3;
    for (int axis = 0; axis < 3; ++axis)
    {
        header.dim[axis + 1] = int16_t(series->getDimensions(uint16_t(axis)));
        header.pixdim[axis + 1] = float(series->getPixelSpacing(uint16_t(axis)));
        header.srow[axis][axis] = header.pixdim[axis + 1];
    }
    header.datatype = 16; // float32
    header.bitpix = 32;
    std::vector<unsigned char> bytes = feln_test::nifti1Header(header);
    bytes.resize(size_t(header.voxOffset), 0); // the extension bytes are zero
    const size_t voxels = size_t(header.dim[1]) * size_t(header.dim[2]) * size_t(header.dim[3]);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || !fa || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fwrite(fa->getData(), sizeof(float), voxels, out) != voxels || std::fclose(out) != 0)
    {
        std::cerr << "cannot write " << argv[2] << "\n";
        return 1;
    }
    if (std::getenv("FELN_DTI_FIT_PHASES") != nullptr)
        std::fprintf(stderr, "load %.1f ms, fit %.1f ms, FA write %.1f ms\n", 1e3 * (loadEnded - started),
                     1e3 * (fitted - loadEnded), 1e3 * (secondsNow() - fitted));
    return 0;
}
