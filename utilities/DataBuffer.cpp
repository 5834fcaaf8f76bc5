/*
 * Elements live in one of two arrays, 16-bit or float, and the element type says which. The
 * constructors establish that pairing and throw if they cannot; the accessors then rely on it and
 * check only the index. Float elements read as 16-bit values pass through a conversion defined for
 * every input.
 */
#include "utilities/DataBuffer.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
DataBuffer::Type checkedType(DataBuffer::Type type)
{
    if (type != DataBuffer::SHORT_TYPE && type != DataBuffer::USHORT_TYPE && type != DataBuffer::FLOAT_TYPE)
        throw std::invalid_argument("DataBuffer: invalid element type " + std::to_string(static_cast<int>(type)));
    return type;
}

// Float elements become integers by truncation towards zero, then unsigned
// 16 bits (modulo 2^16). Values no 32-bit integer can hold (and NaN) give 0
// instead of undefined behaviour.
unsigned short floatToUshort(float value)
{
    if (!std::isfinite(value))
        return 0;
    const double truncated = std::trunc(static_cast<double>(value));
    // Compared in double because the largest 32-bit integer has no exact float: it would round up
    // to 2147483648, let that value through and make the cast undefined.
    if (truncated < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        truncated > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    // For example, 70000.9 truncates to 70000 and wraps to 4464; -1.5 truncates to -1 and gives
    // 65535.
    return static_cast<unsigned short>(static_cast<std::int32_t>(truncated));
}
} // namespace

DataBuffer::DataBuffer(std::unique_ptr<std::uint16_t[]> data, Type type, unsigned count)
    : m_Type(checkedType(type)), m_Shorts(std::move(data)), m_Count(count)
{
    if (m_Type == FLOAT_TYPE)
        throw std::invalid_argument("DataBuffer: 16-bit data given for float elements");
    // Tests the member, since the parameter was emptied by the move. Null is accepted for a count
    // of 0.
    if (!m_Shorts && m_Count > 0)
        throw std::invalid_argument("DataBuffer: null data for " + std::to_string(count) + " elements");
}

DataBuffer::DataBuffer(std::unique_ptr<float[]> data, unsigned count)
    : m_Type(FLOAT_TYPE), m_Floats(std::move(data)), m_Count(count)
{
    if (!m_Floats && m_Count > 0)
        throw std::invalid_argument("DataBuffer: null data for " + std::to_string(count) + " elements");
}

DataBuffer::DataBuffer(Type type, unsigned count) : m_Type(checkedType(type)), m_Count(count)
{
    // The trailing parentheses zero the elements; without them the contents would be
    // indeterminate.
    if (m_Type == FLOAT_TYPE)
        m_Floats.reset(new float[count]());
    else
        m_Shorts.reset(new std::uint16_t[count]());
}

unsigned short* DataBuffer::getBuffer() const
{
    switch (m_Type)
    {
    case SHORT_TYPE:
    case USHORT_TYPE:
        return m_Shorts.get();
    case FLOAT_TYPE:
        // Exposes the floats' own bytes without converting them, while the count still counts
        // floats.
        return reinterpret_cast<unsigned short*>(m_Floats.get());
    }
    std::cerr << "DataBuffer::getBuffer -->> Buffer not found! " << std::endl;
    return nullptr;
}

void DataBuffer::setValue(unsigned index, unsigned short value)
{
    // The index is unsigned, so a negative argument wraps to a huge value and is normally caught
    // here too.
    if (index >= m_Count)
    {
        std::cerr << "DataBuffer::setValue -->> Index out of range!" << std::endl;
        return;
    }
    // Every 16-bit value is exact in a float, so it reads back unchanged.
    if (m_Type == FLOAT_TYPE)
        m_Floats[index] = static_cast<float>(value);
    else
        m_Shorts[index] = value;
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
        return floatToUshort(m_Floats[index]);
    return m_Shorts[index];
}

unsigned short DataBuffer::getValueAsUshort(unsigned index) const
{
    // A type 0 element comes back as its bit pattern: a stored -1 reads as 65535.
    if (m_Type != USHORT_TYPE)
        return getValue<unsigned short>(index);
    if (index >= m_Count)
    {
        std::cerr << "DataBuffer::getValue -->> Index out of range!" << std::endl;
        return 0;
    }
    return m_Shorts[index];
}
