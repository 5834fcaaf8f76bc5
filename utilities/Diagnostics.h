#pragma once

// How the program says what went wrong. A diagnostic line is the class and
// operation that speaks ("felnDicomReader::createDicomProcessor"), an arrow
// and the message, on standard output or standard error. A failure thrown to
// the caller carries the same two parts apart, so that whoever shows it to the
// user shows the message without the developer's location. No levels, no
// files, no configuration: plain C++17, no Qt.

#include <exception>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace feln
{

/// The arrows that follow the class and operation name.
namespace arrow
{
/// " -> "
inline constexpr std::string_view kShort = " -> ";
/// " -->> "
inline constexpr std::string_view kLong = " -->> ";
/// " --> " (the file messages of the diffusion NIfTI loader)
inline constexpr std::string_view kFile = " --> ";
} // namespace arrow

namespace console
{
/// "location" + arrow + "text", without a line end.
std::string line(std::string_view location, std::string_view arrow, std::string_view text);
} // namespace console

/// Where a failure happened and what the user is told of it, apart.
class Located
{
public:
    /// "Class::operation", or empty.
    const std::string& location() const noexcept { return m_location; }
    /// The words for the user, without the location.
    const std::string& text() const noexcept { return m_text; }

protected:
    Located(std::string location, std::string text) : m_location(std::move(location)), m_text(std::move(text)) {}
    ~Located() = default;

private:
    std::string m_location;
    std::string m_text;
};

/// What the user is told of an exception: a located failure's text, any
/// other exception's what().
std::string textOf(const std::exception& exception);

/// A refusal or failure of one of the standard kinds (std::runtime_error,
/// std::out_of_range, ...): where it happened ("Class::operation") and what
/// the user is told, apart. what() is the diagnostic line, location, arrow
/// and text together, as it is printed, so that a handler of std::exception
/// prints what it always printed.
template <typename Standard>
class FailureOf : public Standard, public Located
{
public:
    FailureOf(std::string location, std::string text, std::string_view arrow = arrow::kShort)
        : Standard(console::line(location, arrow, text)), Located(std::move(location), std::move(text))
    {
    }

    /// A failure of `location` caused by `cause`: its line is the location,
    /// the arrow and the cause's own what(); its text is the cause's text
    /// (see textOf), so the user still reads only the cause's words.
    static FailureOf wrapping(std::string location, const std::exception& cause,
                              std::string_view arrow = arrow::kShort)
    {
        std::string line = console::line(location, arrow, cause.what());
        return FailureOf(line, std::move(location), textOf(cause), 0);
    }

private:
    FailureOf(const std::string& line, std::string location, std::string text, int)
        : Standard(line), Located(std::move(location), std::move(text))
    {
    }
};

using Failure = FailureOf<std::runtime_error>;
using OutOfRangeFailure = FailureOf<std::out_of_range>;

namespace console
{
/// The parts one after another, each formatted as a standard stream formats
/// it by default (numbers as `std::cout << value` prints them: the classic
/// locale, whatever the program's global locale is).
template <typename... Parts>
std::string joined(const Parts&... parts)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    (text << ... << parts);
    return text.str();
}

/// One diagnostic line on standard output: location, arrow, text and a line
/// end, written in one piece and flushed.
void out(std::string_view location, std::string_view arrow, std::string_view text);
/// The same line on standard error.
void err(std::string_view location, std::string_view arrow, std::string_view text);
/// A failure's line (its what()) on standard output or standard error.
void out(const std::exception& failure);
void err(const std::exception& failure);
/// A line without a class prefix (progress, geometry, summaries).
void outLine(std::string_view text);
void errLine(std::string_view text);
} // namespace console

} // namespace feln
