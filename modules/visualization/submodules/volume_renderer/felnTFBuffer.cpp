#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"

felnTFBuffer::felnTFBuffer(unsigned char* table, std::uint16_t entryCount, felnTFFormat format)
    : m_Table(table), m_EntryCount(entryCount), m_Format(format)
{
}

felnTFBuffer::~felnTFBuffer()
{
    delete[] m_Table;
}
