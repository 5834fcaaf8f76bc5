#pragma once

#include <functional>
#include <string>
#include <utility>

class felnAcquisitionAbstract;
class felnNiftiReader;

/// Loads a NIfTI file holding one 3-D volume into a felnAcquisition with
/// 16-bit non-negative voxels, LPS direction cosines and L, P, S voxel order.
class NiftiFileLoader3DAcquisition
{
public:
    /// A new felnAcquisition owned by the caller, or null when the file is not
    /// a loadable 3-D NIfTI-1 volume (4-D and NIfTI-2 files return null
    /// without a message; every other refusal prints its reason).
    felnAcquisitionAbstract* loadImage(std::string path);

    /// Builds the acquisition from a reader whose load succeeded, with T the
    /// element type of the file's datatype. Null when the voxels cannot be read.
    template <typename T>
    felnAcquisitionAbstract* extract3DImage(felnNiftiReader& reader, std::string& path);

    /// Why the last loadImage gave null, as printed; empty when the file was
    /// not a 3-D NIfTI-1 volume (or the load succeeded).
    const std::string& getError() const { return m_error; }

    /// Asked between blocks of voxels while a file is read (from any thread);
    /// once it says yes the reading stops and the load fails.
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

private:
    std::string m_error;
    std::function<bool()> m_cancelled;
};
