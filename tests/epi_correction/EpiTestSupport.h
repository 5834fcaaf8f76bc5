#pragma once

// Small diffusion series and images for the EPI correction tests.

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/epi_correction/model/EpiImage.h"
#include "modules/visualization/submodules/epi_correction/model/ModelEpiCorrection.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace feln_test
{
/// A series of `bValues.size()` volumes of x * y * z voxels, spacing 2 mm,
/// identity direction cosines; volume v holds value(v, x, y, z). Volumes with
/// b = 0 are flagged b0, the others diffusion-weighted (direction 0 0 1), as
/// the loaders do.
inline std::unique_ptr<felnDiffAcquisition> makeSeries(
    unsigned X, unsigned Y, unsigned Z, const std::vector<float>& bValues,
    const std::function<std::uint16_t(unsigned, unsigned, unsigned, unsigned)>& value,
    const std::string& path = "/data/dwi.nii")
{
    auto series = std::make_unique<felnDiffAcquisition>();
    series->m_type = MRI_DIFFUSION_ACQUISITION;
    series->m_path = path;
    series->m_modality = "MRI-DIFFUSION";
    series->setDimensions(0, std::uint16_t(X));
    series->setDimensions(1, std::uint16_t(Y));
    series->setDimensions(2, std::uint16_t(Z));
    series->setDimensions(3, std::uint16_t(bValues.size()));
    for (std::uint16_t a = 0; a < 3; ++a)
        series->setPixelSpacing(a, 2.0);
    const std::size_t voxels = std::size_t(X) * Y * Z;
    series->setImageBufferLength(std::uint32_t(2 * voxels));
    std::uint16_t b0 = 0, weighted = 0;
    for (std::uint16_t v = 0; v < bValues.size(); ++v)
    {
        auto* buffer = new unsigned char[2 * voxels];
        auto* voxel = reinterpret_cast<std::uint16_t*>(buffer);
        for (unsigned z = 0; z < Z; ++z)
            for (unsigned y = 0; y < Y; ++y)
                for (unsigned x = 0; x < X; ++x)
                    voxel[x + X * (y + Y * z)] = value(v, x, y, z);
        series->setImageBuffer(v, buffer);
        series->setBValue(v, bValues[v]);
        const bool isB0 = series->getBValue(v) < 1.0f;
        // A weighted volume has a direction (the loader refuses one without).
        if (!isB0)
            series->setGradientOrientation(v, 0.0f, 0.0f, 1.0f);
        series->setIsB0(v, isB0);
        series->setIsDWI(v, !isB0);
        isB0 ? ++b0 : ++weighted;
    }
    series->setNumB0Vol(b0);
    series->setNumGradientVol(weighted);
    series->findMinMaxValues();
    return series;
}

/// A float image of x * y * z voxels holding `values` (x fastest).
inline feln::epi::Image floatImage(unsigned X, unsigned Y, unsigned Z, const std::vector<float>& values)
{
    feln::epi::Image image(X, Y, Z, feln::epi::Image::FLOAT32);
    std::copy(values.begin(), values.end(), image.getBufferAsFloat());
    return image;
}

inline std::string readFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::string("<missing>");
    return file.readAll().toStdString();
}

/// The numbers of each line of a text ("0 1 \n2 3 \n" gives {{0, 1}, {2, 3}}).
inline std::vector<std::vector<double>> numberLines(const std::string& text)
{
    std::vector<std::vector<double>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream numbers(line);
        lines.emplace_back();
        for (double value; numbers >> value;)
            lines.back().push_back(value);
    }
    return lines;
}

/// A stage with other iteration and sample budgets.
inline feln::epi::ParameterMap withBudget(feln::epi::ParameterMap map, const char* iterations, const char* samples)
{
    map["MaximumNumberOfIterations"] = {iterations};
    map["NumberOfSpatialSamples"] = {samples};
    return map;
}

/// The correction's stages with budgets small enough for a run of a few
/// seconds (for tests of what happens around a run, not of its quality).
inline void useQuickStages(ModelEpiCorrection& model)
{
    model.setParameterMaps(withBudget(ModelEpiCorrection::rigidParameterMap(), "30", "1000"),
                           withBudget(ModelEpiCorrection::bsplineParameterMap(), "50", "1000"));
}

/// Names of the entries of a folder (hidden ones included), sorted.
inline std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const QString& name :
         QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                                        QDir::Name))
        names.push_back(name.toStdString());
    return names;
}
} // namespace feln_test
