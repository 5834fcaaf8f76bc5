#pragma once

#include <cstdint>
#include <memory>

/// One transfer-function table on its way to the GPU: N RGBA entries of one
/// unsigned byte per channel (entry i at bytes 4i .. 4i + 3). The table is
/// never changed once wrapped; a new transfer function is a new buffer, handed
/// along as std::shared_ptr<const felnTFBuffer>.
class felnTFBuffer
{
public:
    enum felnTFFormat
    {
        TF_FORMAT_RGB_UBYTE = 1,
        TF_FORMAT_RGBA_UBYTE = 2 ///< the only format the system builds
    };

    /// Takes over `table` (entryCount x 4 bytes).
    felnTFBuffer(std::unique_ptr<unsigned char[]> table, std::uint16_t entryCount, felnTFFormat format);

    felnTFBuffer(const felnTFBuffer&) = delete;
    felnTFBuffer& operator=(const felnTFBuffer&) = delete;

    /// Number of RGBA entries.
    int getBufferSize() const { return m_EntryCount; }
    unsigned char* getTFBuffer() const { return m_Table.get(); }
    felnTFFormat getFormat() const { return m_Format; }

private:
    std::unique_ptr<unsigned char[]> m_Table;
    std::uint16_t m_EntryCount;
    felnTFFormat m_Format;
};
