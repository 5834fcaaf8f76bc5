#include "utilities/DataBuffer.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
DataBuffer::Type checkedType(DataBuffer::Type type)
{
    if (type != DataBuffer::SHORT_TYPE && type != DataBuffer::USHORT_TYPE && type != DataBuffer::FLOAT_TYPE)
        throw std::invalid_argument("DataBuffer: invalid element type " + std::to_string(static_cast<int>(type)));
    return type;
}

char* allocateZeroed(DataBuffer::Type type, unsigned count)
{
    if (type == DataBuffer::FLOAT_TYPE)
        return reinterpret_cast<char*>(new float[count]());
    return reinterpret_cast<char*>(new std::uint16_t[count]());
}

// Float elements become integers by truncation towards zero, then unsigned
// 16 bits (modulo 2^16). Values no 32-bit integer can hold (and NaN) give 0
// instead of undefined behaviour.
unsigned short floatToUshort(float value)
{
    if (!std::isfinite(value))
        return 0;
    const double truncated = std::trunc(static_cast<double>(value));
    if (truncated < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        truncated > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    return static_cast<unsigned short>(static_cast<std::int32_t>(truncated));
}
} // namespace

DataBuffer::DataBuffer(char* data, Type type, unsigned count)
    : m_Type(checkedType(type)), m_Data(data), m_Count(count)
{
    if (m_Data == nullptr && m_Count > 0)
        throw std::invalid_argument("DataBuffer: null data for " + std::to_string(count) + " elements");
}

DataBuffer::DataBuffer(Type type, unsigned count)
    : m_Type(checkedType(type)), m_Data(allocateZeroed(type, count)), m_Count(count)
{
}

DataBuffer::~DataBuffer()
{
    if (m_Type == FLOAT_TYPE)
        delete[] reinterpret_cast<float*>(m_Data);
    else
        delete[] reinterpret_cast<std::uint16_t*>(m_Data);
}

unsigned short* DataBuffer::getBuffer() const
{
    switch (m_Type)
    {
    case SHORT_TYPE:
    case USHORT_TYPE:
    case FLOAT_TYPE:
        return reinterpret_cast<unsigned short*>(m_Data);
    }
    std::cerr << "DataBuffer::getBuffer -->> Buffer not found! " << std::endl;
    return nullptr;
}

void DataBuffer::setValue(unsigned index, unsigned short value)
{
    if (index >= m_Count)
    {
        std::cerr << "DataBuffer::setValue -->> Index out of range!" << std::endl;
        return;
    }
    if (m_Type == FLOAT_TYPE)
        reinterpret_cast<float*>(m_Data)[index] = static_cast<float>(value);
    else
        reinterpret_cast<std::uint16_t*>(m_Data)[index] = value;
}

template <>
unsigned short DataBuffer::getValue<unsigned short>(unsigned index) const
{
    if (index >= m_Count)
    {
        std::cerr << "DataBuffer::getConvertedValue -->> Index out of range!" << std::endl;
        return 0;
    }
    if (m_Type == FLOAT_TYPE)
        return floatToUshort(reinterpret_cast<const float*>(m_Data)[index]);
    return reinterpret_cast<const std::uint16_t*>(m_Data)[index];
}

unsigned short DataBuffer::getValueAsUshort(unsigned index) const
{
    if (m_Type != USHORT_TYPE)
        return getValue<unsigned short>(index);
    if (index >= m_Count)
    {
        std::cerr << "DataBuffer::getValue -->> Index out of range!" << std::endl;
        return 0;
    }
    return reinterpret_cast<const std::uint16_t*>(m_Data)[index];
}
