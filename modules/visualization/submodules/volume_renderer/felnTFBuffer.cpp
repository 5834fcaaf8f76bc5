/*
 * Stores a finished table with its entry count and format; the buffer then owns the bytes.
 */
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"

#include <utility>

felnTFBuffer::felnTFBuffer(std::unique_ptr<unsigned char[]> table, std::uint16_t entryCount, felnTFFormat format)
    : m_Table(std::move(table)), m_EntryCount(entryCount), m_Format(format)
{
}
