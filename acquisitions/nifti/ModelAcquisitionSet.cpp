#include "acquisitions/nifti/ModelAcquisitionSet.h"

#include "acquisitions/dicom/felnAcquisitionFactory.h"
#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "acquisitions/nifti/NiftiFileLoader3DAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "acquisitions/nifti/felnNiftiReader.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <iostream>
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

std::string ModelAcquisitionSet::withoutDiagnosticPrefix(const std::string& diagnostic)
{
    // "felnDicomReader::createDicomProcessor -> Can't handle this modality: XA"
    std::size_t i = 0;
    while (i < diagnostic.size() && (std::isalnum(static_cast<unsigned char>(diagnostic[i])) ||
                                     diagnostic[i] == '_' || diagnostic[i] == ':'))
        ++i;
    if (i == 0)
        return diagnostic;
    for (const char* arrow : {" -->> ", " --> ", " -> "}) {
        const std::size_t length = std::char_traits<char>::length(arrow);
        if (diagnostic.compare(i, length, arrow) == 0)
            return diagnostic.substr(i + length);
    }
    return diagnostic;
}

ModelAcquisitionSetEvent ModelAcquisitionSet::failed(std::string reason)
{
    m_loadFailureReason = std::move(reason);
    return ACQUISITION_LOAD_FAILED;
}

ModelAcquisitionSetEvent ModelAcquisitionSet::loadNiftiFile(std::string path)
{
    m_loadFailureReason.clear();
    // The image of a header/image pair opens the pair, as its header does.
    path = felnNiftiReader::headerPathOf(path);
    felnAcquisitionAbstract* acquisition = nullptr;
    NiftiFileLoader3DAcquisition structural;
    NiftiFileLoaderDiffusionAcquisition diffusion;
    try {
        acquisition = structural.loadImage(path);
        if (!acquisition)
            acquisition = diffusion.loadImage(path);
    } catch (const std::bad_alloc&) {
        std::cout << "ModelAcquisitionSet::loadNiftiFile -->> Not enough memory for " << path << "!" << std::endl;
        return failed("Not enough memory to read the file.");
    } catch (const std::exception& exception) {
        // The loaders report their own refusals; this is only a last guard
        // so that nothing escapes the loading task.
        std::cout << "ModelAcquisitionSet::loadNiftiFile -->> " << exception.what() << std::endl;
        return failed(exception.what());
    }
    if (acquisition) {
        m_acquisitions.push_back(acquisition);
        m_newAcquisition = acquisition;
        return NEW_ACQUISITION;
    }
    // Each loader stays silent on a file of the other's kind: the one that
    // spoke says why.
    if (!structural.getError().empty())
        return failed(structural.getError());
    if (!diffusion.getError().empty())
        return failed(diffusion.getError());
    felnNiftiReader reader;
    if (reader.load(path) && reader.isNifti2())
        return failed("NIfTI-2 files cannot be read by this version.");
    return failed("The image has " + std::to_string(reader.nifti1Dim0()) +
                  " dimensions: only 3-D volumes and 4-D diffusion series can be read.");
}

ModelAcquisitionSetEvent ModelAcquisitionSet::loadDicom(std::string path)
{
    m_loadFailureReason.clear();
    felnAcquisitionParameters parameters;
    parameters.path = std::move(path);
    felnAcquisitionAbstract* acquisition = nullptr;
    try {
        acquisition = felnAcquisitionFactory::createAcquisition(parameters);
    } catch (const std::bad_alloc&) {
        std::cout << "std::exception exc" << std::endl << "std::bad_alloc" << std::endl;
        return failed("Not enough memory to read the DICOM data.");
    } catch (const std::exception& exception) {
        std::cout << "std::exception exc" << std::endl << exception.what() << std::endl;
        return failed(withoutDiagnosticPrefix(exception.what()));
    } catch (...) {
        std::cout << "unknown exc" << std::endl;
        return failed("An unknown error stopped the DICOM import.");
    }
    if (!acquisition)
        return failed("No image was read.");
    // The file or folder chosen, unless the import recorded a path of its own.
    if (acquisition->m_path.empty())
        acquisition->m_path = parameters.path;
    m_acquisitions.push_back(acquisition);
    m_newAcquisition = acquisition;
    return NEW_ACQUISITION;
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
