/*
 * Turns file descriptions into one JSON document and pipes it to a Python script that does the
 * writing. PydicomElements gathers [tag, VR, value] triples; writeWithPydicom joins them with
 * paths and pixels, then blocks until the script exits. Failures come back as text.
 */
#include "PydicomWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace feln_test
{

PydicomElements& PydicomElements::add(uint32_t tag, const char* vr, const QJsonValue& value)
{
    // Eight hex digits plus the terminating null: 0x00280010 becomes "00280010", its leading zeros
    // kept.
    char text[9];
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(tag));
    m_elements.append(QJsonArray{QString(text), QString(vr), value});
    return *this;
}

PydicomElements& PydicomElements::sequence(uint32_t tag, const std::vector<PydicomElements>& items)
{
    // Each item becomes its own array of triples, so an item may itself hold sequences.
    QJsonArray list;
    for (const PydicomElements& item : items)
        list.append(item.json());
    return add(tag, "SQ", list);
}

std::string writeWithPydicom(const std::vector<PydicomFile>& files)
{
    QJsonArray descriptions;
    for (const PydicomFile& file : files)
    {
        QJsonObject description;
        description["path"] = QString::fromStdString(file.path.string());
        description["elements"] = file.elements.json();
        if (file.pixels.rows > 0)
        {
            QJsonArray values;
            // JSON numbers travel as doubles, exact for integers up to 2^53 in magnitude.
            for (const int64_t value : file.pixels.values)
                values.append(static_cast<double>(value));
            QJsonObject pixels;
            pixels["rows"] = file.pixels.rows;
            pixels["columns"] = file.pixels.columns;
            pixels["frames"] = static_cast<double>(file.pixels.frames);
            pixels["bits_allocated"] = file.pixels.bitsAllocated;
            pixels["bits_stored"] = file.pixels.bitsStored;
            pixels["signed"] = file.pixels.isSigned;
            pixels["values"] = values;
            description["pixels"] = pixels;
        }
        descriptions.append(description);
    }
    QJsonObject document;
    document["files"] = descriptions;

    QProcess python;
    python.start("/usr/bin/python3", QStringList{QStringLiteral(FELN_PYDICOM_WRITER)});
    if (!python.waitForStarted(60000))
        return "/usr/bin/python3 did not start";
    python.write(QJsonDocument(document).toJson(QJsonDocument::Compact));
    // Ends the script's standard input, so that a read to the end can return.
    python.closeWriteChannel();
    // Five minutes for the whole batch, since one process writes every file.
    if (!python.waitForFinished(300000))
    {
        python.kill();
        python.waitForFinished();
        return "pydicom_writer.py did not finish";
    }
    // The exit code suffix keeps the message non-empty even when standard error is, so a failure
    // cannot pass for success.
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return QString::fromUtf8(python.readAllStandardError()).toStdString() + " (exit code " +
               std::to_string(python.exitCode()) + ")";
    return std::string();
}

} // namespace feln_test
