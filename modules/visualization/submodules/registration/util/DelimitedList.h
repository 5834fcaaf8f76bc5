#pragma once

#include <istream>
#include <sstream>
#include <string>
#include <vector>

/// Reads a configuration list of the registration engine ("2 1", "10, 2",
/// "2\t1") into `values`: one value at a time with the stream's formatted
/// extraction, stopping at the first value that cannot be read; after each
/// value every following blank, tab and comma is skipped. Values are appended
/// to whatever `values` already holds. A name (std::string) is read up to the
/// next white space, so "Rigid,Translation" is one name.
template <typename T>
void delimstr_to_vecT(const std::string& text, std::vector<T>& values)
{
    std::istringstream stream(text);
    while (true)
    {
        T value{};
        if (!(stream >> value))
            break;
        values.push_back(value);
        while (true)
        {
            const int next = stream.peek();
            if (next == ' ' || next == '\t' || next == ',')
                stream.get();
            else
                break;
        }
    }
}
