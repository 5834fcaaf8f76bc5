#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Acquisition type codes stored in felnAcquisitionAbstract::m_type.
enum felnAcquisitionType : int32_t
{
    NO_ACQUISITION = 0,
    MRI_T1_T2_ACQUISITION = 1,
    PET_ACQUISITION = 2,
    CT_ACQUISITION = 3,
    MRI_DIFFUSION_ACQUISITION = 4
};

/// Base of every image loaded into memory: its kind, where it came from, the
/// descriptive patient and study texts, the concrete class name and an id.
///
/// Type, path, modality and id are plain public data: loaders write them,
/// everybody else reads them.
class felnAcquisitionAbstract
{
public:
    explicit felnAcquisitionAbstract(const std::string& className);
    virtual ~felnAcquisitionAbstract();

    felnAcquisitionAbstract(const felnAcquisitionAbstract&) = delete;
    felnAcquisitionAbstract& operator=(const felnAcquisitionAbstract&) = delete;

    std::string getInstitutionName() const { return m_institutionName; }
    void setInstitutionName(const std::string& value) { m_institutionName = value; }
    std::string getManufacturesModel() const { return m_manufacturesModel; }
    void setManufacturesModel(const std::string& value) { m_manufacturesModel = value; }
    std::string getSeriesDescription() const { return m_seriesDescription; }
    void setSeriesDescription(const std::string& value) { m_seriesDescription = value; }
    std::string getPatientID() const { return m_patientID; }
    void setPatientID(const std::string& value) { m_patientID = value; }
    std::string getPatientBirthDate() const { return m_patientBirthDate; }
    void setPatientBirthDate(const std::string& value) { m_patientBirthDate = value; }
    std::string getStudyDescription() const { return m_studyDescription; }
    void setStudyDescription(const std::string& value) { m_studyDescription = value; }

    /// "felnAcquisition" or "felnDiffAcquisition".
    std::string getAcquisitionClassName() const { return m_className; }

    /// Writes the common attributes to standard output.
    void printAttributes() const;

    /// What the user must know about how the acquisition was read (one or two
    /// sentences each, such as the slice spacing chosen for an unevenly spaced
    /// series); shown once when the load ends. Empty for most loads.
    const std::vector<std::string>& getLoadNotices() const { return m_loadNotices; }
    void addLoadNotice(const std::string& notice) { m_loadNotices.push_back(notice); }

    /// One of felnAcquisitionType; NO_ACQUISITION until a loader sets it.
    int32_t m_type = NO_ACQUISITION;
    /// File or folder the acquisition was read from.
    std::string m_path;
    std::string m_modality;
    /// Taken from m_id_counter at construction.
    uint16_t m_id = 0;

    /// Program-wide counter; every construction takes its value and increments
    /// it (wrapping from 65535 to 0). Acquisitions are created one at a time.
    static uint16_t m_id_counter;

private:
    std::string m_institutionName;
    std::string m_manufacturesModel;
    std::string m_seriesDescription;
    std::string m_patientID;
    std::string m_patientBirthDate;
    std::string m_studyDescription;
    std::string m_className;
    std::vector<std::string> m_loadNotices;
};
