#pragma once

#include <cstdint>

/// Flat array of 16-bit or float elements with bounds-checked access.
///
/// The buffer always owns its elements and frees them as an array of the
/// element type, whether it allocated them or took them over. Out-of-range
/// accesses are reported on standard error and have no other effect.
class DataBuffer
{
public:
    enum Type
    {
        SHORT_TYPE = 0,  ///< 16-bit elements, read as unsigned
        USHORT_TYPE = 1, ///< unsigned 16-bit elements
        FLOAT_TYPE = 2   ///< 32-bit float elements
    };

    /// Takes over `data`: `count` elements of `type`, allocated with new[] of
    /// that element type (unsigned short / short for types 0 and 1, float for 2).
    /// Throws std::invalid_argument for a type outside 0..2.
    DataBuffer(char* data, Type type, unsigned count);
    /// Allocates `count` zeroed elements of `type`.
    DataBuffer(Type type, unsigned count);
    virtual ~DataBuffer();

    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    /// The element array as 16-bit values; callers reinterpret it for type 2.
    unsigned short* getBuffer() const;
    Type getDataType() const { return m_Type; }
    unsigned getCount() const { return m_Count; }

    /// Stores `value` (converted to float for type 2).
    void setValue(unsigned index, unsigned short value);

    /// The element converted to T; type 2 truncates towards zero first.
    template <typename T>
    T getValue(unsigned index) const;

    /// Type 1: the element, with its own range message; others: getValue<unsigned short>.
    unsigned short getValueAsUshort(unsigned index) const;

private:
    Type m_Type;
    char* m_Data = nullptr;
    unsigned m_Count = 0;
};

template <>
unsigned short DataBuffer::getValue<unsigned short>(unsigned index) const;
