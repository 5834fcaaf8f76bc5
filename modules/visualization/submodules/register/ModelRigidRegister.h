#pragma once

#include "modules/visualization/submodules/register/RegisterFile.h"
#include "modules/visualization/submodules/registration/ImgFormat.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <string>
#include <vector>

class felnAcquisition;
class ProgressDialog;

/// The rigid registers of one acquisition module, each under a 16-bit id.
/// A register relates a reference and a floating acquisition by a 4 x 4
/// matrix (floating voxel coordinates to reference voxel coordinates, row by
/// row) and its inverse. Registers are computed by the engine after noise
/// filtering of both volumes, or read from register files; they are never
/// changed or removed, and computed and loaded registers share one id counter.
///
/// GUI thread only. The acquisitions are not owned and must outlive the model.
class ModelRigidRegister
{
public:
    struct register_data
    {
        unsigned short id = 0;
        felnAcquisition* reference = nullptr;
        felnAcquisition* floating = nullptr;
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float inverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    };

    /// What adding a register ended with. `added` false: no register and no
    /// id were used up; `message` tells the user why, and is empty after a
    /// cancel. `added` true with a message: the register was stored but its
    /// registration report could not be written. `doubt`, for a computed
    /// register: why the two volumes agree too little under it for the
    /// transform to have been found (empty when they agree).
    struct Result
    {
        bool added = false;
        bool cancelled = false;
        unsigned short id = 0;
        std::string message;
        std::string doubt;
    };

    ModelRigidRegister() = default;

    /// The dialog shown while a register is computed (not owned). Without
    /// one the engine runs on the calling thread with no progress shown.
    void setProgressBar(ProgressDialog* dialog);

    /// Noise-filters both volumes on the GPU (a context must be current) and
    /// registers them with the engine behind the progress dialog, the engine
    /// running on the dialog's worker thread. The landmarks (millimetres:
    /// voxel coordinate times spacing) are used only with `useLandmarks`.
    Result addNewRegister(felnAcquisition* reference, felnAcquisition* floating, float referenceNoise,
                          float floatingNoise, unsigned int referenceTexture, unsigned int floatingTexture,
                          bool useLandmarks, glm::vec3 referenceLandmark, glm::vec3 floatingLandmark);

    /// The engine part of addNewRegister on volumes whose filteredBuffer is
    /// already made (let go of here in every case).
    Result addFilteredRegister(felnAcquisition* reference, felnAcquisition* floating, ImgFormat referenceVolume,
                               ImgFormat floatingVolume, RegistrationInitialParameters parameters);

    /// Reads a register file; a file that cannot be read or is not a valid
    /// register adds nothing and says why.
    Result loadRegister(felnAcquisition* reference, felnAcquisition* floating, const std::string& path);

    /// Writes the register `id` to `path`. False with `error` set when no
    /// register has that id (no file is touched) or the file cannot be written.
    bool saveRegister(unsigned short id, const std::string& path, std::string& error) const;

    /// The matrix (inverse) of the register `id`, its 16 values handed over
    /// unchanged (column k of the mat4 holds row k of the register); the
    /// identity when no register has that id.
    glm::mat4 getRegistrationMatrix(unsigned short id) const;
    glm::mat4 getRegistrationMatrixInv(unsigned short id) const;

    /// The register `id`, or null.
    const register_data* findRegister(unsigned short id) const;
    const std::vector<register_data>& getRegisters() const { return registers; }

private:
    Result append(felnAcquisition* reference, felnAcquisition* floating, const RegisterMatrices& matrices);

    std::vector<register_data> registers;
    ProgressDialog* progressDialog = nullptr;
    unsigned short nextId = 0;
};
