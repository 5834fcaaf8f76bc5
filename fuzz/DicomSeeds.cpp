/*
 * Builds the starting inputs of the two DICOM fuzz targets as byte strings. Small slices are
 * described in memory, written to a scratch file by the test fixtures, GDCM or a Python writer,
 * and read back. A file seed is one file's bytes; a folder seed is several files packed by
 * joinParts. The helpers reuse fixed scratch names, so each file has to be read back before the
 * next is written.
 */
#include "DicomSeeds.h"

#include "FuzzSupport.h"

#include "../tests/dicom/DicomFixture.h"
#include "../tests/dicom/DiffusionFixture.h"

#include <gdcmTransferSyntax.h>
#include <gdcmReader.h>
#include <gdcmWriter.h>

#include <filesystem>

namespace feln_fuzz
{
namespace
{

using feln_test::DicomSlice;

std::string written(const DicomSlice& slice)
{
    const auto path = scratchFolder() / "seed.dcm";
    feln_test::writeDicom(path, slice);
    return readBytes(path);
}

/// The explicit little endian file in another transfer syntax; empty when GDCM
/// cannot write it.
std::string transcoded(const DicomSlice& slice, gdcm::TransferSyntax::TSType syntax)
{
    const auto target = scratchFolder() / "target.dcm";
    return feln_test::writeDicom(target, slice, syntax) ? readBytes(target) : std::string();
}

// Only the transfer syntax in the header is changed between reading and writing: the deflated
// syntax keeps the explicit little endian elements and compresses the data set as a whole, so the
// pixels need no conversion. An empty string reports a failed read or write.
std::string deflated(const DicomSlice& slice)
{
    const auto source = scratchFolder() / "source.dcm";
    const auto target = scratchFolder() / "target.dcm";
    feln_test::writeDicom(source, slice);
    gdcm::Reader reader;
    reader.SetFileName(source.c_str());
    if (!reader.Read())
        return std::string();
    gdcm::File& file = reader.GetFile();
    file.GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian);
    gdcm::Writer writer;
    writer.SetFileName(target.c_str());
    writer.SetFile(file);
    if (!writer.Write())
        return std::string();
    return readBytes(target);
}

// Window centre 40 and width 400, with slope 1 and intercept -1024: a stored 1064 stands for 40,
// the centre of the window.
DicomSlice ct()
{
    DicomSlice slice;
    slice.set(0x00281050, "40").set(0x00281051, "400").set(0x00281052, "-1024").set(0x00281053, "1");
    slice.ramp(-1024, 97);
    return slice;
}

// SOP class and modality change together so that they agree; the pixels become unsigned 8-bit.
DicomSlice mr8()
{
    DicomSlice slice;
    slice.set(0x00080016, "1.2.840.10008.5.1.4.1.1.4").set(0x00080060, "MR");
    slice.bitsAllocated = 8, slice.bitsStored = 8, slice.pixelRepresentation = 0;
    slice.ramp(0, 20);
    return slice;
}

// The slope of 0.5 gives fractional values: a stored 301 scales to 150.5 before any intercept.
DicomSlice pet()
{
    DicomSlice slice;
    slice.set(0x00080016, "1.2.840.10008.5.1.4.1.1.128").set(0x00080060, "PT").set(0x00281053, "0.5");
    slice.pixelRepresentation = 0;
    slice.ramp(0, 300);
    return slice;
}

/// Large enough that every codec's output is smaller than the raw pixels
/// (GDCM's JPEG 2000 writer overruns its buffer otherwise).
DicomSlice codecSlice()
{
    DicomSlice slice = ct();
    slice.columns = 16, slice.rows = 16;
    slice.ramp(-1024, 3);
    return slice;
}

// One centre and width pair for each of the three frames; the last has a width but an empty
// centre.
DicomSlice multiFrame()
{
    DicomSlice slice = ct();
    slice.frames = 3;
    slice.frameWindows = {{"40", "400"}, {"50", "350"}, {"", "300"}};
    slice.ramp(-100, 7);
    return slice;
}

// The callback returns an error text, empty on success. Without Python it is not called at all,
// and either way of failing gives an empty list, so these seeds are optional.
std::vector<std::string> pydicomFiles(const std::function<std::string(const std::filesystem::path&)>& write)
{
    const auto folder = freshScratch("pydicom");
    std::vector<std::string> files;
    if (!std::filesystem::exists("/usr/bin/python3") || !write(folder).empty())
        return files;
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path());
    // Directory iteration has no defined order; sorting by name keeps the seeds the same from run
    // to run.
    std::sort(names.begin(), names.end());
    for (const auto& name : names)
        files.push_back(readBytes(name));
    return files;
}

feln_test::Series smallDiffusion()
{
    feln_test::Series series;
    series.x = 3, series.y = 2, series.z = 1;
    series.measures = {feln_test::Measure{0, "NONE", std::nullopt}};
    for (const auto& measure : feln_test::directions(2))
        series.measures.push_back(measure);
    return series;
}

} // namespace

std::vector<std::string> dicomFileSeeds()
{
    std::vector<std::string> seeds = {written(ct()), written(mr8()), written(pet()), written(multiFrame())};
    DicomSlice old = ct();
    old.remove(0x00080016);
    seeds.push_back(written(old));
    DicomSlice contrast = mr8();
    // The trailing space pads nine letters to ten, as DICOM values have an even length.
    contrast.privateContrast = "DIFFUSION ";
    seeds.push_back(written(contrast));
    for (const auto syntax : {gdcm::TransferSyntax::ImplicitVRLittleEndian, gdcm::TransferSyntax::ExplicitVRBigEndian,
                              gdcm::TransferSyntax::RLELossless, gdcm::TransferSyntax::JPEGLosslessProcess14_1,
                              gdcm::TransferSyntax::JPEGLSLossless, gdcm::TransferSyntax::JPEG2000Lossless})
        seeds.push_back(transcoded(codecSlice(), syntax));
    seeds.push_back(transcoded(multiFrame(), gdcm::TransferSyntax::RLELossless));
    seeds.push_back(deflated(ct()));
    const auto enhanced = pydicomFiles([](const std::filesystem::path& folder) {
        return feln_test::writeEnhanced(folder / "enhanced.dcm", smallDiffusion());
    });
    seeds.insert(seeds.end(), enhanced.begin(), enhanced.end());
    // Drops the empty strings left by syntaxes GDCM could not write.
    seeds.erase(std::remove(seeds.begin(), seeds.end(), std::string()), seeds.end());
    return seeds;
}

std::vector<std::string> dicomFolderSeeds()
{
    std::vector<std::string> seeds;
    std::vector<std::string> slices;
    for (int k = 0; k < 3; ++k)
    {
        DicomSlice slice = ct();
        slice.set(0x00200032, "0\\0\\" + std::to_string(2 * k)).set(0x00201041, std::to_string(2 * k));
        // Instance numbers run 3, 2, 1 while positions run 0, 2, 4, so the two orders disagree.
        slice.set(0x00200013, std::to_string(3 - k));
        slices.push_back(written(slice));
    }
    seeds.push_back(joinParts(slices));
    // Without the middle slice the positions jump from 0 to 4.
    seeds.push_back(joinParts({slices[0], slices[2]}));
    DicomSlice other = mr8();
    // A series UID of its own, so the folder mixes a CT slice with an MR slice of another series.
    other.set(0x0020000E, "1.2.826.0.1.3680043.2.1125.2");
    seeds.push_back(joinParts({slices[1], written(other)}));
    seeds.push_back(joinParts({written(mr8()), transcoded(mr8(), gdcm::TransferSyntax::ImplicitVRLittleEndian)}));
    const auto perSlice = pydicomFiles([](const std::filesystem::path& folder) {
        return feln_test::writePerSlice(folder, smallDiffusion());
    });
    if (!perSlice.empty())
        seeds.push_back(joinParts(perSlice));
    return seeds;
}

} // namespace feln_fuzz
