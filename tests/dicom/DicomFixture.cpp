/*
 * Builds small DICOM files and scratch folders for tests, using GDCM. A slice description is
 * turned into a data set element by element, its pixel values are serialised to little-endian
 * bytes, and the result is written uncompressed. The overload taking a transfer syntax builds on
 * that: it writes a native file first, reads it back, converts the image and writes the converted
 * copy. The folder functions place their output under one per-process temporary folder, which is
 * removed at exit.
 */
#include "DicomFixture.h"

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmFile.h>
#include <gdcmGlobal.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>
#include <gdcmItem.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmUIDGenerator.h>
#include <gdcmWriter.h>

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace feln_test
{
namespace
{
// Picks the VR for a tag given without one. Entries with no usable VR become LO, and the
// dictionary's either-or VRs are narrowed to US, because an element must be written with one
// concrete VR.
gdcm::VR dictionaryVR(const gdcm::Tag& tag)
{
    const gdcm::Dicts& dicts = gdcm::Global::GetInstance().GetDicts();
    gdcm::VR vr = dicts.GetDictEntry(tag).GetVR();
    if (vr == gdcm::VR::INVALID || vr == gdcm::VR::UN || (vr & gdcm::VR::VRALL) != vr)
        vr = gdcm::VR::LO;
    if (vr == gdcm::VR::US_SS || vr == gdcm::VR::OB_OW)
        vr = gdcm::VR::US;
    return vr;
}

// Stores a value given as text, replacing an element with the same tag, so the last call for a tag
// wins. Without an explicit VR, the dictionary decides.
void putText(gdcm::DataSet& dataSet, const gdcm::Tag& tag, std::string value, gdcm::VR vr = gdcm::VR::INVALID)
{
    if (vr == gdcm::VR::INVALID)
        vr = dictionaryVR(tag);
    // US is binary, so the decimal text becomes two bytes, low byte first: "258" gives 0x02 0x01.
    // Non-numeric text makes std::stoi throw; an empty value stays zero-length.
    if (vr == gdcm::VR::US && !value.empty())
    {
        const auto number = static_cast<uint16_t>(std::stoi(value));
        value = std::string{static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)};
    }
    // DICOM values need an even length; UIDs are padded with NUL and other text with a space, so
    // "1.2.3" takes six bytes.
    if (value.size() % 2)
        value += vr == gdcm::VR::UI ? '\0' : ' ';
    gdcm::DataElement element(tag);
    element.SetVR(vr);
    element.SetByteValue(value.data(), static_cast<uint32_t>(value.size()));
    dataSet.Replace(element);
}

void putUS(gdcm::DataSet& dataSet, uint16_t group, uint16_t elementNumber, uint16_t value)
{
    gdcm::DataElement element(gdcm::Tag(group, elementNumber));
    element.SetVR(gdcm::VR::US);
    const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    element.SetByteValue(bytes, 2);
    dataSet.Replace(element);
}

// Wraps each data set in an item, in the given order. Sequence and items use undefined length, so
// they are closed by delimiters and no nested sizes have to be computed here.
gdcm::DataElement sequenceOf(const gdcm::Tag& tag, const std::vector<gdcm::DataSet>& items)
{
    gdcm::SmartPointer<gdcm::SequenceOfItems> sequence = new gdcm::SequenceOfItems;
    sequence->SetLengthToUndefined();
    for (const gdcm::DataSet& nested : items)
    {
        gdcm::Item item;
        item.SetVLToUndefined();
        item.SetNestedDataSet(nested);
        sequence->AddItem(item);
    }
    gdcm::DataElement element(tag);
    element.SetVR(gdcm::VR::SQ);
    element.SetValue(*sequence);
    element.SetVLToUndefined();
    return element;
}
} // namespace

// Fills the values with first, first + step and so on, across rows, columns and then frames. Set
// the dimensions beforehand, as they fix the count: 2 x 2 x 1 with first 10 and step 5 gives 10,
// 15, 20, 25.
DicomSlice& DicomSlice::ramp(int64_t first, int64_t step)
{
    values.resize(std::size_t(columns) * rows * frames);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = first + int64_t(i) * step;
    return *this;
}

void writeDicom(const std::filesystem::path& file, const DicomSlice& slice)
{
    gdcm::Writer writer;
    gdcm::File& dicom = writer.GetFile();
    gdcm::DataSet& dataSet = dicom.GetDataSet();
    gdcm::UIDGenerator uids;
    // Set before the caller's texts, so that a text for this tag replaces the generated UID, while
    // an entry without a value leaves it in place.
    putText(dataSet, gdcm::Tag(0x0008, 0x0018), uids.Generate(), gdcm::VR::UI);
    for (const auto& [key, value] : slice.texts)
        if (value)
            putText(dataSet, gdcm::Tag(uint16_t(key >> 16), uint16_t(key & 0xFFFF)), *value);
    // These come after the texts, so the slice's numeric fields override any text entry for the
    // same tags.
    putUS(dataSet, 0x0028, 0x0002, slice.samplesPerPixel);
    putUS(dataSet, 0x0028, 0x0010, slice.rows);
    putUS(dataSet, 0x0028, 0x0011, slice.columns);
    putUS(dataSet, 0x0028, 0x0100, slice.bitsAllocated);
    putUS(dataSet, 0x0028, 0x0101, slice.bitsStored);
    // The high bit counts from zero: 12 bits stored gives 11.
    putUS(dataSet, 0x0028, 0x0102, uint16_t(slice.bitsStored - 1));
    putUS(dataSet, 0x0028, 0x0103, slice.pixelRepresentation);
    if (slice.frames > 1)
        putText(dataSet, gdcm::Tag(0x0028, 0x0008), std::to_string(slice.frames), gdcm::VR::IS);

    if (!slice.frameWindows.empty())
    {
        std::vector<gdcm::DataSet> frames;
        // One item per entry, in frame order. An empty centre or width leaves that element out,
        // while the frame still gets its item.
        for (const auto& [centre, width] : slice.frameWindows)
        {
            gdcm::DataSet voi;
            if (!centre.empty())
                putText(voi, gdcm::Tag(0x0028, 0x1050), centre, gdcm::VR::DS);
            if (!width.empty())
                putText(voi, gdcm::Tag(0x0028, 0x1051), width, gdcm::VR::DS);
            gdcm::DataSet frame;
            frame.Insert(sequenceOf(gdcm::Tag(0x0028, 0x9132), {voi}));
            frames.push_back(frame);
        }
        dataSet.Insert(sequenceOf(gdcm::Tag(0x5200, 0x9230), frames));
    }
    // Three cases: no value writes no sequence, an empty string writes a sequence whose item lacks
    // the contrast element, and other text fills it in.
    if (slice.privateContrast)
    {
        putText(dataSet, gdcm::Tag(0x2005, 0x0010), "Philips MR Imaging DD 005", gdcm::VR::LO);
        gdcm::DataSet item;
        if (!slice.privateContrast->empty())
            putText(item, gdcm::Tag(0x0008, 0x9209), *slice.privateContrast, gdcm::VR::CS);
        dataSet.Insert(sequenceOf(gdcm::Tag(0x2005, 0x140F), {item}));
    }

    // Rounds up to whole bytes, so 12 bits allocated takes 2. Each value is then cut to that
    // width, low byte first; negatives keep their two's complement form, so -2 in 16 bits becomes
    // FE FF.
    const std::size_t bytesPerValue = (slice.bitsAllocated + 7) / 8;
    std::string pixels(slice.values.size() * bytesPerValue, '\0');
    for (std::size_t i = 0; i < slice.values.size(); ++i)
        for (std::size_t b = 0; b < bytesPerValue; ++b)
            pixels[i * bytesPerValue + b] = static_cast<char>((uint64_t(slice.values[i]) >> (8 * b)) & 0xFF);
    if (pixels.size() % 2)
        pixels += '\0';
    gdcm::DataElement pixelData(gdcm::Tag(0x7FE0, 0x0010));
    pixelData.SetVR(slice.bitsAllocated == 8 ? gdcm::VR::OB : gdcm::VR::OW);
    pixelData.SetByteValue(pixels.data(), static_cast<uint32_t>(pixels.size()));
    dataSet.Replace(pixelData);

    // Must agree with the low-byte-first order used for the pixels and US values above.
    dicom.GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
    writer.SetFileName(file.string().c_str());
    // A file without SOP Class UID gets no meta information either, as old files do.
    writer.SetCheckFileMetaInformation(slice.texts.count(0x00080016) && slice.texts.at(0x00080016).has_value());
    if (!writer.Write())
        throw std::runtime_error("cannot write " + file.string());
}

namespace
{
/// The folder of this test process's files, removed when the process ends
/// (on the heap so that it outlives every static destructor; a forked child
/// that exits removes nothing of its parent's).
const std::filesystem::path& processFolder()
{
    static const std::filesystem::path* folder = [] {
        // Static because std::atexit takes a plain function pointer, so the handler cannot capture
        // the process id.
        static const pid_t owner = ::getpid();
        std::atexit([] {
            std::error_code ignored;
            if (::getpid() == owner)
                std::filesystem::remove_all(processFolder(), ignored);
        });
        return new std::filesystem::path(std::filesystem::temp_directory_path() /
                                         ("feln_dicom_tests_" + std::to_string(owner)));
    }();
    return *folder;
}
} // namespace

// Returns false if reading back, converting or writing fails, but still throws if the native file
// cannot be written. The intermediate sits beside the target with ".native" appended to its full
// name.
bool writeDicom(const std::filesystem::path& file, const DicomSlice& slice, const gdcm::TransferSyntax& syntax)
{
    std::filesystem::path native = file;
    native += ".native";
    writeDicom(native, slice);
    gdcm::ImageReader reader;
    reader.SetFileName(native.c_str());
    bool written = reader.Read();
    if (written)
    {
        gdcm::ImageChangeTransferSyntax change;
        change.SetTransferSyntax(syntax);
        change.SetInput(reader.GetImage());
        written = change.Change();
        if (written)
        {
            gdcm::ImageWriter writer;
            writer.SetFileName(file.c_str());
            // The file read back supplies the other elements; the converted image set next
            // supplies the pixel data.
            writer.SetFile(reader.GetFile());
            writer.SetImage(change.GetOutput());
            written = writer.Write();
        }
    }
    std::filesystem::remove(native);
    return written;
}

// Returns an empty folder. Reusing a name deletes what an earlier call with it left there, so
// folders needed together must have different names.
std::filesystem::path freshFolder(const std::string& name)
{
    const std::filesystem::path folder = processFolder() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Copies only the regular files directly inside source, not its subfolders, into a folder that
// keeps source's own name. The source must not lie under the folder for this name, which is
// emptied first.
std::filesystem::path copiedFolder(const std::filesystem::path& source, const std::string& name)
{
    const std::filesystem::path copy = freshFolder(name) / source.filename();
    std::filesystem::create_directories(copy);
    for (const auto& entry : std::filesystem::directory_iterator(source))
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), copy / entry.path().filename());
    return copy;
}

} // namespace feln_test
