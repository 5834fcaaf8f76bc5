#pragma once

// DICOM folders written by pydicom from its own CT_small.dcm and MR_small.dcm
// (series_folders.py), each voxel naming its image and pixel, and the distance
// of every loaded voxel from the place its image gives that pixel, in world
// (LPS) millimetres.

#include "acquisitions/model/felnAcquisition.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace feln_test
{
using Point = std::array<double, 3>;

/// One image (a file, or a frame of one) as series_folders.py wrote it.
struct PlacedImage
{
    std::string file;
    int index = 0;
    std::optional<Point> position; ///< Image Position (Patient), LPS mm
    Point row{}, column{};         ///< direction of increasing column index, of increasing row index
    double rowSpacing = 0, columnSpacing = 0;
    std::optional<double> location;
    int rows = 0, columns = 0;
};

struct PlacementCase
{
    std::vector<PlacedImage> images;
    /// A voxel of pixel (c, r) of image f holds 1 + f K + c Kc + r Kr.
    int K = 0, Kc = 0, Kr = 0;
};

/// Copies pydicom's CT_small.dcm and MR_small.dcm under `root`, writes every
/// case folder there (root / "cases" / name) and reads back the manifest.
inline std::map<std::string, PlacementCase> writeSeriesFolders(const std::filesystem::path& root, std::string& error)
{
    const std::filesystem::path templates = root / "templates", cases = root / "cases";
    std::filesystem::create_directories(templates);
    const std::filesystem::path pydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
    std::error_code copyError;
    for (const char* name : {"CT_small.dcm", "MR_small.dcm"})
        std::filesystem::copy_file(pydicomFiles / name, templates / name,
                                   std::filesystem::copy_options::overwrite_existing, copyError);
    if (copyError)
    {
        error = "pydicom's test files cannot be copied: " + copyError.message();
        return {};
    }
    QProcess python;
    python.start("/usr/bin/python3", QStringList{QStringLiteral(FELN_SERIES_FOLDERS),
                                                 QString::fromStdString(templates.string()),
                                                 QString::fromStdString(cases.string())});
    if (!python.waitForFinished(300000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
    {
        error = "series_folders.py failed: " + QString::fromUtf8(python.readAllStandardError()).toStdString();
        return {};
    }
    QFile file(QString::fromStdString((cases / "manifest.json").string()));
    if (!file.open(QIODevice::ReadOnly))
    {
        error = "no manifest";
        return {};
    }
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    std::map<std::string, PlacementCase> result;
    auto point = [](const QJsonArray& a, int from) { return Point{a[from].toDouble(), a[from + 1].toDouble(), a[from + 2].toDouble()}; };
    for (auto it = manifest.begin(); it != manifest.end(); ++it)
    {
        const QJsonObject description = it.value().toObject();
        PlacementCase c;
        const QJsonArray coding = description["coding"].toArray();
        c.K = coding[0].toInt();
        c.Kc = coding[1].toInt();
        c.Kr = coding[2].toInt();
        for (const QJsonValue& value : description["images"].toArray())
        {
            const QJsonObject o = value.toObject();
            PlacedImage image;
            image.file = o["file"].toString().toStdString();
            image.index = o["index"].toInt();
            if (o["position"].isArray())
                image.position = point(o["position"].toArray(), 0);
            image.row = point(o["orientation"].toArray(), 0);
            image.column = point(o["orientation"].toArray(), 3);
            image.rowSpacing = o["spacing"].toArray()[0].toDouble();
            image.columnSpacing = o["spacing"].toArray()[1].toDouble();
            if (o["location"].isDouble())
                image.location = o["location"].toDouble();
            image.rows = o["rows"].toInt();
            image.columns = o["columns"].toInt();
            c.images.push_back(image);
        }
        result[it.key().toStdString()] = c;
    }
    return result;
}

/// What the voxels of a loaded volume say of their images.
struct Placement
{
    /// Largest distance of a voxel from its image's pixel, mm.
    double worst = 0;
    /// The images whose pixels the volume holds.
    std::set<int> images;
    /// Voxels no image covers (they hold the volume's lowest value).
    std::size_t padded = 0;
    /// The first voxel that names no image or lies away from it.
    std::string failure;
};

inline Point normalOf(const PlacedImage& image)
{
    const Point& r = image.row;
    const Point& c = image.column;
    return {r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0]};
}

/// Where image `image` puts pixel (c, r): its Image Position (Patient), or,
/// for a stack without positions, its Slice Location along the normal from
/// the lowest one, which the volume places at the origin.
inline Point pixelPosition(const PlacementCase& placement, const PlacedImage& image, double c, double r)
{
    Point p{0, 0, 0};
    if (image.position)
        p = *image.position;
    else if (image.location)
    {
        double lowest = *image.location;
        for (const PlacedImage& other : placement.images)
            if (other.location)
                lowest = std::min(lowest, *other.location);
        const Point n = normalOf(image);
        for (int a = 0; a < 3; ++a)
            p[a] = (*image.location - lowest) * n[a];
    }
    for (int a = 0; a < 3; ++a)
        p[a] += c * image.columnSpacing * image.row[a] + r * image.rowSpacing * image.column[a];
    return p;
}

inline Placement placementOf(const felnAcquisition& volume, const PlacementCase& placement)
{
    Placement result;
    const uint16_t nx = volume.getDimensions(0), ny = volume.getDimensions(1), nz = volume.getDimensions(2);
    const std::size_t count = std::size_t(nx) * ny * nz;
    if (volume.getBitsAllocated() != 16 || volume.getImageBufferLength() < 2 * count)
    {
        result.failure = "the volume holds no 16-bit voxels";
        return result;
    }
    uint16_t lowest = 65535;
    for (std::size_t i = 0; i < count; ++i)
    {
        uint16_t v;
        std::memcpy(&v, volume.getImageBuffer() + 2 * i, 2);
        lowest = std::min(lowest, v);
    }
    std::map<int, const PlacedImage*> byIndex;
    for (const PlacedImage& image : placement.images)
        byIndex[image.index] = &image;
    // The stored words are the values, shifted by the raw minimum when it is negative.
    const int32_t shift = volume.getRawUmin() < 0 ? volume.getRawUmin() : 0;
    for (uint16_t k = 0; k < nz; ++k)
        for (uint16_t j = 0; j < ny; ++j)
            for (uint16_t i = 0; i < nx; ++i)
            {
                Point x;
                for (uint16_t a = 0; a < 3; ++a)
                    x[a] = volume.getOrigin(a) + i * volume.getPixelSpacing(0) * volume.getDirCos(0, a) +
                           j * volume.getPixelSpacing(1) * volume.getDirCos(1, a) +
                           k * volume.getPixelSpacing(2) * volume.getDirCos(2, a);
                uint16_t word;
                std::memcpy(&word, volume.getImageBuffer() + 2 * ((std::size_t(k) * ny + j) * nx + i), 2);
                const int value = int(word) + shift;
                const int code = value - 1;
                const auto found = byIndex.find(code >= 0 ? code / placement.K : -1);
                double distance = INFINITY;
                if (found != byIndex.end())
                {
                    const int within = code % placement.K;
                    const double c = within / placement.Kc;
                    const double r = double(within % placement.Kc) / placement.Kr;
                    const Point p = pixelPosition(placement, *found->second, c, r);
                    distance = std::sqrt((x[0] - p[0]) * (x[0] - p[0]) + (x[1] - p[1]) * (x[1] - p[1]) +
                                         (x[2] - p[2]) * (x[2] - p[2]));
                }
                if (distance <= 0.01)
                {
                    result.worst = std::max(result.worst, distance);
                    result.images.insert(found->first);
                    continue;
                }
                // A voxel that holds the lowest value may lie outside every
                // image, on the plane of one of them.
                bool outside = false;
                if (word == lowest)
                    for (const PlacedImage& image : placement.images)
                    {
                        const Point p0 = pixelPosition(placement, image, 0, 0);
                        const Point n = normalOf(image);
                        double along = 0, u = 0, v = 0;
                        for (int a = 0; a < 3; ++a)
                        {
                            along += (x[a] - p0[a]) * n[a];
                            u += (x[a] - p0[a]) * image.row[a] / image.columnSpacing;
                            v += (x[a] - p0[a]) * image.column[a] / image.rowSpacing;
                        }
                        if (std::fabs(along) <= 0.01 &&
                            (u < -1e-6 || v < -1e-6 || u > image.columns - 1 + 1e-6 || v > image.rows - 1 + 1e-6))
                            outside = true;
                    }
                if (outside)
                {
                    ++result.padded;
                    continue;
                }
                if (result.failure.empty())
                {
                    std::ostringstream text;
                    text << "voxel (" << i << ", " << j << ", " << k << ") at (" << x[0] << ", " << x[1] << ", "
                         << x[2] << ") holds " << value;
                    if (found == byIndex.end())
                        text << ", which names no image";
                    else
                        text << ": image " << found->second->file << ", " << distance << " mm away";
                    result.failure = text.str();
                }
                result.worst = std::max(result.worst, distance);
            }
    return result;
}

} // namespace feln_test
