#include "acquisitions/nifti/ModelAcquisitionSet.h"

#include "acquisitions/dicom/felnAcquisitionFactory.h"
#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "acquisitions/nifti/NiftiFileLoader3DAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "acquisitions/nifti/felnNiftiReader.h"
#include "utilities/Diagnostics.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <utility>

ModelAcquisitionSet::ModelAcquisitionSet()
{
    setModel(this);
}

// Acquisitions are shown by modules that hold raw pointers until the program
// ends; the set releases only its list.
ModelAcquisitionSet::~ModelAcquisitionSet() = default;

namespace {

constexpr const char* kLoadNifti = "ModelAcquisitionSet::loadNiftiFile";

ModelAcquisitionSet::Read failedRead(std::string reason)
{
    ModelAcquisitionSet::Read read;
    read.failureReason = std::move(reason);
    return read;
}

ModelAcquisitionSet::Read loaded(felnAcquisitionAbstract* acquisition)
{
    ModelAcquisitionSet::Read read;
    read.acquisition.reset(acquisition);
    return read;
}

// A read that stopped on the user's word ends as cancelled, whatever the
// readers made of the files they had stopped reading.
ModelAcquisitionSet::Read unlessCancelled(ModelAcquisitionSet::Read read, const ModelAcquisitionSet::CancelCheck& cancelled)
{
    if (cancelled && cancelled()) {
        read.acquisition.reset();
        read.failureReason.clear();
        read.cancelled = true;
    }
    return read;
}

ModelAcquisitionSet::Read readNifti(std::string path, const ModelAcquisitionSet::CancelCheck& cancelled)
{
    // The image of a header/image pair opens the pair, as its header does.
    path = felnNiftiReader::headerPathOf(path);
    NiftiFileLoader3DAcquisition structural;
    NiftiFileLoaderDiffusionAcquisition diffusion;
    structural.setCancelCheck(cancelled);
    diffusion.setCancelCheck(cancelled);
    try {
        if (felnAcquisitionAbstract* acquisition = structural.loadImage(path))
            return loaded(acquisition);
        if (felnAcquisitionAbstract* acquisition = diffusion.loadImage(path))
            return loaded(acquisition);
    } catch (const std::bad_alloc&) {
        feln::console::out(kLoadNifti, feln::arrow::kLong, "Not enough memory for " + path + "!");
        return failedRead("Not enough memory to read the file.");
    } catch (const std::exception& exception) {
        // The loaders report their own refusals; this is only a last guard
        // so that nothing escapes the loading task.
        feln::console::out(kLoadNifti, feln::arrow::kLong, exception.what());
        return failedRead(feln::textOf(exception));
    }
    // Each loader stays silent on a file of the other's kind: the one that
    // spoke says why.
    if (!structural.getError().empty())
        return failedRead(structural.getError());
    felnNiftiReader reader;
    const bool readable = reader.load(path);
    if (!diffusion.getError().empty()) {
        // A single volume stored as 4-D (as "mrconvert -coord 3 0" writes it)
        // is taken for a diffusion series, whose gradient files it lacks.
        if (diffusion.missedGradientFile() && readable && reader.nifti1Dim0() == 4 && reader.header().dim[4] == 1)
            return failedRead("The image is 4-D with one volume (dim[4] = 1) and has no gradient files (" +
                              diffusion.getError() +
                              "). A 4-D image is read as a diffusion series with its .bval and .bvec files; a "
                              "single volume opens when it is stored as 3-D (dim[0] = 3).");
        return failedRead(diffusion.getError());
    }
    if (readable && reader.isNifti2())
        return failedRead("NIfTI-2 files cannot be read by this version.");
    return failedRead("The image has " + std::to_string(reader.nifti1Dim0()) +
                      " dimensions: only 3-D volumes and 4-D diffusion series can be read.");
}

ModelAcquisitionSet::Read readDicomPath(std::string path, const ModelAcquisitionSet::CancelCheck& cancelled)
{
    felnAcquisitionParameters parameters;
    parameters.path = std::move(path);
    parameters.cancelled = cancelled;
    felnAcquisitionAbstract* acquisition = nullptr;
    try {
        acquisition = felnAcquisitionFactory::createAcquisition(parameters);
    } catch (const std::bad_alloc&) {
        feln::console::outLine("std::exception exc");
        feln::console::outLine("std::bad_alloc");
        return failedRead("Not enough memory to read the DICOM data.");
    } catch (const std::exception& exception) {
        feln::console::outLine("std::exception exc");
        feln::console::out(exception);
        return failedRead(feln::textOf(exception));
    } catch (...) {
        feln::console::outLine("unknown exc");
        return failedRead("An unknown error stopped the DICOM import.");
    }
    if (!acquisition)
        return failedRead("No image was read.");
    // The file or folder chosen, unless the import recorded a path of its own.
    if (acquisition->m_path.empty())
        acquisition->m_path = parameters.path;
    return loaded(acquisition);
}

} // namespace

ModelAcquisitionSet::Read ModelAcquisitionSet::readNiftiFile(std::string path, const CancelCheck& cancelled)
{
    return unlessCancelled(readNifti(std::move(path), cancelled), cancelled);
}

ModelAcquisitionSet::Read ModelAcquisitionSet::readDicom(std::string path, const CancelCheck& cancelled)
{
    return unlessCancelled(readDicomPath(std::move(path), cancelled), cancelled);
}

ModelAcquisitionSetEvent ModelAcquisitionSet::adopt(Read read)
{
    m_loadFailureReason.clear();
    if (read.cancelled)
        return NO_ACQUISITION_SET_EVENT;
    if (!read.acquisition) {
        m_loadFailureReason = std::move(read.failureReason);
        return ACQUISITION_LOAD_FAILED;
    }
    return addAcquisition(read.acquisition.release());
}

ModelAcquisitionSetEvent ModelAcquisitionSet::loadNiftiFile(std::string path)
{
    return adopt(readNiftiFile(std::move(path)));
}

ModelAcquisitionSetEvent ModelAcquisitionSet::loadDicom(std::string path)
{
    return adopt(readDicom(std::move(path)));
}

ModelAcquisitionSetEvent ModelAcquisitionSet::loadDicomFolder(std::string path)
{
    return loadDicom(std::move(path));
}

ModelAcquisitionSetEvent ModelAcquisitionSet::loadDicomFile(std::string path)
{
    return loadDicomFolder(std::move(path));
}

ModelAcquisitionSetEvent ModelAcquisitionSet::addAcquisition(felnAcquisitionAbstract* acquisition)
{
    if (!acquisition)
        return NO_ACQUISITION_SET_EVENT;
    m_acquisitions.push_back(acquisition);
    m_newAcquisition = acquisition;
    return NEW_ACQUISITION;
}

bool ModelAcquisitionSet::discardAcquisition(felnAcquisitionAbstract* acquisition)
{
    const auto found = std::find(m_acquisitions.begin(), m_acquisitions.end(), acquisition);
    if (acquisition == nullptr || found == m_acquisitions.end())
        return false;
    m_acquisitions.erase(found);
    // Observers still to be told of the new acquisition find none.
    if (m_newAcquisition == acquisition)
        m_newAcquisition = nullptr;
    delete acquisition;
    return true;
}

felnAcquisitionAbstract* ModelAcquisitionSet::getNewAcquisition() const
{
    return m_newAcquisition;
}
