#pragma once

#include <cstdint>

/// One transfer-function table on its way to the GPU: N RGBA entries of one
/// unsigned byte per channel (entry i at bytes 4i .. 4i + 3). The table is
/// never changed once wrapped; a new transfer function is a new buffer.
class felnTFBuffer
{
public:
    enum felnTFFormat
    {
        TF_FORMAT_RGB_UBYTE = 1,
        TF_FORMAT_RGBA_UBYTE = 2 ///< the only format the system builds
    };

    /// Takes ownership of `table` (entryCount x 4 bytes, allocated with new[]).
    felnTFBuffer(unsigned char* table, std::uint16_t entryCount, felnTFFormat format);
    ~felnTFBuffer();

    felnTFBuffer(const felnTFBuffer&) = delete;
    felnTFBuffer& operator=(const felnTFBuffer&) = delete;

    /// Number of RGBA entries.
    int getBufferSize() const { return m_EntryCount; }
    unsigned char* getTFBuffer() const { return m_Table; }
    felnTFFormat getFormat() const { return m_Format; }

private:
    unsigned char* m_Table;
    std::uint16_t m_EntryCount;
    felnTFFormat m_Format;
};
