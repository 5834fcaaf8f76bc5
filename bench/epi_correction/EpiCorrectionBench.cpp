// EPI distortion correction of the test suite's head phantom (anatomical
// 48^3 voxels of 1.5 mm, series of four 36^3 volumes of 2 mm whose b0 is
// displaced by up to 2 voxels along y, shifted and of another contrast) with
// the correction's full stages (rigid: 4 resolutions x 500 iterations, 20000
// samples; B-spline: 7000 iterations, 15000 samples).
//
// BM_FelnEpiCorrection: the whole run as the panel starts it (reading and
//   reorienting the anatomical volume, the gradient files, masks and
//   normalisation, elastix, transformix for each volume, the 4-D file and
//   reading it back). Counters: NCC of the corrected b0 with the anatomy
//   (and before the correction).
// BM_ElastixAlone: Debian's elastix and transformix programs by themselves,
//   in the same run, on the inputs the correction hands them (the same
//   normalised images, masks and parameter files): the part of our time that
//   is theirs.
//
// elastix uses every core unless ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS says
// otherwise (it is read by both benchmarks alike).
#include "tests/epi_correction/EpiPhantom.h"
#include "tests/epi_correction/EpiTestSupport.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/epi_correction/model/ElastixParameterMap.h"
#include "modules/visualization/submodules/epi_correction/model/EpiImage.h"
#include "modules/visualization/submodules/epi_correction/model/ModelEpiCorrection.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using feln::epi::Image;
using feln_test::EpiPhantom;

// The console log of a run (elastix's included) is not the benchmark's output.
class QuietCout
{
public:
    QuietCout() : m_previous(std::cout.rdbuf(m_sink.rdbuf())) {}
    ~QuietCout() { std::cout.rdbuf(m_previous); }

private:
    std::ostringstream m_sink;
    std::streambuf* m_previous;
};

struct Inputs
{
    Inputs()
    {
        anatomical = folder.path().toStdString() + "/t1.nii";
        EpiPhantom::writeAnatomical(anatomical);
        series = EpiPhantom::series(folder.path().toStdString() + "/dwi.nii");
    }
    std::string path(const std::string& name) const { return folder.path().toStdString() + "/" + name; }

    QTemporaryDir folder;
    std::string anatomical;
    std::unique_ptr<felnDiffAcquisition> series;
};

Inputs& inputs()
{
    static Inputs shared;
    return shared;
}

std::vector<float> volumeOf(const felnDiffAcquisition& series, std::uint16_t v)
{
    const std::size_t n = std::size_t(series.getDimensions(0)) * series.getDimensions(1) * series.getDimensions(2);
    const auto* data = reinterpret_cast<const std::uint16_t*>(series.getImageBuffer(v));
    return std::vector<float>(data, data + n);
}

void BM_FelnEpiCorrection(benchmark::State& state)
{
    Inputs& in = inputs();
    const std::string output = in.path("out_feln");
    QDir().mkpath(QString::fromStdString(output));
    ModelEpiCorrection model;
    for (auto _ : state)
    {
        QuietCout quiet;
        std::string anatomical = in.anatomical, folder = output;
        try
        {
            model.startEPICorrection(in.series.get(), anatomical, folder);
        }
        catch (const std::exception& error)
        {
            state.SkipWithError(error.what());
            return;
        }
    }
    const felnDiffAcquisition* corrected = model.getDiffAcq();
    const std::vector<float> anatomy = EpiPhantom::anatomicalVoxels();
    state.counters["ncc_after"] = feln_test::normalisedCrossCorrelation(anatomy, volumeOf(*corrected, 2));
    state.counters["ncc_before"] =
        feln_test::normalisedCrossCorrelation(anatomy, EpiPhantom::uncorrectedOnAnatomicalGrid());
}

bool run(const char* program, const QStringList& arguments, const QString& workingDirectory)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QString::fromLatin1(program), arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void BM_ElastixAlone(benchmark::State& state)
{
    Inputs& in = inputs();
    // What the correction hands the programs: the anatomical volume in LPS,
    // the series' b0 (volume 2), both normalised, their masks, the two stages.
    ModelEpiCorrection model;
    Image fixed = feln::epi::reorientToLPS(feln::epi::readImage(in.anatomical));
    const unsigned S = EpiPhantom::S;
    std::vector<Image> volumes;
    for (std::uint16_t v = 0; v < in.series->getDimensions(3); ++v)
    {
        volumes.emplace_back(S, S, S, Image::FLOAT32);
        model.extractImagem(in.series.get(), v, volumes.back());
    }
    Image moving = volumes[2];
    const ModelEpiCorrection::RegistrationInputs masks = ModelEpiCorrection::normaliseForRegistration(moving, fixed);

    const QString work = QString::fromStdString(in.path("elastix_alone"));
    QDir().mkpath(work);
    const std::string w = work.toStdString();
    feln::epi::writeImage(fixed, w + "/fixed.nii");
    feln::epi::writeImage(moving, w + "/moving.nii");
    feln::epi::writeImage(masks.fixedMask, w + "/fixed_mask.nii");
    feln::epi::writeImage(masks.movingMask, w + "/moving_mask.nii");
    QStringList arguments = {"-f", work + "/fixed.nii", "-m", work + "/moving.nii", "-fMask", work + "/fixed_mask.nii",
                             "-mMask", work + "/moving_mask.nii"};
    const feln::epi::ParameterMap maps[2] = {ModelEpiCorrection::rigidParameterMap(),
                                             ModelEpiCorrection::bsplineParameterMap()};
    for (int stage = 0; stage < 2; ++stage)
    {
        const std::string name = w + "/parameters." + std::to_string(stage) + ".txt";
        std::ofstream(name) << feln::epi::parameterFileText(maps[stage]);
        arguments << "-p" << QString::fromStdString(name);
    }
    arguments << "-out" << work;
    QStringList volumeFiles;
    for (std::size_t v = 0; v < volumes.size(); ++v)
    {
        const std::string name = w + "/volume" + std::to_string(v) + ".nii";
        feln::epi::writeImage(volumes[v], name);
        volumeFiles << QString::fromStdString(name);
    }

    for (auto _ : state)
    {
        if (!run("elastix", arguments, work))
        {
            state.SkipWithError("elastix failed (is Debian's elastix installed?)");
            return;
        }
        for (const QString& volume : volumeFiles)
            if (!run("transformix", {"-in", volume, "-tp", work + "/TransformParameters.1.txt", "-out", work}, work))
            {
                state.SkipWithError("transformix failed");
                return;
            }
    }
}
} // namespace

BENCHMARK(BM_FelnEpiCorrection)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ElastixAlone)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
