#pragma once

// DICOM files described by a test and written by pydicom (an independent
// writer), through pydicom_writer.py run by /usr/bin/python3 with an argument
// list. Elements are given as (tag, VR, value); sequences as lists of items.

#include <QJsonArray>
#include <QJsonValue>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace feln_test
{

/// The elements of a data set or of a sequence item, in the order added.
class PydicomElements
{
public:
    /// A number, a text or a list of them (QJsonArray) under the tag.
    PydicomElements& add(uint32_t tag, const char* vr, const QJsonValue& value);
    PydicomElements& sequence(uint32_t tag, const std::vector<PydicomElements>& items);
    const QJsonArray& json() const { return m_elements; }

private:
    QJsonArray m_elements;
};

struct PydicomPixels
{
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint32_t frames = 1;
    uint16_t bitsAllocated = 16;
    uint16_t bitsStored = 16;
    bool isSigned = false;
    /// x fastest, frame after frame; written as their low bitsAllocated bits.
    std::vector<int64_t> values;
};

struct PydicomFile
{
    std::filesystem::path path;
    PydicomElements elements;
    /// No Pixel Data when rows is 0.
    PydicomPixels pixels;
};

/// Writes every file; "" on success, else pydicom's message.
std::string writeWithPydicom(const std::vector<PydicomFile>& files);

} // namespace feln_test
