#include "utilities/Diagnostics.h"

#include <iostream>
#include <utility>

namespace feln
{

std::string textOf(const std::exception& exception)
{
    if (const auto* located = dynamic_cast<const Located*>(&exception))
        return located->text();
    return exception.what();
}

namespace console
{
namespace
{
/// The line and its end in one write, so that lines of two threads do not
/// interleave within a line; then flushed, as std::endl does.
void write(std::ostream& stream, std::string text)
{
    text += '\n';
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream.flush();
}
} // namespace

std::string line(std::string_view location, std::string_view arrow, std::string_view text)
{
    std::string result;
    result.reserve(location.size() + arrow.size() + text.size());
    result.append(location).append(arrow).append(text);
    return result;
}

void out(std::string_view location, std::string_view arrow, std::string_view text)
{
    write(std::cout, line(location, arrow, text));
}

void err(std::string_view location, std::string_view arrow, std::string_view text)
{
    write(std::cerr, line(location, arrow, text));
}

void out(const std::exception& failure)
{
    write(std::cout, failure.what());
}

void err(const std::exception& failure)
{
    write(std::cerr, failure.what());
}

void outLine(std::string_view text)
{
    write(std::cout, std::string(text));
}

void errLine(std::string_view text)
{
    write(std::cerr, std::string(text));
}

} // namespace console
} // namespace feln
