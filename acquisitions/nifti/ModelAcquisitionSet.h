#pragma once

#include "shell/core/ModelSubject.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class felnAcquisitionAbstract;

/// Events of the acquisition set. 0 is returned by addAcquisition for a null
/// pointer; nobody observes it.
enum ModelAcquisitionSetEvent : int
{
    NO_ACQUISITION_SET_EVENT = 0,
    /// A load failed; nothing was added.
    ACQUISITION_LOAD_FAILED = 1,
    /// An acquisition was appended; it is getNewAcquisition().
    NEW_ACQUISITION = 2
};

/// The observable list of every acquisition loaded during the run, in load
/// order. The set releases an acquisition only when it is discarded before
/// anything showed it; the others live until the program ends. Load
/// operations return the event to notify and notify nobody.
///
/// The set changes on one thread, the GUI thread. A load that runs on a
/// worker thread reads with readNiftiFile or readDicom, which touch no set,
/// and the GUI thread hands what they read to adopt() once the worker is
/// done; loadNiftiFile and the DICOM loads do both on the calling thread.
class ModelAcquisitionSet : public ModelSubject<ModelAcquisitionSet, ModelAcquisitionSetEvent>
{
public:
    /// True once the user has given up on the read; may be asked from any thread.
    using CancelCheck = std::function<bool()>;

    /// What one read gave, before any set holds it.
    struct Read
    {
        /// Null when the read failed or was cancelled.
        std::unique_ptr<felnAcquisitionAbstract> acquisition;
        /// Why it failed, in words for the user; empty otherwise.
        std::string failureReason;
        /// The read stopped because the cancel check said so.
        bool cancelled = false;
    };

    ModelAcquisitionSet();
    ~ModelAcquisitionSet() override;

    /// The reads of the load operations below, safe on any thread: they
    /// touch no set. `cancelled` is asked between the blocks of voxels (and
    /// the files of a DICOM folder); once it says yes the read stops.
    static Read readNiftiFile(std::string path, const CancelCheck& cancelled = CancelCheck());
    static Read readDicom(std::string path, const CancelCheck& cancelled = CancelCheck());
    /// Takes over what a read gave: NEW_ACQUISITION with the acquisition
    /// appended, ACQUISITION_LOAD_FAILED with getLoadFailureReason() set, or
    /// NO_ACQUISITION_SET_EVENT for a cancelled read (nothing to tell).
    ModelAcquisitionSetEvent adopt(Read read);

    /// Tries the structural NIfTI loader, then the diffusion loader. The
    /// image of a header/image pair (".img") is opened through its header.
    ModelAcquisitionSetEvent loadNiftiFile(std::string path);
    /// A DICOM file or folder through the DICOM import; its failures are
    /// reported on standard output and give ACQUISITION_LOAD_FAILED.
    ModelAcquisitionSetEvent loadDicom(std::string path);
    ModelAcquisitionSetEvent loadDicomFolder(std::string path);
    ModelAcquisitionSetEvent loadDicomFile(std::string path);
    /// Appends an acquisition built elsewhere (taking it over for the run);
    /// NO_ACQUISITION_SET_EVENT for a null pointer.
    ModelAcquisitionSetEvent addAcquisition(felnAcquisitionAbstract* acquisition);

    /// Why the last load gave ACQUISITION_LOAD_FAILED, in words for the user
    /// (the loader's message, or the text of the DICOM import's failure
    /// without its location); empty after a successful load.
    const std::string& getLoadFailureReason() const { return m_loadFailureReason; }

    /// Takes back an acquisition that nothing could show (no memory for its
    /// tab) and releases it with its voxels; nobody may hold it any more.
    /// False when the set does not hold it.
    bool discardAcquisition(felnAcquisitionAbstract* acquisition);

    /// The last acquisition appended; null while the set is empty, and after
    /// that acquisition was discarded.
    felnAcquisitionAbstract* getNewAcquisition() const;
    const std::vector<felnAcquisitionAbstract*>& getAcquisitions() const { return m_acquisitions; }

private:
    std::vector<felnAcquisitionAbstract*> m_acquisitions;
    felnAcquisitionAbstract* m_newAcquisition = nullptr;
    std::string m_loadFailureReason;
};
