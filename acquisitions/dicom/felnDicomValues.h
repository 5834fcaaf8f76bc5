#pragma once

// Reading of DICOM element values straight from their bytes, for the DICOM
// processors only (includes GDCM). gdcm::Attribute asserts when a file gives an
// element another value representation than the dictionary's, and Debian's GDCM
// keeps assert() on, so values are parsed here from the bytes instead.

#include <gdcmDataSet.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmTag.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace felnDicomValues
{

/// The element's value bytes as stored; nullopt when the
/// data set does not hold the element, empty when it holds it without a value.
std::optional<std::string> valueBytes(const gdcm::DataSet& dataSet, const gdcm::Tag& tag);

/// True when the element is present with a non-empty value.
bool hasValue(const gdcm::DataSet& dataSet, const gdcm::Tag& tag);

/// A single-valued text (CS, LO, DA, UI ...): from the first non-blank character up
/// to the first backslash; trailing blanks stay ("DIFFUSION " keeps its blank),
/// trailing NUL padding does not.
std::string firstText(const std::string& bytes);

/// Every backslash-separated decimal value; a value that holds no number reads 0.
std::vector<double> decimals(const std::string& bytes);

/// Every backslash-separated decimal value, each read whole (blanks and NUL
/// padding around it aside); no values at all when one is not a number to its
/// end. GDCM reads an attribute of fixed multiplicity up to the first such value
/// and leaves the rest of its array unset.
std::vector<double> wholeDecimals(const std::string& bytes);

/// The first decimal value; nullopt when the text holds no number there.
std::optional<double> firstDecimal(const std::string& bytes);

/// The whole value read as one decimal number from its start (leading blanks
/// skipped, stopping at the first character that cannot continue it); 0 when
/// the text starts with no number. Locale-independent.
double textToNumber(const std::string& bytes);

/// Truncated toward zero to a 32-bit integer, saturating at its limits (NaN
/// gives the smallest).
int32_t truncateToInt32(double value);

/// Convenience reads of the top-level data set; nullopt when absent or empty.
std::optional<std::string> text(const gdcm::DataSet& dataSet, const gdcm::Tag& tag);
std::optional<double> decimal(const gdcm::DataSet& dataSet, const gdcm::Tag& tag);
std::optional<std::vector<double>> decimalList(const gdcm::DataSet& dataSet, const gdcm::Tag& tag);
/// wholeDecimals of the attribute's value; nullopt when it is absent or empty.
std::optional<std::vector<double>> wholeDecimalList(const gdcm::DataSet& dataSet, const gdcm::Tag& tag);
/// A binary unsigned short (US), little endian as GDCM holds it in memory.
std::optional<uint16_t> unsignedShort(const gdcm::DataSet& dataSet, const gdcm::Tag& tag);

/// Binary floating-point values (FD: 8 bytes each, little endian as GDCM
/// holds them in memory); an element written as decimal text (DS) is read as
/// text. nullopt when absent or empty.
std::optional<std::vector<double>> doubles(const gdcm::DataSet& dataSet, const gdcm::Tag& tag);
/// A binary unsigned 32-bit value (UL).
std::optional<uint32_t> unsignedLong(const gdcm::DataSet& dataSet, const gdcm::Tag& tag);
/// An integer however the element holds it: binary by its value
/// representation (SL, UL, SS, US; an element of unknown representation by
/// its length, 4 or 2 bytes), else its text in base 10. nullopt when absent,
/// empty or no number.
std::optional<int64_t> integer(const gdcm::DataSet& dataSet, const gdcm::Tag& tag);

/// The element as a sequence; null when absent or when GDCM cannot decode it as one.
gdcm::SmartPointer<gdcm::SequenceOfItems> sequence(const gdcm::DataSet& dataSet, const gdcm::Tag& tag);

/// Why the in-plane spacing of `path` (millimetres between columns, along x,
/// and between rows, along y) cannot be used, or empty: each must be a number
/// above 0.
std::string inPlaneSpacingRefusal(double columnSpacing, double rowSpacing, const std::string& path);

/// Why the Diffusion b-value `b` that `path` gives its volume or frame `what`
/// cannot be used, or empty: it must be a number from 0 up to the largest
/// 32-bit b-value an acquisition holds.
std::string bValueRefusal(double b, const std::string& path, const std::string& what);

} // namespace felnDicomValues
