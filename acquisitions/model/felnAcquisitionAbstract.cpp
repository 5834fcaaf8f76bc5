/*
 * Gives each acquisition its id from one shared counter and prints the attributes common to all
 * kinds.
 */
#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "utilities/Diagnostics.h"


uint16_t felnAcquisitionAbstract::m_id_counter = 0;

// The counter is read before it is incremented, so the first id is 0; after the wrap, ids repeat
// and no longer identify one acquisition.
felnAcquisitionAbstract::felnAcquisitionAbstract(const std::string& className)
    : m_id(m_id_counter++), m_className(className)
{
}

felnAcquisitionAbstract::~felnAcquisitionAbstract() = default;

// Not virtual: called through a base pointer, it prints only this common part.
void felnAcquisitionAbstract::printAttributes() const
{
    feln::console::outLine("************************* felnAcquisitionAbstract Attributes *************************");
    feln::console::outLine("Acquisition path: " + m_path);
    // Only the first three codes have a type line.
    switch (m_type) {
    case NO_ACQUISITION: feln::console::outLine("Type: NO_ACQUISITION"); break;
    case MRI_T1_T2_ACQUISITION: feln::console::outLine("Type: MRI_T1_T2_ACQUISITION"); break;
    case PET_ACQUISITION: feln::console::outLine("Type: PET_ACQUISITION"); break;
    default: break;
    }
    feln::console::outLine("Modality: " + m_modality);
    feln::console::outLine(std::string(86, '*'));
}
