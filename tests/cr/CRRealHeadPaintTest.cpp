// Two strokes painted one after the other over a real head, as a user paints
// them in one view: Colin27 from Debian's mricron-data, averaged to 2 mm
// voxels in the test's own folder, the caster's front depth found on the CPU
// at a threshold that shows the scalp. The second band, joined over the edge
// of the first at 0, 30, 60 and 90 degrees, seen from several sides of the
// head, leaves the first band where it was and the joined surface on the
// scalp, whole, with faces of area and nothing printed about a missing
// diagonal.
#include "tests/cr/CRPaintFixtures.h"
#include "tests/cr/CRPhantoms.h"

#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"
#include "modules/visualization/submodules/CR/painting/CRZipping.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace crpainting;

constexpr const char* COLIN27 = "/usr/share/mricron/templates/ch2.nii.gz";
constexpr int HEAD_SIZE = 400;

struct RealHead
{
    std::unique_ptr<felnAcquisition> volume;
    CRVolumeGeometry g;
    std::string error;
    const std::uint16_t* voxels() const { return reinterpret_cast<const std::uint16_t*>(volume->getImageBuffer()); }
};

/// Colin27 at 2 mm in LPS order, made in a folder of the test's own.
RealHead loadColin27()
{
    RealHead head;
    QTemporaryDir folder;
    const QString copy = folder.filePath("ch2.nii.gz"), raw = folder.filePath("head.raw");
    if (!folder.isValid() || !QFile::copy(COLIN27, copy))
    {
        head.error = "cannot copy " + std::string(COLIN27);
        return head;
    }
    QProcess python;
    python.start("/usr/bin/python3", QStringList{FELN_REAL_HEAD_FIXTURE, copy, raw, "2"});
    if (!python.waitForStarted(60000) || !python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0)
    {
        head.error = "the fixture script failed: " + python.readAllStandardError().toStdString();
        return head;
    }
    std::ifstream in(raw.toStdString(), std::ios::binary);
    std::string line;
    std::getline(in, line);
    int d[3] = {0, 0, 0};
    double s[3] = {0, 0, 0};
    std::istringstream(line) >> d[0] >> d[1] >> d[2] >> s[0] >> s[1] >> s[2];
    const std::size_t count = std::size_t(d[0]) * d[1] * d[2];
    std::vector<std::uint16_t> voxels(count);
    in.read(reinterpret_cast<char*>(voxels.data()), std::streamsize(2 * count));
    if (count == 0 || !in)
    {
        head.error = "the fixture is incomplete: " + line;
        return head;
    }
    head.volume = crtest::makeVolume(std::uint16_t(d[0]), std::uint16_t(d[1]), std::uint16_t(d[2]), s[0], s[1], s[2],
                                     [&](float x, float y, float z) {
                                         const std::size_t i = std::size_t(x / s[0]), j = std::size_t(y / s[1]),
                                                           k = std::size_t(z / s[2]);
                                         return voxels[(k * std::size_t(d[1]) + j) * std::size_t(d[0]) + i];
                                     });
    head.g = CRVolume(head.volume.get()).geometry();
    return head;
}

const RealHead& colin27()
{
    static const RealHead head = loadColin27();
    return head;
}

struct Stroke
{
    float turn;   ///< radians about the head's S axis, before the tilt
    float centre; ///< window row of the first band's centre line
    float angle;  ///< degrees between the two bands
    float overlap; ///< pixels the second band reaches over the first's edge
};

std::string describe(const Stroke& s)
{
    return "view turned " + std::to_string(s.turn) + ", first band at row " + std::to_string(int(s.centre)) +
           ", second at " + std::to_string(int(s.angle)) + " degrees over " + std::to_string(int(s.overlap)) + " px";
}

/// The scalp the caster shows under each vertex: the distance (mm) along the
/// vertex's viewing ray to the first sample at the threshold.
std::pair<double, double> distanceFromScalp(felnHalfMesh& mesh, const crtest::PaintView& view,
                                            const crtest::CpuCaster& caster, double mmPerUnit)
{
    double sum = 0.0, largest = 0.0;
    int n = 0;
    const double rayLength = glm::length(view.unproject(0, 0, 1.0f) - view.unproject(0, 0, 0.0f)) * mmPerUnit;
    for (const auto& [id, v] : mesh.vertexMap())
    {
        const auto* p = static_cast<const felnEntities::Point3D*>(v->GeomPtr);
        const glm::vec3 w = glProject(glm::vec3(p->x, p->y, p->z), view.zip.mvp(), view.zip.viewport);
        const float depth = caster(int(std::lround(w.x)), int(std::lround(w.y)));
        const double d = depth < 1.0f ? std::fabs(double(depth) - w.z) * rayLength : 1e9;
        sum += d;
        largest = std::max(largest, d);
        ++n;
    }
    return {n > 0 ? sum / n : 1e9, largest};
}

} // namespace

TEST(RealHeadPainting, ASecondBandJoinedToTheFirstLeavesItWhereItWasOnTheScalp)
{
    if (!QFile::exists(COLIN27))
        GTEST_SKIP() << COLIN27 << " (Debian's mricron-data) is not installed";
    const RealHead& head = colin27();
    ASSERT_TRUE(head.volume) << head.error;
    const double mmPerUnit = 0.5 * head.g.largestExtent;
    const float scale[3] = {head.g.scale[0], head.g.scale[1], head.g.scale[2]};
    // The scalp of this head lies between 40 and 150; the background is 0.
    constexpr float THRESHOLD = 30.0f;
    std::vector<Stroke> strokes;
    for (float turn : {0.0f, 2.0f, 3.14f})
        for (float centre : {220.0f, 260.0f})
            for (float angle : {0.0f, 30.0f, 60.0f, 90.0f})
                strokes.push_back({turn, centre, angle, 18.0f});
    strokes.push_back({0.0f, 180.0f, 30.0f, 5.0f});
    strokes.push_back({0.4f, 180.0f, 60.0f, 36.0f});
    int joined = 0;
    for (const Stroke& s : strokes)
    {
        SCOPED_TRACE(describe(s));
        const crtest::PaintView view(head.g,
                                     glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(1.0f, 0.0f, 0.0f)) *
                                         glm::rotate(glm::mat4(1.0f), s.turn, glm::vec3(0.0f, 0.0f, 1.0f)),
                                     HEAD_SIZE);
        const crtest::CpuCaster caster{view, head.voxels(), THRESHOLD};
        std::shared_ptr<felnHalfMesh> mesh;
        auto paint = [&](const PaintMask& mask) {
            StrokeOutcome outcome = paintStroke(
                mesh, mask, gridStep(view.viewport().w), caster,
                [&](int x, int y, float d) { return view.unproject(x, y, d); },
                [&](int x, int y, float, const glm::vec3& p) {
                    return !isOnVolumeBox(x, y, p, view.zip, scale, head.g.largestExtent);
                },
                view.zip, crtest::cpuDepthMaps(view.zip));
            mesh = outcome.mesh;
            return outcome;
        };
        constexpr float HALF_WIDTH = 36.0f;
        paint(crtest::bandMask(HEAD_SIZE, 90.0f, s.centre, 310.0f, s.centre, HALF_WIDTH));
        ASSERT_NE(mesh, nullptr) << "the first band is painted on the head";
        const std::shared_ptr<felnHalfMesh> first = mesh;
        std::vector<glm::vec3> firstVertices;
        for (const auto& [id, v] : first->vertexMap())
        {
            const auto* p = static_cast<const felnEntities::Point3D*>(v->GeomPtr);
            firstVertices.emplace_back(p->x, p->y, p->z);
        }

        // The second band's round end (or side, at 0 degrees) reaches over
        // the first band's lower edge.
        const float edge = s.centre - (HALF_WIDTH - s.overlap), a = s.angle * float(M_PI) / 180.0f;
        const PaintMask second =
            s.angle == 0.0f ? crtest::bandMask(HEAD_SIZE, 90.0f, edge - HALF_WIDTH, 310.0f, edge - HALF_WIDTH, HALF_WIDTH)
                            : crtest::bandMask(HEAD_SIZE, 200.0f - 160.0f * std::cos(a),
                                               edge - HALF_WIDTH - 160.0f * std::sin(a), 200.0f, edge - HALF_WIDTH,
                                               HALF_WIDTH);
        ::testing::internal::CaptureStdout();
        const StrokeOutcome outcome = paint(second);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("ERRO"), std::string::npos) << printed;
        ASSERT_NE(mesh, nullptr);
        if (!outcome.refusal.empty())
        {
            // A stroke the zipping cannot take is refused with its reason,
            // the first band kept as it was.
            EXPECT_EQ(mesh, first) << outcome.refusal;
            continue;
        }
        ++joined;
        EXPECT_EQ(outcome.zip, int(ZIPPED));
        const felnHalfMeshReport report = checkHalfMesh(*mesh);
        EXPECT_TRUE(report.valid) << (report.problems.empty() ? "" : report.problems.front());
        EXPECT_EQ(report.boundaryLoops, 1) << "one piece with one border";
        EXPECT_GT(crtest::smallestFace(*mesh), 1e-9) << "no face without area";
        // The first band where it was: each of its vertices is still a vertex
        // of the joined surface, in its place.
        double moved = 0.0;
        for (const glm::vec3& p : firstVertices)
        {
            double nearest = 1e9;
            for (const auto& [id, v] : mesh->vertexMap())
            {
                const auto* q = static_cast<const felnEntities::Point3D*>(v->GeomPtr);
                nearest = std::min(nearest, double(glm::distance(p, glm::vec3(q->x, q->y, q->z))));
            }
            moved = std::max(moved, nearest * mmPerUnit);
        }
        EXPECT_LT(moved, 0.01) << "mm, the largest move of a vertex of the first band";
        // The joined surface on the scalp, within the bounds a painted surface keeps.
        const auto [mean, largest] = distanceFromScalp(*mesh, view, caster, mmPerUnit);
        EXPECT_LT(mean, 1.0) << "mm from the scalp on average";
        EXPECT_LT(largest, 3.0) << "mm from the scalp";
    }
    EXPECT_GE(joined, int(strokes.size()) - 2) << "strokes joined of " << strokes.size();
}
