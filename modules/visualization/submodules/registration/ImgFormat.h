#pragma once

#include <memory>

/// One volume handed to the registration driver and the noise filter.
/// dirCos[i][j] is the acquisition's getDirCos(i, j): row i is the direction
/// of image axis i.
struct ImgFormat
{
    unsigned short dims[3] = {0, 0, 0};
    /// Voxel size along x, y, z, millimetres.
    double spacing[3] = {1.0, 1.0, 1.0};
    double origin[3] = {0.0, 0.0, 0.0};
    double dirCos[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    unsigned short samplesPerPixel = 1;
    /// Bits per voxel of the buffers (16 for every acquisition of the system).
    unsigned short bitsAllocated = 16;
    unsigned short bitsStored = 16;
    unsigned short highBit = 15;
    float rescaleSlope = 1.0f;
    float rescaleIntercept = 0.0f;
    /// Bytes of the voxel buffer.
    int bufferLength = 0;
    /// The acquisition's voxels, not owned.
    unsigned short* imageBuffer = nullptr;
    /// The noise-filtered copy (x fastest); the driver lets go of it.
    std::unique_ptr<unsigned short[]> filteredBuffer;
    int umin = 0;
    int umax = 0;
};

/// The picked points that may replace the centroids in the initial translation.
struct RegistrationInitialParameters
{
    /// Reference point, millimetres (voxel coordinate times spacing along each axis).
    float referenceLandmark[3] = {0.0f, 0.0f, 0.0f};
    /// Floating point, same units.
    float floatingLandmark[3] = {0.0f, 0.0f, 0.0f};
    bool useLandmarks = false;
};
