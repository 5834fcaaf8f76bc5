// A register file opened as the register tool's Load opens it.

#include "FuzzSupport.h"

#include "modules/visualization/submodules/register/RegisterFile.h"

#include <cstdint>

namespace
{

// Both formatted seeds come from the writer itself, so they match the layout RegisterFile::format
// produces; the third is typed by hand and holds a matrix block alone.
std::vector<std::string> seeds()
{
    RegisterMatrices identity;
    RegisterMatrices turned;
    // A quarter turn about z with a shift, and its inverse.
    const float matrix[16] = {0, -1, 0, 10.5f, 1, 0, 0, -3, 0, 0, 1, 1e-05f, 0, 0, 0, 1};
    // The rotation is transposed and the shift becomes minus the transpose times (10.5, -3,
    // 1e-05), which is (3, 10.5, -1e-05).
    const float inverse[16] = {0, 1, 0, 3, -1, 0, 0, 10.5f, 0, 0, 1, -1e-05f, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
    {
        turned.matrix[i] = matrix[i];
        turned.inverse[i] = inverse[i];
    }
    return {RegisterFile::format(identity), RegisterFile::format(turned),
            "matrix \n1 0 0 0 \n0 1 0 0 \n0 0 1 0 \n0 0 0 1 \n"};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    feln_fuzz::initializeTarget(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    feln_fuzz::writeInputFiles({{"register.reg", std::string(reinterpret_cast<const char*>(data), size)}});
    RegisterMatrices read;
    std::string error;
    // Only text that read accepts is formatted again, which runs the writer on values a file
    // supplied.
    if (RegisterFile::read((feln_fuzz::inputFolder() / "register.reg").string(), read, error))
        (void)RegisterFile::format(read);
    return 0;
}
