#pragma once

// Writes small NIfTI-1 (and NIfTI-2) files byte by byte at the offsets of the
// published layouts, in either byte order, for the loader tests and benchmarks.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace feln_test {

struct NiftiHeaderFields
{
    int16_t dim[8] = {3, 1, 1, 1, 1, 1, 1, 1};
    int16_t datatype = 4;
    int16_t bitpix = 16;
    float pixdim[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float voxOffset = 352;
    float sclSlope = 0;
    float sclInter = 0;
    float calMax = 0;
    float calMin = 0;
    int16_t qformCode = 0;
    int16_t sformCode = 1;
    float quatern[3] = {0, 0, 0};
    float qoffset[3] = {0, 0, 0};
    // Identity voxel-to-RAS.
    float srow[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    char magic[4] = {'n', '+', '1', '\0'};
    bool bigEndian = false;
};

inline bool machineIsLittleEndian()
{
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

class ByteWriter
{
public:
    ByteWriter(std::vector<unsigned char>& bytes, bool bigEndian) : m_bytes(bytes), m_swap(bigEndian == machineIsLittleEndian()) {}

    template <typename T>
    void put(std::size_t offset, T value)
    {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        if (m_swap)
            std::reverse(raw, raw + sizeof(T));
        std::memcpy(m_bytes.data() + offset, raw, sizeof(T));
    }

private:
    std::vector<unsigned char>& m_bytes;
    bool m_swap;
};

inline std::vector<unsigned char> nifti1Header(const NiftiHeaderFields& s)
{
    std::vector<unsigned char> bytes(348, 0);
    ByteWriter w(bytes, s.bigEndian);
    w.put<int32_t>(0, 348);
    for (int i = 0; i < 8; ++i) {
        w.put<int16_t>(40 + 2 * i, s.dim[i]);
        w.put<float>(76 + 4 * i, s.pixdim[i]);
    }
    w.put<int16_t>(70, s.datatype);
    w.put<int16_t>(72, s.bitpix);
    w.put<float>(108, s.voxOffset);
    w.put<float>(112, s.sclSlope);
    w.put<float>(116, s.sclInter);
    w.put<float>(124, s.calMax);
    w.put<float>(128, s.calMin);
    w.put<int16_t>(252, s.qformCode);
    w.put<int16_t>(254, s.sformCode);
    for (int i = 0; i < 3; ++i) {
        w.put<float>(256 + 4 * i, s.quatern[i]);
        w.put<float>(268 + 4 * i, s.qoffset[i]);
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            w.put<float>(280 + 16 * r + 4 * c, s.srow[r][c]);
    std::memcpy(bytes.data() + 344, s.magic, 4);
    return bytes;
}

/// Native-order elements of `elementSize` bytes, reordered to the file's byte order.
inline std::vector<unsigned char> dataBytes(const void* data, std::size_t elementSize, std::size_t count, bool bigEndian)
{
    std::vector<unsigned char> bytes(static_cast<const unsigned char*>(data),
                                     static_cast<const unsigned char*>(data) + elementSize * count);
    if (bigEndian == machineIsLittleEndian() && elementSize > 1)
        for (std::size_t i = 0; i < count; ++i)
            std::reverse(bytes.begin() + i * elementSize, bytes.begin() + (i + 1) * elementSize);
    return bytes;
}

inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

/// A ".nii" single file (magic "n+1"), or, for magic "ni1", the header at
/// `path` and the voxels in the path less its last four characters plus ".img".
template <typename T>
void writeNifti(const std::string& path, const NiftiHeaderFields& fields, const std::vector<T>& voxels)
{
    std::vector<unsigned char> header = nifti1Header(fields);
    const std::vector<unsigned char> data = dataBytes(voxels.data(), sizeof(T), voxels.size(), fields.bigEndian);
    if (fields.magic[1] == '+') {
        header.resize(std::size_t(fields.voxOffset), 0); // extension bytes are zero
        header.insert(header.end(), data.begin(), data.end());
        writeFile(path, header);
    } else {
        writeFile(path, header);
        writeFile(path.substr(0, path.size() - 4) + ".img", data);
    }
}

/// A minimal NIfTI-2 single file ("n+2", 540-byte header).
template <typename T>
void writeNifti2(const std::string& path, const NiftiHeaderFields& fields, const std::vector<T>& voxels)
{
    std::vector<unsigned char> bytes(544, 0);
    ByteWriter w(bytes, fields.bigEndian);
    w.put<int32_t>(0, 540);
    std::memcpy(bytes.data() + 4, "n+2\0\r\n\032\n", 8);
    w.put<int16_t>(12, fields.datatype);
    w.put<int16_t>(14, fields.bitpix);
    for (int i = 0; i < 8; ++i) {
        w.put<int64_t>(16 + 8 * i, fields.dim[i]);
        w.put<double>(104 + 8 * i, fields.pixdim[i]);
    }
    w.put<int64_t>(168, 544);
    w.put<int32_t>(348, fields.sformCode);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            w.put<double>(400 + 32 * r + 8 * c, fields.srow[r][c]);
    const std::vector<unsigned char> data = dataBytes(voxels.data(), sizeof(T), voxels.size(), fields.bigEndian);
    bytes.insert(bytes.end(), data.begin(), data.end());
    writeFile(path, bytes);
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::trunc) << text;
}

/// The fixture files of this test process that go when it ends (kept on the
/// heap so that the list outlives every static destructor; a forked child
/// that exits removes nothing of its parent's).
inline std::vector<std::string>& filesRemovedAtExit()
{
    static std::vector<std::string>* files = [] {
        static const pid_t owner = getpid();
        std::atexit([] {
            if (getpid() != owner)
                return;
            for (const std::string& file : filesRemovedAtExit())
                std::remove(file.c_str());
        });
        return new std::vector<std::string>();
    }();
    return *files;
}

/// Registers `path` for removal when the test process ends; returns it.
inline std::string removedAtExit(const std::string& path)
{
    filesRemovedAtExit().push_back(path);
    return path;
}

} // namespace feln_test
