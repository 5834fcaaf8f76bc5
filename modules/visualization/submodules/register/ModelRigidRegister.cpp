/*
 * Makes rigid registers, by computing them or reading them from file, and keeps them in one
 * growing list. A computed register passes from addNewRegister, which filters both volumes, to
 * addFilteredRegister, which runs the engine on them and checks how the run ended. A loaded one is
 * read and tested for rigidity instead. Both paths meet in append, which stores the record and
 * moves the shared id counter on, so a failure or cancel before that point leaves the list and the
 * counter as they were. Saving and the matrix getters look records up by id.
 */
#include "modules/visualization/submodules/register/ModelRigidRegister.h"

#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/registration/ProgressDialogRegistrationObserver.h"
#include "modules/visualization/submodules/registration/felnRegistration.h"
#include "modules/visualization/submodules/registration/felnVolumeFilter.h"
#include "shell/framework/ProgressDialog.h"

#include <glm/gtc/type_ptr.hpp>

#include <cstring>
#include <iostream>
#include <limits>
#include <utility>

void ModelRigidRegister::setProgressBar(ProgressDialog* dialog)
{
    progressDialog = dialog;
}

ModelRigidRegister::Result ModelRigidRegister::addNewRegister(felnAcquisition* reference, felnAcquisition* floating,
                                                              float referenceNoise, float floatingNoise,
                                                              unsigned int referenceTexture,
                                                              unsigned int floatingTexture, bool useLandmarks,
                                                              glm::vec3 referenceLandmark, glm::vec3 floatingLandmark)
{
    Result result;
    if (reference == nullptr || floating == nullptr)
    {
        result.message = "Two acquisitions are needed to compute a register.";
        return result;
    }
    std::cout << "ref_noise = " << referenceNoise << "; float_noise = " << floatingNoise << std::endl;

    ImgFormat referenceVolume = imgFormatOf(*reference);
    ImgFormat floatingVolume = imgFormatOf(*floating);
    {
        // The filter lives only inside this block, so it is gone before the engine starts its run,
        // and its error text has to be read here.
        felnVolumeFilter filter;
        referenceVolume.filteredBuffer =
            filter.filtering_volumes(reference, static_cast<int>(referenceTexture), referenceNoise);
        // The floating volume is filtered only once the reference has succeeded, so after a failed
        // reference lastError() still speaks of that first failure.
        if (referenceVolume.filteredBuffer != nullptr)
            floatingVolume.filteredBuffer =
                filter.filtering_volumes(floating, static_cast<int>(floatingTexture), floatingNoise);
        if (referenceVolume.filteredBuffer == nullptr || floatingVolume.filteredBuffer == nullptr)
        {
            result.message = "The volumes could not be prepared for registration: " + filter.lastError();
            return result;
        }
    }

    RegistrationInitialParameters parameters;
    parameters.useLandmarks = useLandmarks;
    if (useLandmarks)
        for (int i = 0; i < 3; ++i)
        {
            parameters.referenceLandmark[i] = referenceLandmark[i];
            parameters.floatingLandmark[i] = floatingLandmark[i];
        }
    return addFilteredRegister(reference, floating, std::move(referenceVolume), std::move(floatingVolume), parameters);
}

ModelRigidRegister::Result ModelRigidRegister::addFilteredRegister(felnAcquisition* reference,
                                                                   felnAcquisition* floating,
                                                                   ImgFormat referenceVolume,
                                                                   ImgFormat floatingVolume,
                                                                   RegistrationInitialParameters parameters)
{
    Result result;
    // Tested before the engine runs, so no computation is spent on a register that could not be
    // stored. With 16-bit ids the last one given out is 65534; the counter then rests at 65535 and
    // never wraps to 0, which would give two registers the same id.
    if (nextId == std::numeric_limits<unsigned short>::max())
    {
        result.message = "No more registers can be made in this session.";
        return result;
    }
    // Left unset until the engine fills them, so they may be read only after outcome.completed()
    // has held.
    double forward[4][4];
    double backward[4][4];
    RegistrationOutcome outcome;
    felnRegistration driver;
    ProgressDialogRegistrationObserver observer(progressDialog);
    // Captures this function's locals by reference, so the task must have ended before the
    // function returns.
    auto run = [&] {
        outcome = driver.registering(&referenceVolume, &floatingVolume, forward, backward,
                                     progressDialog != nullptr ? &observer : nullptr, parameters);
    };
    if (progressDialog != nullptr)
    {
        progressDialog->setLabelText("Calculating alignment...");
        progressDialog->setCurrentPercentage(0);
        progressDialog->setTask(run);
        progressDialog->start();
        progressDialog->finish();
        // Drops the stored lambda, whose references would dangle after the return.
        progressDialog->setTask({});
        // Looked at before the outcome, because a task that broke off may never have assigned it.
        if (progressDialog->hasTaskFailed())
        {
            // registering() throws nothing; a failure here is the task machinery's.
            result.message = "The registration failed: " + progressDialog->getTaskErrorText();
            return result;
        }
        // A cancel pressed after the run's last progress report still cancels.
        if (progressDialog->wasCancelled())
            outcome.status = RegistrationOutcome::Status::Cancelled;
    }
    else
    {
        run();
    }

    // Comes before the completed test, so a late cancel throws away matrices that were already
    // computed.
    if (outcome.status == RegistrationOutcome::Status::Cancelled)
    {
        result.cancelled = true;
        return result;
    }
    if (!outcome.completed())
    {
        result.message = outcome.message.empty() ? std::string("The registration failed.") : outcome.message;
        return result;
    }

    // Flattens row by row and narrows from double to float: row 1, column 3 goes to index 4 * 1 +
    // 3 = 7.
    RegisterMatrices matrices;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            matrices.matrix[4 * r + c] = static_cast<float>(forward[r][c]);
            matrices.inverse[4 * r + c] = static_cast<float>(backward[r][c]);
        }
    std::cout << "matrix " << std::endl;
    for (int r = 0; r < 4; ++r)
        std::cout << forward[r][0] << '\t' << forward[r][1] << '\t' << forward[r][2] << '\t' << forward[r][3] << '\t'
                  << std::endl;
    std::cout << "inverse " << std::endl;
    for (int r = 0; r < 4; ++r)
        std::cout << backward[r][0] << '\t' << backward[r][1] << '\t' << backward[r][2] << '\t' << backward[r][3]
                  << '\t' << std::endl;

    // Replaces the whole result, so the report message and the doubt can only be set after this
    // call.
    result = append(reference, floating, matrices);
    if (!outcome.reportWritten)
        result.message = outcome.message;
    const AlignmentCheck& check = outcome.alignment;
    if (check.measured)
        std::cout << "alignment: foreground overlap " << check.overlapAtStart << " -> " << check.overlap
                  << ", normalised mutual information " << check.similarityAtStart << " -> " << check.similarity
                  << ", " << check.similarityTurned << " turned " << check.turnDegrees << " degrees about "
                  << check.turnAxis << std::endl;
    // A doubt does not undo the register: it stays stored with `added` true, and the caller gets
    // the text to pass on.
    result.doubt = check.doubt();
    if (!result.doubt.empty())
        std::cout << "The register may not be the transform: " << result.doubt << std::endl;
    return result;
}

ModelRigidRegister::Result ModelRigidRegister::loadRegister(felnAcquisition* reference, felnAcquisition* floating,
                                                            const std::string& path)
{
    Result result;
    RegisterMatrices matrices;
    // On failure the reader has put the reason in result.message, and `added` is still false.
    if (!RegisterFile::read(path, matrices, result.message))
        return result;
    // The matrix works on voxel coordinates, so rigidity can be judged only with the spacings of
    // both volumes. With spacings of 1 mm and 2 mm on two axes, a quarter turn between them scales
    // one by 0.5 and the other by 2, though it is rigid in millimetres. An empty refusal means the
    // matrix is accepted.
    if (reference != nullptr && floating != nullptr)
    {
        double referenceSpacing[3], floatingSpacing[3];
        for (uint16_t a = 0; a < 3; ++a)
        {
            referenceSpacing[a] = reference->getPixelSpacing(a);
            floatingSpacing[a] = floating->getPixelSpacing(a);
        }
        if (const std::string refusal = RegisterFile::rigidityRefusal(matrices, referenceSpacing, floatingSpacing);
            !refusal.empty())
        {
            result.message = "The file " + path + " is not a valid register file for these volumes: " + refusal + ".";
            return result;
        }
    }
    if (nextId == std::numeric_limits<unsigned short>::max())
    {
        result.message = "No more registers can be made in this session.";
        return result;
    }
    return append(reference, floating, matrices);
}

// The one place where a record is added. It does not test the id limit itself, so callers must do
// so first. As nothing is removed, ids run 0, 1, 2 and match the positions in the list.
ModelRigidRegister::Result ModelRigidRegister::append(felnAcquisition* reference, felnAcquisition* floating,
                                                      const RegisterMatrices& matrices)
{
    register_data record;
    record.id = nextId;
    record.reference = reference;
    record.floating = floating;
    std::memcpy(record.matrix, matrices.matrix, sizeof record.matrix);
    std::memcpy(record.inverse, matrices.inverse, sizeof record.inverse);
    registers.push_back(record);
    ++nextId;
    Result result;
    result.added = true;
    result.id = record.id;
    return result;
}

bool ModelRigidRegister::saveRegister(unsigned short id, const std::string& path, std::string& error) const
{
    const register_data* record = findRegister(id);
    if (record == nullptr)
    {
        error = "There is no register to save.";
        return false;
    }
    RegisterMatrices matrices;
    std::memcpy(matrices.matrix, record->matrix, sizeof matrices.matrix);
    std::memcpy(matrices.inverse, record->inverse, sizeof matrices.inverse);
    return RegisterFile::write(path, matrices, error);
}

// The pointer leads into the vector, so a later append may reallocate the storage and leave it
// dangling; use it before adding another register.
const ModelRigidRegister::register_data* ModelRigidRegister::findRegister(unsigned short id) const
{
    for (const register_data& record : registers)
        if (record.id == id)
            return &record;
    return nullptr;
}

glm::mat4 ModelRigidRegister::getRegistrationMatrix(unsigned short id) const
{
    const register_data* record = findRegister(id);
    // make_mat4 reads its 16 values column by column, so the result is the transpose of the
    // register: matrix[3], the end of row 0, is found at m[0][3]. Code that multiplies column
    // vectors has to transpose it first.
    return record != nullptr ? glm::make_mat4(record->matrix) : glm::mat4(1.0f);
}

glm::mat4 ModelRigidRegister::getRegistrationMatrixInv(unsigned short id) const
{
    const register_data* record = findRegister(id);
    // Transposed in the same way as the forward matrix.
    return record != nullptr ? glm::make_mat4(record->inverse) : glm::mat4(1.0f);
}
