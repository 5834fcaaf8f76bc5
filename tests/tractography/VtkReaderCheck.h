/*
 * Runs an embedded Python script in a child process and parses what it prints: the point and line
 * counts, one row per point, then one row per line cell with its size and point ids. Script and
 * parser share that layout by position alone, so they must change together.
 */
#pragma once

// Reads a legacy VTK polydata file with Debian's python3-vtk9 (an
// independent reader) and returns its points and lines.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace vtkcheck
{

struct PolyData
{
    // Stays false until the whole output has parsed; after a parse error, points and lines may be
    // partly filled.
    bool ok = false;
    std::string error;
    std::vector<std::array<double, 3>> points;
    std::vector<std::vector<long>> lines;
};

inline PolyData readWithVtk(const std::string& path)
{
    static const char* script = R"(
import sys
import vtk
reader = vtk.vtkPolyDataReader()
reader.SetFileName(sys.argv[1])
reader.Update()
if reader.GetErrorCode() != 0:
    sys.exit("vtk error %d" % reader.GetErrorCode())
data = reader.GetOutput()
print(data.GetNumberOfPoints(), data.GetNumberOfLines())
for i in range(data.GetNumberOfPoints()):
    print("%.9g %.9g %.9g" % data.GetPoint(i))
ids = vtk.vtkIdList()
cells = data.GetLines()
cells.InitTraversal()
while cells.GetNextCell(ids):
    print(ids.GetNumberOfIds(), " ".join(str(ids.GetId(j)) for j in range(ids.GetNumberOfIds())))
)";
    PolyData result;
    QProcess python;
    python.start("/usr/bin/python3", QStringList{"-c", script, QString::fromStdString(path)});
    // The wait, in milliseconds, also fails if the interpreter cannot start; the exit code means
    // something only after a normal exit.
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
    {
        result.error = "python3-vtk9 failed: " + python.readAllStandardError().toStdString();
        return result;
    }
    std::istringstream in(python.readAllStandardOutput().toStdString());
    size_t numPoints = 0, numLines = 0;
    in >> numPoints >> numLines;
    result.points.resize(numPoints);
    for (auto& p : result.points)
        in >> p[0] >> p[1] >> p[2];
    for (size_t l = 0; l < numLines; ++l)
    {
        // A row "3 0 1 2" gives count 3 and ids 0, 1, 2.
        size_t count = 0;
        in >> count;
        std::vector<long> ids(count);
        for (auto& id : ids)
            in >> id;
        result.lines.push_back(std::move(ids));
    }
    // A failed extraction leaves the stream failed, so this one test covers all the reads above.
    result.ok = bool(in);
    if (!result.ok)
        result.error = "unexpected output of the VTK reader";
    return result;
}

} // namespace vtkcheck
