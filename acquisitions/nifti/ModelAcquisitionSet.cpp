#include "acquisitions/nifti/ModelAcquisitionSet.h"

#include "acquisitions/dicom/felnAcquisitionFactory.h"
#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "acquisitions/nifti/NiftiFileLoader3DAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "acquisitions/nifti/felnNiftiReader.h"

#include <exception>
#include <iostream>
#include <utility>

ModelAcquisitionSet::ModelAcquisitionSet()
{
    setModel(this);
}

// Acquisitions are shown by modules that hold raw pointers until the program
// ends; the set releases only its list.
ModelAcquisitionSet::~ModelAcquisitionSet() = default;

ModelAcquisitionSetEvent ModelAcquisitionSet::loadNiftiFile(std::string path)
{
    // The image of a header/image pair opens the pair, as its header does.
    path = felnNiftiReader::headerPathOf(path);
    felnAcquisitionAbstract* acquisition = nullptr;
    try {
        acquisition = NiftiFileLoader3DAcquisition().loadImage(path);
        if (!acquisition)
            acquisition = NiftiFileLoaderDiffusionAcquisition().loadImage(path);
    } catch (const std::exception& exception) {
        // The loaders report their own refusals; this is only a last guard
        // so that nothing escapes the loading task.
        std::cout << "ModelAcquisitionSet::loadNiftiFile -->> " << exception.what() << std::endl;
        return ACQUISITION_LOAD_FAILED;
    }
    if (!acquisition)
        return ACQUISITION_LOAD_FAILED;
    m_acquisitions.push_back(acquisition);
    return NEW_ACQUISITION;
}

ModelAcquisitionSetEvent ModelAcquisitionSet::loadDicom(std::string path)
{
    felnAcquisitionParameters parameters;
    parameters.path = std::move(path);
    felnAcquisitionAbstract* acquisition = nullptr;
    try {
        acquisition = felnAcquisitionFactory::createAcquisition(parameters);
    } catch (const std::exception& exception) {
        std::cout << "std::exception exc" << std::endl << exception.what() << std::endl;
        return ACQUISITION_LOAD_FAILED;
    } catch (...) {
        std::cout << "unknown exc" << std::endl;
        return ACQUISITION_LOAD_FAILED;
    }
    if (!acquisition)
        return ACQUISITION_LOAD_FAILED;
    m_acquisitions.push_back(acquisition);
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
    return NEW_ACQUISITION;
}

felnAcquisitionAbstract* ModelAcquisitionSet::getNewAcquisition() const
{
    return m_acquisitions.empty() ? nullptr : m_acquisitions.back();
}
