#pragma once

#include <cstdint>
#include <memory>

/// Flat array of 16-bit or float elements with bounds-checked access.
///
/// The buffer always owns its elements, held as an array of their own type
/// (16-bit for types 0 and 1, float for type 2), whether it allocated them or
/// took them over. Out-of-range accesses are reported on standard error and
/// have no other effect.
class DataBuffer
{
public:
    enum Type
    {
        SHORT_TYPE = 0,  ///< 16-bit elements, read as unsigned
        USHORT_TYPE = 1, ///< unsigned 16-bit elements
        FLOAT_TYPE = 2   ///< 32-bit float elements
    };

    /// Takes over `data`: `count` 16-bit elements of type 0 or 1. Throws
    /// std::invalid_argument for another type, or no data for a count above 0.
    DataBuffer(std::unique_ptr<std::uint16_t[]> data, Type type, unsigned count);
    /// Takes over `data`: `count` float elements (type 2). Throws
    /// std::invalid_argument for no data and a count above 0.
    DataBuffer(std::unique_ptr<float[]> data, unsigned count);
    /// Allocates `count` zeroed elements of `type`.
    DataBuffer(Type type, unsigned count);
    virtual ~DataBuffer() = default;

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
    std::unique_ptr<std::uint16_t[]> m_Shorts; ///< types 0 and 1
    std::unique_ptr<float[]> m_Floats;         ///< type 2
    unsigned m_Count = 0;
};

template <>
unsigned short DataBuffer::getValue<unsigned short>(unsigned index) const;
