#pragma once

#include <array>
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

/// The most pyramid levels, up to `requested` (at least 1), that images of
/// these sizes (voxels along each axis) can be registered on with elastix's
/// default pyramid schedule, which shrinks every axis by 2^(levels - 1) at the
/// coarsest level: every axis of two or more voxels must keep at least two
/// there. elastix stops at once on a coarser level ("ITK ERROR: Region
/// ImageRegion ... is outside of buffered region ..." from the mutual
/// information histogram): a 10-voxel axis allows 3 levels, not 4.
unsigned resolutionsFittingImages(unsigned requested, const std::vector<std::array<unsigned, 3>>& sizes);

/// Lowers the map's "NumberOfResolutions" to what images of these sizes
/// allow (resolutionsFittingImages), dropping the coarsest entries of a
/// per-level "GridSpacingSchedule" with it; a map with a pyramid schedule of
/// its own, or without "NumberOfResolutions", is left as it is. Returns the
/// number of levels the map asks for afterwards.
unsigned fitResolutionsToImages(ParameterMap& map, const std::vector<std::array<unsigned, 3>>& sizes);

/// Writes the map as parameterFileText does, framed by a blank line.
void printParameterMap(const ParameterMap& map, std::ostream& out);
} // namespace feln::epi
