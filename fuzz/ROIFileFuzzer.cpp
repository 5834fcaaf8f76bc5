// A ".roi" file loaded into the ROI model of a diffusion module as the ROI
// panel's "Load" does: the file's lines read as UTF-8 text, the regions put
// into the bundle being edited of a model over a small volume, then what the
// user does next: the regions voxelised for tracking, two more regions drawn,
// the bundle saved and the saved file read again.
//
// Checked on the way: a refused file carries a reason and changes nothing; the
// voxels handed to the tracker lie inside the open volume; a region drawn
// after a load gets an id of its own; a bundle loaded from a file of the open
// volume's geometry is saved as a file that reads back with the same regions.

#include "FuzzSupport.h"
#include "../tests/roi/ROITestSupport.h"

#include "modules/visualization/submodules/roi/core/ROIFile.h"
#include "modules/visualization/submodules/roi/model/ModelROI.h"

#include <QFile>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The open volume: 20 x 10 x 5 voxels of 1 x 2 x 2 mm.
constexpr std::uint16_t kDims[3] = {20, 10, 5};
constexpr double kSpacing[3] = {1.0, 2.0, 2.0};
constexpr int kTract = 3;
const char* const kTractName = "bundle";
constexpr std::size_t kDrawn = 2;

void setVolume(ModelROI& model)
{
    model.setDataAcquisition(kDims[0], kDims[1], kDims[2], kSpacing[0], kSpacing[1], kSpacing[2], "P-17");
    model.setCurrentEditableTractID(kTract);
}

[[noreturn]] void fault(const std::string& what)
{
    std::fprintf(stderr, "ROI file target: %s\n", what.c_str());
    std::abort();
}

/// The file's lines as the panel reads them.
std::vector<std::string> panelLines(const QString& path)
{
    std::vector<std::string> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fault("the input file cannot be opened");
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd())
        lines.push_back(in.readLine().toUtf8().toStdString());
    return lines;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/// An outline point of the given voxel on the plane's slice, as the ROI
/// cursor places it (in-plane at the voxel's centre).
glm::vec3 pointAt(const ModelROI& model, int i, int j, int k, ModelROI::roi_plane plane)
{
    const double largest = std::max({kDims[0] * kSpacing[0], kDims[1] * kSpacing[1], kDims[2] * kSpacing[2]});
    const float* scale = model.getScaleFactors();
    const int v[3] = {i, j, k};
    float p[3];
    for (int a = 0; a < 3; ++a)
        p[a] = static_cast<float>((v[a] + 0.5) * kSpacing[a] / largest * 2.0 - scale[a]);
    const auto half = [&](int a) { return static_cast<float>(kSpacing[a] / largest); };
    if (plane == ModelROI::PLANE_AXIAL)
        p[2] = 2.0f * static_cast<float>(k + 1) * half(2) - scale[2];
    else if (plane == ModelROI::PLANE_SAGITTAL)
        p[0] = 2.0f * static_cast<float>(i + 1) * half(0) - scale[0];
    else if (plane == ModelROI::PLANE_CORONAL)
        p[1] = scale[1] - 2.0f * static_cast<float>(kDims[1] - j) * half(1);
    return glm::vec3(p[0], p[1], p[2]);
}

std::string header(const char* first, std::uint32_t idCount, int rois)
{
    return roitest::roiFileHeader(first, idCount, rois);
}

/// Files the model writes (regions of each plane and type, drawn as the
/// cursor draws them), the two older layouts, a file whose id count is the
/// last id, and a file of another volume.
std::vector<std::string> seeds()
{
    std::vector<std::string> all;
    ModelROI model;
    setVolume(model);
    struct Drawn
    {
        ModelROI::roi_type type;
        ModelROI::roi_plane plane;
        std::vector<std::array<int, 3>> voxels;
    };
    const std::vector<Drawn> drawn = {
        {ModelROI::TYPE_SEED, ModelROI::PLANE_AXIAL, {{2, 2, 1}, {8, 2, 1}, {8, 7, 1}, {2, 7, 1}}},
        {ModelROI::TYPE_AND, ModelROI::PLANE_CORONAL, {{4, 5, 0}, {12, 5, 0}, {12, 5, 4}}},
        {ModelROI::TYPE_NOT, ModelROI::PLANE_SAGITTAL, {{15, 1, 1}, {15, 8, 1}, {15, 8, 3}, {15, 1, 3}}},
        {ModelROI::TYPE_SEED, ModelROI::PLANE_AXIAL, {{19, 9, 4}, {0, 0, 4}}},
    };
    const std::string path = (feln_fuzz::scratchFolder() / "seed.roi").string();
    for (const Drawn& d : drawn)
    {
        ModelROI::roi record;
        record.id = model.new_id();
        record.name = "region " + std::to_string(record.id);
        record.type = d.type;
        record.plane = d.plane;
        for (const auto& v : d.voxels)
            record.points.push_back(pointAt(model, v[0], v[1], v[2], d.plane));
        record.points.push_back(record.points.front());
        record.tractId = kTract;
        record.tractName = kTractName;
        record.active = true;
        model.addROI(record);
        if (!model.save_v2(kTract, kTractName, path))
            fault("a seed cannot be written");
        all.push_back(feln_fuzz::readBytes(path));
    }
    all.push_back(header(roi_file::HEADER_V1, 9, 2) +
                  "first one\n4 0 3\n3\n0.1 0.2 0.4 0.2 0.2 0.4 0.2 0.3 0.4 \n"
                  "second\n7 1 1\n2\n-0,5 0 0 -0,5 0,25 0,1 \n");
    all.push_back(header(roi_file::HEADER_SESSION, 2, 2) +
                  "alpha\n0 2 2\nleft 5\n1\n0.1 0.3 0.1 \n"
                  "beta gamma\n1 0 0\nright 6\n0\n\n");
    // The counter at its last value.
    all.push_back(header(roi_file::HEADER_V2, 4294967295u, 2) + "one\n0 0 3\n2\n0.1 0.2 0.1 0.2 0.2 0.1 \n" +
                  "two\n1 1 2\n1\n0.1 0.2 0.1 \n");
    all.push_back("ROI FILE v2\nPATIENT_ID other\nVOLUME_DIMENSION 64 64 30\nPIXEL_SPACING 2.5 2.5 3\n"
                  "ID_Count 2\nTRACT_NAME cst left\nTRACT_ID 0\nNUMBER_OF_ROIS 1\nr\n1 0 3\n3\n"
                  "0.5 0.5 0.5 -0.5 0.5 0.5 -0.5 -0.5 0.5 \n");
    std::remove(path.c_str());
    return all;
}

void checkVoxels(const ModelROI& model, const std::vector<std::uint32_t>& ids)
{
    for (const std::uint32_t id : ids)
    {
        const std::vector<std::int32_t> voxels = model.getROIbyID(id).voxelIndices;
        if (voxels.size() % 3 != 0)
            fault("a region's voxel list is not made of triples");
        for (std::size_t i = 0; i < voxels.size(); ++i)
            if (voxels[i] < 0 || voxels[i] >= kDims[i % 3])
                fault("region " + std::to_string(id) + " has a voxel outside the open volume");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    feln_fuzz::initializeTarget(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    feln_fuzz::writeInputFiles({{"regions.roi", std::string(reinterpret_cast<const char*>(data), size)}});
    const std::vector<std::string> lines =
        panelLines(QString::fromStdString((feln_fuzz::inputFolder() / "regions.roi").string()));

    ModelROI model;
    setVolume(model);
    if (model.load(lines, kTractName, kTract) != ModelROISetEvent::ROIS_LOADED)
    {
        if (model.getLastLoadError().empty())
            fault("a refused file has no reason");
        if (model.getNumberOfROIs() != 0 || model.getIdCounter() != 0)
            fault("a refused file changed the model");
        return 0;
    }
    const std::vector<std::uint32_t> loaded = model.getLoadedROIs();

    // Tracking from the loaded regions, as the tool tab hands them over.
    std::vector<std::uint32_t> computed;
    for (const std::uint32_t id : loaded)
    {
        if (model.getROIpoints(id).empty())
            continue;
        model.computeIndexes(id);
        computed.push_back(id);
    }
    model.multipleROIindexesComputed(computed);
    model.setMultipleIndexes(model.getMultipleROIidsVisualization());
    checkVoxels(model, loaded);

    // Two more regions drawn into the bundle (the counter may pass its last
    // value between them), each with an id no region holds.
    for (std::size_t i = 0; i < kDrawn; ++i)
    {
        const std::vector<std::uint32_t> held = model.getROIidInformation();
        model.newROI(ModelROI::TYPE_SEED, kTractName, kTract);
        const std::uint32_t drawn = model.getCurrentActiveROIid();
        if (std::find(held.begin(), held.end(), drawn) != held.end())
            fault("a region drawn after the load took the id " + std::to_string(drawn) + " of another region");
    }

    // Saved and read again.
    const std::string path = (feln_fuzz::scratchFolder() / "saved.roi").string();
    if (!model.save_v2(kTract, kTractName, path))
        fault("the bundle cannot be saved: " + model.getLastSaveError());
    roi_file::Content original;
    std::string error;
    const bool sameVolume = roi_file::parse(lines, original, error) && original.dims[0] == kDims[0] &&
                            original.dims[1] == kDims[1] && original.dims[2] == kDims[2] &&
                            original.spacing[0] == float(kSpacing[0]) && original.spacing[1] == float(kSpacing[1]) &&
                            original.spacing[2] == float(kSpacing[2]);
    roi_file::Content saved;
    if (!roi_file::parse(linesOf(feln_fuzz::readBytes(path)), saved, error))
    {
        if (sameVolume)
            fault("the saved bundle cannot be read back: " + error);
        return 0;
    }
    if (saved.records.size() != loaded.size() + kDrawn)
        fault("the saved bundle has " + std::to_string(saved.records.size()) + " regions, the model " +
              std::to_string(loaded.size() + kDrawn));
    for (const roi_file::Record& record : saved.records)
    {
        const ModelROI::roi kept = model.getROIbyID(record.id);
        if (kept.id != record.id || record.type != kept.type || record.plane != kept.plane ||
            record.points.size() != 3 * kept.points.size())
            fault("region " + std::to_string(record.id) + " is saved unlike the model holds it");
    }
    return 0;
}
