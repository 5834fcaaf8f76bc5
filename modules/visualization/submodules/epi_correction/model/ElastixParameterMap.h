#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace feln::epi
{
/// The settings of one elastix registration stage: each key with its list of
/// values, as strings, in key order (the parameter-map form of elastix's
/// library interface).
using ParameterValues = std::vector<std::string>;
using ParameterMap = std::map<std::string, ParameterValues>;

/// The starting map of elastix's library interface for a transform kind,
/// "rigid" or "bspline", with `resolutions` pyramid levels and, for "bspline",
/// the final grid spacing in millimetres. The command-line program applies
/// no defaults at all, so every key the library would supply is listed.
/// Throws std::invalid_argument for another kind.
ParameterMap getDefaultParameterMap(const std::string& kind, unsigned resolutions, double finalGridSpacing);

/// The map as an elastix parameter file: one "(Key value ...)" line per key,
/// in key order; numbers stand bare, every other value in double quotes.
std::string parameterFileText(const ParameterMap& map);

/// Writes the map as parameterFileText does, framed by a blank line.
void printParameterMap(const ParameterMap& map, std::ostream& out);
} // namespace feln::epi
