/*
 * Exercises a typed element buffer and the image classes built on it: zero filling, conversion to
 * unsigned short, takeover of arrays and the arguments the constructors refuse. Values go in
 * through setValue, a handed-over array or an image's at(), and come back through the converting
 * getters or the raw pointer, so that the stored form and the converted form are checked
 * separately. Bad indexes do not throw: they print one line on stderr and yield a fallback, so
 * those calls sit between CaptureStderr and GetCapturedStderr. These two must stay paired, as
 * gtest allows one stderr capture at a time.
 */
#include "utilities/DataBuffer.h"
#include "utilities/GrayscaleImage3DFloat.h"
#include "utilities/GrayscaleImage3DUshort.h"
#include "utilities/ImageBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(DataBufferTest, NewBufferIsZeroedForEveryType)
{
    for (DataBuffer::Type type : {DataBuffer::SHORT_TYPE, DataBuffer::USHORT_TYPE, DataBuffer::FLOAT_TYPE})
    {
        DataBuffer buffer(type, 5);
        EXPECT_EQ(buffer.getDataType(), type);
        for (unsigned i = 0; i < 5; ++i)
            EXPECT_EQ(buffer.getValue<unsigned short>(i), 0) << "type " << type << " index " << i;
    }
}

TEST(DataBufferTest, FloatBufferStoresAndReportsOutOfRange)
{
    DataBuffer buffer(DataBuffer::FLOAT_TYPE, 4);
    // The integer 7 must be stored as the float 7.0f. The raw read below tells this apart from a
    // 16-bit pattern kept in a float slot, which the converting getter could hide.
    buffer.setValue(3, 7);
    EXPECT_EQ(buffer.getValue<unsigned short>(3), 7);
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(buffer.getBuffer())[3], 7.0f);

    CaptureStderr();
    // Index 4 is the first one past the four elements.
    buffer.setValue(4, 1);
    EXPECT_EQ(GetCapturedStderr(), "DataBuffer::setValue -->> Index out of range!\n");

    CaptureStderr();
    // A failed read returns 0. For float elements the message names getConvertedValue, although
    // getValue was called.
    EXPECT_EQ(buffer.getValue<unsigned short>(4), 0);
    EXPECT_EQ(GetCapturedStderr(), "DataBuffer::getConvertedValue -->> Index out of range!\n");
}

TEST(DataBufferTest, OutOfRangeMessagesPerTypeAndOperation)
{
    struct Case
    {
        DataBuffer::Type type;
        // The line getValueAsUshort prints for a bad index. It names a different method when the
        // elements already are unsigned short.
        std::string asUshortMessage;
    };
    const Case cases[] = {
        {DataBuffer::SHORT_TYPE, "DataBuffer::getConvertedValue -->> Index out of range!\n"},
        {DataBuffer::USHORT_TYPE, "DataBuffer::getValue -->> Index out of range!\n"},
        {DataBuffer::FLOAT_TYPE, "DataBuffer::getConvertedValue -->> Index out of range!\n"},
    };
    for (const Case& c : cases)
    {
        DataBuffer buffer(c.type, 2);
        // 65535 does not fit a signed short, so the SHORT_TYPE case shows that the 16 bits survive
        // the round trip. A float holds 65535 exactly.
        buffer.setValue(1, 65535);
        EXPECT_EQ(buffer.getValueAsUshort(1), 65535) << "type " << c.type;
        CaptureStderr();
        EXPECT_EQ(buffer.getValueAsUshort(2), 0);
        EXPECT_EQ(GetCapturedStderr(), c.asUshortMessage) << "type " << c.type;
    }
}

TEST(DataBufferTest, FloatElementsTruncateTowardsZeroThenWrapTo16Bits)
{
    struct Case
    {
        float stored;
        unsigned short expected;
    };
    // The fraction goes first, then the low 16 bits remain: -1.5 becomes -1 and wraps to 65535,
    // and 70000 - 65536 = 4464. Floats near 1e12 lie 65536 apart, so their low 16 bits are 0.
    const Case cases[] = {{2.9f, 2}, {-0.5f, 0}, {-1.5f, 65535}, {65536.7f, 0}, {70000.0f, 4464}, {1e12f, 0}};
    std::unique_ptr<float[]> values(new float[std::size(cases)]);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        values[i] = cases[i].stored;
    DataBuffer buffer(std::move(values), std::size(cases));
    EXPECT_EQ(buffer.getDataType(), DataBuffer::FLOAT_TYPE);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(buffer.getValue<unsigned short>(i), cases[i].expected) << "stored " << cases[i].stored;
}

TEST(DataBufferTest, TakesOverGivenArrayWithoutCopying)
{
    std::unique_ptr<std::uint16_t[]> values(new std::uint16_t[3]{10, 20, 30});
    // Taken before the move, which leaves the unique_ptr empty.
    const std::uint16_t* address = values.get();
    DataBuffer buffer(std::move(values), DataBuffer::USHORT_TYPE, 3);
    EXPECT_EQ(buffer.getBuffer(), address);
    EXPECT_EQ(buffer.getValueAsUshort(2), 30);
    std::unique_ptr<float[]> floats(new float[2]{1.5f, 2.5f});
    const float* floatAddress = floats.get();
    DataBuffer floatBuffer(std::move(floats), 2);
    EXPECT_EQ(reinterpret_cast<const float*>(floatBuffer.getBuffer()), floatAddress);
}

TEST(DataBufferTest, RefusesInvalidTypeAndMissingData)
{
    // The cast gets a number past the compiler's type check, so that the constructor has to refuse
    // it at run time.
    EXPECT_THROW(DataBuffer(static_cast<DataBuffer::Type>(3), 4), std::invalid_argument);
    // 16-bit elements cannot be taken over as float ones: each array is
    // freed as the type it was made with.
    EXPECT_THROW(DataBuffer(std::unique_ptr<std::uint16_t[]>(new std::uint16_t[2]()), DataBuffer::FLOAT_TYPE, 2),
                 std::invalid_argument);
    // A null array is refused when the count promises elements, and accepted below when the count
    // is 0.
    EXPECT_THROW(DataBuffer(std::unique_ptr<std::uint16_t[]>(), DataBuffer::USHORT_TYPE, 2), std::invalid_argument);
    EXPECT_THROW(DataBuffer(std::unique_ptr<float[]>(), 2), std::invalid_argument);
    EXPECT_NO_THROW(DataBuffer(std::unique_ptr<float[]>(), 0));
}

TEST(ImageBufferTest, DimensionsPixelCountAndElementType)
{
    // 4 x 3 x 2 gives 24 pixels, and 3 components for each give 72 elements.
    ImageBuffer rgb(ImageBuffer::FLOAT_IMAGE, 4, 3, 2, 3);
    EXPECT_EQ(rgb.getPixelCount(), 24u);
    EXPECT_EQ(rgb.getDataBuffer().getCount(), 72u);
    EXPECT_EQ(rgb.getDataBuffer().getDataType(), DataBuffer::FLOAT_TYPE);
    EXPECT_EQ(ImageBuffer::getDataBufferType(ImageBuffer::USHORT_IMAGE), DataBuffer::USHORT_TYPE);
    EXPECT_EQ(ImageBuffer::getDataBufferType(ImageBuffer::FLOAT_IMAGE), DataBuffer::FLOAT_TYPE);
}

TEST(ImageBufferTest, RefusesEmptyDimensionsAndInvalidType)
{
    EXPECT_THROW(ImageBuffer(ImageBuffer::USHORT_IMAGE, 0, 2, 2, 1), std::invalid_argument);
    EXPECT_THROW(ImageBuffer(ImageBuffer::USHORT_IMAGE, 2, 2, 0, 1), std::invalid_argument);
    EXPECT_THROW(ImageBuffer(static_cast<ImageBuffer::Type>(2), 2, 2, 2, 1), std::invalid_argument);
    // 65536 x 65536 x 2 is 2^33, which would wrap to 0 in a 32-bit count.
    EXPECT_THROW(ImageBuffer(ImageBuffer::USHORT_IMAGE, 65536, 65536, 2, 1), std::invalid_argument);
}

TEST(GrayscaleImageTest, AtAddressesVoxelsAndFallsBackToVoxelZero)
{
    std::unique_ptr<float[]> owned(new float[8]);
    for (int i = 0; i < 8; ++i)
        owned[i] = static_cast<float>(i) + 0.5f;
    float* voxels = owned.get();
    auto image = std::make_shared<GrayscaleImage3DFloat>(std::move(owned), 2, 2, 2);
    EXPECT_EQ(image->getType(), ImageBuffer::FLOAT_IMAGE);
    EXPECT_EQ(image->getData(), voxels);
    EXPECT_EQ(image->at(7), voxels + 7);
    EXPECT_FLOAT_EQ(*image->at(7), 7.5f);

    CaptureStderr();
    // An invalid index yields voxel 0 and not null, so the returned pointer can still be
    // dereferenced.
    EXPECT_EQ(image->at(8), voxels);
    EXPECT_EQ(GetCapturedStderr(), "ImageBuffer::isValidPixelIndex -->> Invalid pixel index!\n");

    // No array is given here: the write through at() must show up in the data buffer underneath.
    GrayscaleImage3DUshort mapped(3, 1, 1);
    *mapped.at(2) = 42;
    EXPECT_EQ(mapped.getDataBuffer().getValueAsUshort(2), 42);
    CaptureStderr();
    EXPECT_EQ(mapped.at(3), mapped.getData());
    EXPECT_EQ(GetCapturedStderr(), "ImageBuffer::isValidPixelIndex -->> Invalid pixel index!\n");
}
