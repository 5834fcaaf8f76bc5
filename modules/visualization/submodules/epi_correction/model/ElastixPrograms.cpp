/*
 * Runs elastix and transformix as child processes and exchanges images, points and transforms with
 * them through files in a folder the caller names. Registration, point mapping and resampling each
 * write their inputs, hand an argument list to runProgram and then check that the expected output
 * is there. runProgram polls the child, passes its output on to the echo, the watcher and a short
 * tail, and lets the interruption check end the run by throwing. A transform file listed by a
 * finished registration is what the two transformix functions take as input.
 */
#include "modules/visualization/submodules/epi_correction/model/ElastixPrograms.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cctype>
#include <deque>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace feln::epi
{
namespace
{
// Sets the pace of both the interruption check and the forwarding of output.
constexpr int kPollMs = 100;
constexpr std::size_t kTailLines = 6;

// The last lines a program printed, kept for the failure message.
class OutputTail
{
public:
    void add(const QByteArray& bytes)
    {
        // A chunk can end in the middle of a line; the rest waits in m_partial until its newline
        // arrives.
        m_partial += bytes.toStdString();
        std::size_t end;
        while ((end = m_partial.find('\n')) != std::string::npos)
        {
            push(m_partial.substr(0, end));
            m_partial.erase(0, end + 1);
        }
    }

    std::string text()
    {
        // A program that dies in mid-line leaves its last words without a newline, so the
        // remainder is counted as a line too. This empties m_partial, so the call belongs after
        // the last add.
        if (!m_partial.empty())
        {
            push(m_partial);
            m_partial.clear();
        }
        std::string joined;
        for (const std::string& line : m_lines)
            joined += (joined.empty() ? "" : "\n") + line;
        return joined;
    }

private:
    void push(std::string line)
    {
        // Carriage returns and trailing spaces are cut first, so that blank lines do not push
        // useful ones out of the few that are kept.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
            return;
        m_lines.push_back(std::move(line));
        if (m_lines.size() > kTailLines)
            m_lines.pop_front();
    }

    std::string m_partial;
    std::deque<std::string> m_lines;
};

// What an elastix program's log says went wrong: its "ERROR" and
// "Description:" lines (the ITK exception it caught), at most a few.
std::string errorLinesOf(const std::string& logFile)
{
    if (logFile.empty())
        return std::string();
    std::ifstream log(logFile);
    std::string found;
    std::size_t count = 0;
    // Takes the first matches in the log, not the last. A log that cannot be opened gives no
    // lines, and the caller falls back on the output tail.
    for (std::string line; std::getline(log, line) && count < kTailLines;)
    {
        if (line.find("ERROR") == std::string::npos && line.find("Description:") == std::string::npos)
            continue;
        found += (found.empty() ? "" : "\n") + line;
        ++count;
    }
    return found;
}

void forward(QProcess& process, std::ostream* echo, OutputTail& tail, const OutputWatcher& watcher)
{
    const QByteArray bytes = process.readAll();
    if (bytes.isEmpty())
        return;
    // The tail is fed before the watcher and the echo, so it holds the chunk even if the watcher
    // throws.
    tail.add(bytes);
    if (watcher)
        watcher(bytes.toStdString());
    if (echo != nullptr)
    {
        echo->write(bytes.constData(), bytes.size());
        echo->flush();
    }
}

std::string fileOf(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}
} // namespace

unsigned elastixThreads()
{
    return 1;
}

std::string findProgram(const std::string& program)
{
    return QStandardPaths::findExecutable(QString::fromStdString(program)).toStdString();
}

void requireElastixPrograms()
{
    // Stops at the first program that is missing, so with both absent the message names elastix.
    for (const char* program : {"elastix", "transformix"})
        if (findProgram(program).empty())
            throw std::runtime_error(std::string("The program ") + program +
                                     " was not found: EPI correction needs elastix and transformix "
                                     "(Debian package elastix).");
}

void runProgram(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingDirectory, std::ostream* echo, const InterruptionCheck& check,
                const std::string& logFile, const OutputWatcher& watcher)
{
    const std::string path = findProgram(program);
    if (path.empty())
        throw std::runtime_error("The program " + program + " was not found.");
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);

    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(workingDirectory));
    // Standard error joins standard output, so the single readAll in forward drains both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(path), list, QIODevice::ReadOnly);
    // Waits without a time limit; false therefore means that the start failed, not that it was
    // slow.
    if (!process.waitForStarted(-1))
        throw std::runtime_error("The program " + program + " could not be started: " +
                                 process.errorString().toStdString());
    // Nothing is ever sent to the program; with its input closed, a read there meets the end of
    // input instead of waiting.
    process.closeWriteChannel();

    OutputTail tail;
    while (!process.waitForFinished(kPollMs))
    {
        // waitForFinished returns false on a timeout but also when the process has already ended.
        // Without this test the second case would keep the loop going for ever.
        if (process.state() == QProcess::NotRunning)
            break;
        forward(process, echo, tail, watcher);
        if (!check)
            continue;
        try
        {
            check();
        }
        catch (...)
        {
            // The run is given up: the program must not outlive it (nor keep
            // writing into a folder that is about to be removed).
            process.kill();
            // kill only asks for the end; waiting makes sure the process is gone before the
            // caller's exception travels on and its folder may be cleaned up.
            process.waitForFinished(-1);
            throw;
        }
    }
    // Collects what was printed between the last poll and the end, which is often the very text
    // that explains a failure.
    forward(process, echo, tail, watcher);

    std::string reason;
    // The crash test comes first because the exit code means nothing after a crash.
    if (process.exitStatus() == QProcess::CrashExit)
        reason = "The program " + program + " ended abnormally.";
    else if (process.exitCode() != 0)
        reason = "The program " + program + " failed (exit code " + std::to_string(process.exitCode()) + ").";
    else
        return;
    // Error lines from the log are preferred to the tail, whose last lines need not mention the
    // cause.
    std::string details = errorLinesOf(logFile);
    if (details.empty())
        details = tail.text();
    if (!details.empty())
        reason += "\n" + details;
    throw std::runtime_error(reason);
}

void ElastixImageFilter::execute()
{
    // All preconditions are tested before anything is written to the folder.
    if (m_fixed.isEmpty() || m_moving.isEmpty())
        throw std::invalid_argument("ElastixImageFilter::execute -> The fixed and the moving image are needed!");
    if (m_maps.empty())
        throw std::invalid_argument("ElastixImageFilter::execute -> No parameter map!");
    if (m_outputDirectory.empty())
        throw std::invalid_argument("ElastixImageFilter::execute -> No output directory!");
    // Forgets the files of an earlier run, so that after a failure the getter does not offer them
    // as results of this one.
    m_transformFiles.clear();

    const std::string& out = m_outputDirectory;
    std::vector<std::string> arguments;
    writeImage(m_fixed, fileOf(out, "fixed.nii"));
    writeImage(m_moving, fileOf(out, "moving.nii"));
    arguments = {"-f", fileOf(out, "fixed.nii"), "-m", fileOf(out, "moving.nii")};
    // An empty mask means no mask: its option is left out and elastix uses the whole image.
    if (!m_fixedMask.isEmpty())
    {
        writeImage(m_fixedMask, fileOf(out, "fixed_mask.nii"));
        arguments.insert(arguments.end(), {"-fMask", fileOf(out, "fixed_mask.nii")});
    }
    if (!m_movingMask.isEmpty())
    {
        writeImage(m_movingMask, fileOf(out, "moving_mask.nii"));
        arguments.insert(arguments.end(), {"-mMask", fileOf(out, "moving_mask.nii")});
    }
    for (std::size_t stage = 0; stage < m_maps.size(); ++stage)
    {
        const std::string name = fileOf(out, "parameters." + std::to_string(stage) + ".txt");
        std::ofstream file(name, std::ios::binary | std::ios::trunc);
        file << parameterFileText(m_maps[stage]);
        // Closing flushes the buffer, so the test that follows also catches a write that fails
        // only at the end, such as on a full disk.
        file.close();
        if (!file)
            throw std::runtime_error("The file " + name + " cannot be written.");
        // elastix runs the maps in the order of their -p options, which makes the index in the
        // file name the stage number.
        arguments.insert(arguments.end(), {"-p", name});
    }
    arguments.insert(arguments.end(), {"-out", out, "-threads", std::to_string(elastixThreads())});

    // The stage announcements of elastix's log, found across chunk edges.
    std::string pending;
    // The lowest stage index not yet reported.
    std::size_t announced = 0;
    const OutputWatcher watcher = [&](const std::string& chunk) {
        if (!m_stageWatcher)
            return;
        static const std::string kStart = "Running elastix with parameter file ";
        pending += chunk;
        std::size_t at;
        while ((at = pending.find(kStart)) != std::string::npos)
        {
            const std::size_t digits = at + kStart.size();
            std::size_t end = digits;
            while (end < pending.size() && std::isdigit(static_cast<unsigned char>(pending[end])))
                ++end;
            // A number that touches the end of the buffer may be incomplete: "file 1" now and "2"
            // in the next chunk mean stage 12, so it stays in pending until a character follows
            // it.
            if (end == pending.size())
                break; // the number may go on in the next chunk
            if (end > digits)
            {
                const std::size_t stage = std::stoul(pending.substr(digits, end - digits));
                // An index that was already passed is not reported again, so the watcher sees
                // strictly rising stages even if the log repeats a line.
                if (stage >= announced)
                {
                    announced = stage + 1;
                    m_stageWatcher(stage);
                }
            }
            // Removing the text up to the end of the number lets the next search find the
            // following announcement.
            pending.erase(0, end);
        }
        if (pending.size() > 4 * kStart.size())
            pending.erase(0, pending.size() - kStart.size());
    };
    runProgram("elastix", arguments, out, m_logToConsole ? &std::cout : nullptr, m_check,
               fileOf(out, "elastix.log"), watcher);

    // An exit code of 0 is not enough: every stage must have its transform file, and the list is
    // filled in stage order.
    for (std::size_t stage = 0; stage < m_maps.size(); ++stage)
    {
        const std::string name = fileOf(out, "TransformParameters." + std::to_string(stage) + ".txt");
        if (!QFile::exists(QString::fromStdString(name)))
            throw std::runtime_error("The program elastix wrote no transform (" + name + " is missing).");
        m_transformFiles.push_back(name);
    }
}

std::vector<std::array<double, 3>> transformPoints(const std::vector<std::array<double, 3>>& points,
                                                   const std::string& transformParameterFile,
                                                   const std::string& outputDirectory, const InterruptionCheck& check)
{
    if (points.empty())
        return {};
    const std::string input = fileOf(outputDirectory, "inputpoints.txt");
    const std::string result = fileOf(outputDirectory, "outputpoints.txt");
    // A result left by an earlier run must not pass for the output of this one.
    QFile::remove(QString::fromStdString(result));
    {
        std::ofstream file(input, std::ios::trunc);
        file.imbue(std::locale::classic());
        // 17 significant digits carry a double through text unchanged, and the classic locale
        // keeps the decimal point.
        file.precision(17);
        // The heading "point" tells transformix that world coordinates follow rather than voxel
        // indices; the count comes next.
        file << "point\n" << points.size() << "\n";
        for (const std::array<double, 3>& point : points)
            file << point[0] << " " << point[1] << " " << point[2] << "\n";
        file.close();
        if (!file)
            throw std::runtime_error("The file " + input + " cannot be written.");
    }
    runProgram("transformix", {"-def", input, "-tp", transformParameterFile, "-out", outputDirectory, "-threads",
                                  std::to_string(elastixThreads())},
               outputDirectory, nullptr, check, fileOf(outputDirectory, "transformix.log"));
    // One line per point: "... ; OutputPoint = [ x y z ] ; ...".
    std::ifstream file(result);
    std::vector<std::array<double, 3>> mapped;
    for (std::string line; std::getline(file, line);)
    {
        static const std::string kKey = "OutputPoint = [";
        const std::size_t at = line.find(kKey);
        if (at == std::string::npos)
            continue;
        // Reading stops after three numbers, so the closing bracket and the fields after it do not
        // matter.
        std::istringstream numbers(line.substr(at + kKey.size()));
        numbers.imbue(std::locale::classic());
        std::array<double, 3> point{};
        // An unreadable coordinate ends the reading, and the count test below then reports the
        // shortfall.
        if (!(numbers >> point[0] >> point[1] >> point[2]))
            break;
        mapped.push_back(point);
    }
    // Callers pair results with points by position, so a missing line would shift all that follow;
    // a partial list is refused.
    if (mapped.size() != points.size())
        throw std::runtime_error("The program transformix mapped " + std::to_string(mapped.size()) + " of " +
                                 std::to_string(points.size()) + " points (" + result + ").");
    // Reached only on success; after a failure both files stay in the folder.
    QFile::remove(QString::fromStdString(input));
    QFile::remove(QString::fromStdString(result));
    return mapped;
}

Image transformix(const Image& image, const std::string& transformParameterFile, bool logToConsole,
                  const std::string& outputDirectory, const InterruptionCheck& check)
{
    const std::string input = fileOf(outputDirectory, "input.nii");
    const std::string result = fileOf(outputDirectory, "result.nii");
    // Cleared beforehand so that the existence test after the run can only find a new file.
    QFile::remove(QString::fromStdString(result));
    // Throws std::invalid_argument for an empty image, before any program is started.
    writeImage(image, input);
    runProgram("transformix", {"-in", input, "-tp", transformParameterFile, "-out", outputDirectory, "-threads",
                                  std::to_string(elastixThreads())},
               outputDirectory, logToConsole ? &std::cout : nullptr, check,
               fileOf(outputDirectory, "transformix.log"));
    if (!QFile::exists(QString::fromStdString(result)))
        throw std::runtime_error("The program transformix wrote no result (" + result + " is missing).");
    // The voxels are in memory once this returns, so the files can be deleted afterwards.
    Image resampled = readResultImage(result);
    QFile::remove(QString::fromStdString(input));
    QFile::remove(QString::fromStdString(result));
    return resampled;
}
} // namespace feln::epi
