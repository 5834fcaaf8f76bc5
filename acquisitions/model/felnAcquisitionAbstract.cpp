#include "acquisitions/model/felnAcquisitionAbstract.h"

#include <iostream>

uint16_t felnAcquisitionAbstract::m_id_counter = 0;

felnAcquisitionAbstract::felnAcquisitionAbstract(const std::string& className)
    : m_id(m_id_counter++), m_className(className)
{
}

felnAcquisitionAbstract::~felnAcquisitionAbstract() = default;

void felnAcquisitionAbstract::printAttributes() const
{
    std::cout << "************************* felnAcquisitionAbstract Attributes *************************\n";
    std::cout << "Acquisition path: " << m_path << '\n';
    // Only the first three codes have a type line.
    switch (m_type) {
    case NO_ACQUISITION: std::cout << "Type: NO_ACQUISITION\n"; break;
    case MRI_T1_T2_ACQUISITION: std::cout << "Type: MRI_T1_T2_ACQUISITION\n"; break;
    case PET_ACQUISITION: std::cout << "Type: PET_ACQUISITION\n"; break;
    default: break;
    }
    std::cout << "Modality: " << m_modality << '\n';
    std::cout << std::string(86, '*') << std::endl;
}
