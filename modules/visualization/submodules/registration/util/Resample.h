#pragma once

#include "modules/visualization/submodules/registration/util/RegistrationImage.h"

/// Resampling that keeps the first and the last voxel centre of every axis in
/// place: new voxel k of an axis of n voxels resized to m sits at old position
/// k (n - 1) / (m - 1), and the spacing grows by (n - 1) / (m - 1), so the
/// image keeps its physical extent and voxel k really lies at k times the new
/// spacing. (The image library shrinks by moving averages over k n / m ..
/// (k + 1) n / m instead, which puts the samples up to half a new voxel away
/// from where such a spacing says they are.) A size of 1 samples position 0
/// and keeps the spacing.
namespace resample
{
/// Trilinear interpolation, values rounded to the nearest integer.
RegistrationImage linear(const RegistrationImage& source, int width, int height, int depth);
/// Nearest neighbour in x and y; every slice kept.
RegistrationImage nearestInPlane(const RegistrationImage& source, int width, int height);
} // namespace resample
