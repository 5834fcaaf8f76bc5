#pragma once

// Diffusion MR series described by a test (placement, measures, voxel values)
// and written by pydicom as an enhanced multi-frame file or as a folder of
// single-frame files.

#include "PydicomWriter.h"

#include <QJsonArray>
#include <QString>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace feln_test
{
using Vector = std::array<double, 3>;

struct Measure
{
    Measure() = default;
    Measure(double bValue, std::string directionalityText, std::optional<Vector> direction)
        : b(bValue), directionality(std::move(directionalityText)), gradient(direction)
    {
    }

    double b = 0;
    /// Enhanced files only: "DIRECTIONAL", "NONE", "ISOTROPIC"; "" writes none.
    std::string directionality = "DIRECTIONAL";
    /// Patient (LPS) axes; no element when empty.
    std::optional<Vector> gradient;
    /// Diffusion B-Matrix Sequence (xx, xy, xz, yy, yz, zz); none when empty.
    std::optional<std::array<double, 6>> bMatrix;
};

/// A series of V volumes of z slices of x * y voxels: its placement, its
/// measures and the value of each voxel.
struct Series
{
    uint16_t x = 4, y = 3, z = 2;
    Vector row{1, 0, 0}, column{0, 1, 0};
    Vector first{-10, 20, 30};
    /// From slice k to slice k + 1 (patient axes).
    Vector step{0, 0, 3};
    double pixel = 2.0;
    std::vector<Measure> measures;
    std::function<int64_t(std::size_t volume, int i, int j, int k)> value = [](std::size_t v, int i, int j, int k) {
        return int64_t(1000 * v + 100 * k + 10 * j + i);
    };
    /// Enhanced files: write (2001,1018), else In-Stack Position Numbers only.
    bool privateSliceCount = true;
    /// Frames of Pixel Data written (0: all), and the Number of Frames the
    /// file states (0: those written).
    uint32_t framesWritten = 0;
    uint32_t claimedFrames = 0;
    uint16_t bitsStored = 16;
    /// Enhanced files: the order of the frames in the file, as slots k V + v
    /// (slice k of volume v); empty: slice by slice with the volumes
    /// interleaved. Without plane positions and stack numbers the frames say
    /// nothing of where they lie.
    std::vector<std::size_t> frameOrder;
    bool planePositions = true;
    bool stackNumbers = true;
    /// Manufacturer (0008,0070); none when empty.
    std::string manufacturer;
    /// Enhanced files: Dimension Index Values (stack, slice, volume) in every frame.
    bool dimensionIndices = false;
    /// Enhanced files: slice k of a volume states b + k bStep and a gradient
    /// with each component + k gradientStep (the rounding of a scanner).
    double bStep = 0.0, gradientStep = 0.0;

    std::size_t volumes() const { return measures.size(); }
    Vector position(int k) const
    {
        return {first[0] + k * step[0], first[1] + k * step[1], first[2] + k * step[2]};
    }
};

inline QJsonArray texts(const Vector& v)
{
    QJsonArray list;
    for (double c : v)
        list.append(QString::number(c, 'g', 17));
    return list;
}

inline QJsonArray numbers(const Vector& v)
{
    return QJsonArray{v[0], v[1], v[2]};
}

inline PydicomElements bMatrixItem(const std::array<double, 6>& m)
{
    PydicomElements item;
    for (uint32_t e = 0; e < 6; ++e)
        item.add(0x00189602 + e, "FD", m[e]);
    return item;
}

inline PydicomElements commonElements(const char* sopClass, const std::string& manufacturer = std::string())
{
    PydicomElements e;
    if (!manufacturer.empty())
        e.add(0x00080070, "LO", QString::fromStdString(manufacturer));
    e.add(0x00080016, "UI", sopClass)
        .add(0x00080060, "CS", "MR")
        .add(0x00089209, "CS", "DIFFUSION")
        .add(0x00100020, "LO", "DWI-PHANTOM")
        .add(0x0020000D, "UI", "1.2.826.0.1.3680043.10.7")
        .add(0x0020000E, "UI", "1.2.826.0.1.3680043.10.7.1");
    return e;
}

/// Writes the series as one enhanced multi-frame file.
inline std::string writeEnhanced(const std::filesystem::path& path, const Series& s)
{
    PydicomFile file;
    file.path = path;
    file.elements = commonElements("1.2.840.10008.5.1.4.1.1.4.1", s.manufacturer);
    if (s.privateSliceCount)
        file.elements.add(0x20010010, "LO", "Philips Imaging DD 001").add(0x20011018, "SL", s.z);
    PydicomElements orientation, measures, shared;
    orientation.add(0x00200037, "DS", QJsonArray{texts(s.row)[0], texts(s.row)[1], texts(s.row)[2], texts(s.column)[0],
                                                 texts(s.column)[1], texts(s.column)[2]});
    const double between = std::sqrt(s.step[0] * s.step[0] + s.step[1] * s.step[1] + s.step[2] * s.step[2]);
    measures.add(0x00280030, "DS", QJsonArray{QString::number(s.pixel), QString::number(s.pixel)})
        .add(0x00180050, "DS", QString::number(between))
        .add(0x00180088, "DS", QString::number(between));
    shared.sequence(0x00209116, {orientation}).sequence(0x00289110, {measures});
    file.elements.sequence(0x52009229, {shared});
    std::vector<PydicomElements> frames;
    const std::size_t V = s.volumes();
    std::vector<std::size_t> order = s.frameOrder;
    if (order.empty())
        for (std::size_t slot = 0; slot < V * s.z; ++slot)
            order.push_back(slot);
    for (const std::size_t slot : order)
        {
            const int k = int(slot / V);
            const std::size_t v = slot % V;
            const Measure& m = s.measures[v];
            PydicomElements content, plane, diffusion, frame;
            if (s.stackNumbers)
                content.add(0x00209057, "UL", k + 1);
            else
                content.add(0x00209128, "UL", 1); // a Temporal Position Index, so that the item is not empty
            if (s.dimensionIndices)
                content.add(0x00209157, "UL", QJsonArray{1, k + 1, int(v) + 1});
            plane.add(0x00200032, "DS", texts(s.position(k)));
            diffusion.add(0x00189087, "FD", m.b + (m.b > 0 ? k * s.bStep : 0.0));
            if (!m.directionality.empty())
                diffusion.add(0x00189075, "CS", QString::fromStdString(m.directionality));
            if (m.gradient)
            {
                Vector g = *m.gradient;
                for (double& c : g)
                    c += c != 0.0 ? k * s.gradientStep : 0.0;
                PydicomElements direction;
                direction.add(0x00189089, "FD", numbers(g));
                diffusion.sequence(0x00189076, {direction});
            }
            if (m.bMatrix)
                diffusion.sequence(0x00189601, {bMatrixItem(*m.bMatrix)});
            frame.sequence(0x00209111, {content});
            if (s.planePositions)
                frame.sequence(0x00209113, {plane});
            frame.sequence(0x00189117, {diffusion});
            frames.push_back(frame);
        }
    file.elements.sequence(0x52009230, frames);
    file.pixels.rows = s.y;
    file.pixels.columns = s.x;
    file.pixels.frames = s.framesWritten ? s.framesWritten : uint32_t(V * s.z);
    file.pixels.bitsStored = s.bitsStored;
    for (uint32_t f = 0; f < file.pixels.frames; ++f)
    {
        const std::size_t slot = f < order.size() ? order[f] : f;
        for (int j = 0; j < s.y; ++j)
            for (int i = 0; i < s.x; ++i)
                file.pixels.values.push_back(s.value(slot % V, i, j, int(slot / V)));
    }
    if (s.claimedFrames)
        file.elements.add(0x00280008, "IS", QString::number(s.claimedFrames));
    return writeWithPydicom({file});
}

/// Writes the series as a folder of single-frame files, slice by slice with
/// the volumes interleaved (Instance Number 1, 2, ...).
inline std::string writePerSlice(const std::filesystem::path& folder, const Series& s, bool privateSliceCount = true,
                          bool volumeMajor = false)
{
    std::vector<PydicomFile> files;
    const std::size_t V = s.volumes();
    int instance = 1;
    for (int k = 0; k < s.z; ++k)
        for (std::size_t v = 0; v < V; ++v, ++instance)
        {
            const Measure& m = s.measures[v];
            PydicomFile file;
            const int number = volumeMajor ? int(v) * s.z + k + 1 : instance;
            file.path = folder / ("IM" + std::to_string(number));
            file.elements = commonElements("1.2.840.10008.5.1.4.1.1.4", s.manufacturer);
            if (!m.directionality.empty())
                file.elements.add(0x00189075, "CS", QString::fromStdString(m.directionality));
            if (m.bMatrix)
                file.elements.sequence(0x00189601, {bMatrixItem(*m.bMatrix)});
            file.elements.add(0x00200013, "IS", QString::number(number))
                .add(0x00200032, "DS", texts(s.position(k)))
                .add(0x00200037, "DS",
                     QJsonArray{texts(s.row)[0], texts(s.row)[1], texts(s.row)[2], texts(s.column)[0],
                                texts(s.column)[1], texts(s.column)[2]})
                .add(0x00280030, "DS", QJsonArray{QString::number(s.pixel), QString::number(s.pixel)})
                .add(0x00180050, "DS", "1")
                .add(0x00189087, "FD", m.b);
            if (m.gradient)
                file.elements.add(0x00189089, "FD", numbers(*m.gradient));
            if (privateSliceCount)
                file.elements.add(0x20010010, "LO", "Philips Imaging DD 001").add(0x20011018, "SL", s.z);
            file.pixels.rows = s.y;
            file.pixels.columns = s.x;
            for (int j = 0; j < s.y; ++j)
                for (int i = 0; i < s.x; ++i)
                    file.pixels.values.push_back(s.value(v, i, j, k));
            files.push_back(std::move(file));
        }
    return writeWithPydicom(files);
}


/// count directions of weighting b spread over the sphere.
inline std::vector<Measure> directions(std::size_t count, double b = 1000)
{
    std::vector<Measure> measures;
    for (std::size_t i = 0; i < count; ++i)
    {
        // Spread over the sphere (golden-angle spiral).
        const double t = (i + 0.5) / double(count);
        const double polar = std::acos(1 - 2 * t), azimuth = 2.399963229728653 * double(i);
        measures.push_back(
            {b, "DIRECTIONAL", Vector{std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar)}});
    }
    return measures;
}

} // namespace feln_test
