// The ".roi" file side of ModelROI: the model's regions to and from the
// records of roi/core/ROIFile.
#include "modules/visualization/submodules/roi/model/ModelROI.h"
#include "utilities/SafeFile.h"

#include "modules/visualization/submodules/roi/core/ROIFile.h"
#include "shell/framework/MainWindow.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <iostream>
#include <locale>

namespace
{
/// ROI files are read and written in the "C" conventions, and the program
/// stays in them afterwards.
void useCLocale()
{
    // Both calls are needed: the first governs the C conversion functions, the second the C++
    // streams constructed from then on. A stream that already exists, such as std::cout, keeps the
    // locale it has.
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
}
} // namespace


// The whole text is built before the file is touched, and m_SaveError is cleared first, so after a
// call it is either empty or tells of this save.
bool ModelROI::save_v2(int tractId, std::string tractName, std::string path)
{
    m_SaveError.clear();
    const std::string text = fileTextV2(tractId, tractName);
    std::string reason;
    if (!SafeFile::write(path, text, reason))
    {
        m_SaveError = "The ROI file " + path + " cannot be written: " + reason + ".";
        std::cerr << "ModelROI::save_v2 -->> " << m_SaveError << std::endl;
        return false;
    }
    return true;
}

std::string ModelROI::fileTextV2(int tractId, const std::string& tractName)
{
    useCLocale();
    std::vector<roi_file::Record> records;
    // Regions go out in insertion order. Voxels, slice and activity are not handed over: load
    // works the slice out again from the first point.
    for (const roi& r : m_ROIs)
    {
        if (r.tractId != tractId)
            continue;
        roi_file::Record record;
        record.name = r.name;
        record.id = r.id;
        record.type = r.type;
        record.plane = r.plane;
        // Points are flattened to x, y, z in a row, so 4 points give 12 numbers; load divides by 3
        // to count them again.
        for (const glm::vec3& p : r.points)
            record.points.insert(record.points.end(), {p.x, p.y, p.z});
        records.push_back(std::move(record));
    }
    // The counter passed is that of the whole model, not the number of records of this bundle.
    return roi_file::writeV2(m_PatientID, m_Dims, m_Spacing, m_IdCounter, tractName, tractId, records);
}

// Parses everything first, then makes one region per record through newROI and addPoint, notifying
// observers at each step. The records end up in the given bundle, and the ids made are kept for
// getLoadedROIs. That list is cleared at the start, so it is empty after a refused or cancelled
// load.
ModelROISetEvent ModelROI::load(std::vector<std::string> lines, std::string tractName, int tractId)
{
    warnIfNotifying("load");
    useCLocale();
    m_LoadedIds.clear();
    m_LoadError.clear();
    roi_file::Content content;
    std::string error;
    // Parsing fills only the local content, so a refused file leaves the regions, the id counter
    // and the observers untouched.
    if (!roi_file::parse(lines, content, error))
    {
        if (!lines.empty() && lines[0] != roi_file::HEADER_V1 && lines[0] != roi_file::HEADER_V2 &&
            lines[0] != roi_file::HEADER_SESSION)
            std::cerr << "Reading wrong File as ROI FILE" << std::endl;
        m_LoadError = "The ROI file cannot be read (" + error + "); no ROI was loaded.";
        std::cerr << "ModelROI::load -->> " << m_LoadError << std::endl;
        return ModelROISetEvent::NO_EVENT;
    }

    const bool v2 = content.layout == roi_file::Layout::V2;
    const bool session = content.layout == roi_file::Layout::SESSION;
    std::cout << (v2        ? "Loading ROI File v2 - Only one tract "
                  : session ? "Constructing Model Based on Session ROI"
                            : "Constructing Model Based on FILE")
              << std::endl;
    std::cout << "P ID: " << content.patientId << std::endl;
    std::cout << content.dims[0] << " " << content.dims[1] << " " << content.dims[2] << std::endl;
    // Only the dimensions are compared, not the spacing. Without a main window nobody can be asked
    // and loading goes on.
    if (content.dims[0] != m_Dims[0] || content.dims[1] != m_Dims[1] || content.dims[2] != m_Dims[2])
    {
        if (m_MainWindow != nullptr &&
            !m_MainWindow->showQuestionMessageBox("Wrong Volume Dimension",
                                                  "The ROI volume dimension reference you are loading does not match "
                                                  "the open volume. Do you wanto to continue?"))
        {
            m_LoadError = "Loading cancelled: the ROI file's volume dimensions differ from the open volume's.";
            return ModelROISetEvent::NO_EVENT;
        }
    }
    std::cout << content.spacing[0] << " " << content.spacing[1] << " " << content.spacing[2] << std::endl;
    // The geometry comes from the file's own dimensions and spacing, not from the open volume, so
    // the slices below are those of the volume the outlines were drawn on. In these units one
    // slice is 2 * norm thick and the volume starts at -half.
    float half[3];
    float norm[3];
    roi_file::normalisedGeometry(content.dims, content.spacing, half, norm);

    // The file's ids are kept only in a model that has handed out none and
    // holds no region (a counter that ran past 2^32 - 1 is 0 again).
    const bool keepIds = m_IdCounter == 0 && m_ROIs.empty();
    if (keepIds)
    {
        std::uint32_t next = content.idCount;
        // The counter must end above the kept ids: a count of 3 with ids 2 and 7 gives 8. For the
        // id 2^32 - 1 the sum wraps to 0 and does not raise the counter.
        for (const roi_file::Record& record : content.records)
            next = std::max(next, record.id + 1);
        m_IdCounter = next;
    }
    std::cout << "ID Count " << content.idCount << std::endl;
    std::cout << "Number of ROIs: " << content.records.size() << std::endl;
    std::vector<std::string> sessionTracts;

    for (const roi_file::Record& record : content.records)
    {
        const std::uint32_t id = keepIds ? record.id : new_id();
        const auto type = static_cast<roi_type>(record.type);
        const auto plane = static_cast<roi_plane>(record.plane);
        std::cout << "Name ROI: " << record.name << std::endl;
        std::cout << "ID ROI: " << id << std::endl;
        std::cout << "Type ROI: " << record.type << std::endl;
        std::cout << "Plane ROI:" << record.plane << std::endl;
        // The region starts in the bundle being edited; its name and bundle are set before
        // ROI_CREATED goes out, so that observers of that event find them in place.
        newROI(type, plane, id);
        setNameROI(id, record.name);
        // A session region carries the bundle of its own record while it is announced and filled;
        // the loop at the end moves it to the bundle given by the caller.
        if (session)
        {
            setTractROI(id, record.tractName, record.tractId);
            if (std::find(sessionTracts.begin(), sessionTracts.end(), record.tractName) == sessionTracts.end())
                sessionTracts.push_back(record.tractName);
        }
        else if (v2)
        {
            setTractROI(id, content.tractName, tractId);
            setROIactivity(true, id);
        }
        notify(ModelROISetEvent::ROI_CREATED, nullptr);
        m_LoadedIds.push_back(id);

        const std::size_t count = record.points.size() / 3;
        std::cout << "Number of Points: " << count << std::endl;
        // Without a view there is no slice to put the points on. The region stays in the model
        // with no points, and its id stays among the loaded ones.
        if (v2 && (plane < PLANE_SAGITTAL || plane > PLANE_AXIAL))
            continue;
        std::uint32_t slice = 0;
        for (std::size_t k = 0; k < count; ++k)
        {
            glm::vec3 p(record.points[3 * k], record.points[3 * k + 1], record.points[3 * k + 2]);
            // The first point alone decides the slice, since an outline lies on one slice. t is
            // its distance from the volume's edge, counted in slices; coronal slices count from
            // the high end of y. With half 1 and norm 0.125, z = -0.5 gives 0.5 / 0.25 = 2, while
            // y = -0.5 gives 1.5 / 0.25 = 6.
            if (k == 0 && plane != PLANE_NONE)
            {
                double t = 0.0;
                if (plane == PLANE_AXIAL)
                    t = (static_cast<double>(half[2]) + p.z) / (2.0 * norm[2]);
                else if (plane == PLANE_SAGITTAL)
                    t = (static_cast<double>(half[0]) + p.x) / (2.0 * norm[0]);
                else
                    t = (static_cast<double>(half[1]) - p.y) / (2.0 * norm[1]);
                const float tf = static_cast<float>(t);
                const float whole = std::trunc(tf);
                // The clamp comes before the cast because converting a negative float to an
                // unsigned type is undefined. Version 2 then rounds to the nearest slice and the
                // other layouts cut off: 2.6 becomes 3 or 2.
                slice = static_cast<std::uint32_t>(std::max(0.0f, whole));
                if (v2 && tf - whole >= 0.5f)
                    ++slice;
            }
            if (v2)
            {
                // The inverse of the formula above puts every point exactly on the slice, whatever
                // small error its written coordinate had. With half 1 and norm 0.125, slice 3
                // gives z = -0.25 or, on a coronal view, y = 0.25.
                const float s = static_cast<float>(slice);
                if (plane == PLANE_AXIAL)
                    p.z = 2.0f * s * norm[2] - half[2];
                else if (plane == PLANE_SAGITTAL)
                    p.x = 2.0f * s * norm[0] - half[0];
                else
                    p.y = half[1] - 2.0f * s * norm[1];
            }
            addPoint(id, p);
            notify(ModelROISetEvent::ROI_POINT_ADDED, nullptr);
            if (k == 0 && plane != PLANE_NONE)
            {
                // newROI returns an event and not a position, so the record is found through its
                // id. If that fails, only the slice is left unset and the remaining points are
                // still added.
                const int index = indexOf(id);
                if (index < 0)
                {
                    std::cerr << "Couldn't find ROI with id " << id << " for change Slice value on ROI Load"
                              << std::endl;
                    continue;
                }
                m_ROIs[static_cast<std::size_t>(index)].slice = slice;
                // The slice has to be stored first, because update2DSlice is handed this very
                // record.
                if (v2)
                    update2DSlice(m_ROIs[static_cast<std::size_t>(index)]);
                std::cout << (plane == PLANE_AXIAL      ? "Slice Axial change to: "
                              : plane == PLANE_SAGITTAL ? "Slice Sagittal change to: "
                                                        : "Slice Coronal change to: ")
                          << slice << std::endl;
                notify(ModelROISetEvent::ROI_SLICE_SET, nullptr);
            }
        }
    }
    if (session)
    {
        std::cout << "Final List Tract Names on Load Session" << std::endl;
        for (const std::string& name : sessionTracts)
            std::cout << " Tract : " << name << std::endl;
    }
    // Runs after all points are in, so the caller's bundle replaces whatever was set per record.
    for (const std::uint32_t id : m_LoadedIds)
        setTractROI(id, tractName, tractId);
    setModelChange(true);
    notify(ModelROISetEvent::ROI_MODEL_CHANGED, nullptr);
    return ModelROISetEvent::ROIS_LOADED;
}
