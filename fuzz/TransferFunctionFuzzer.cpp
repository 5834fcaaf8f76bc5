// A ".tff" transfer-function file loaded into the editor as its "Load TF"
// button loads one: the whole file is read first, and only a file that is
// taken puts its curves into the editor, which then builds its 4096-entry
// table. A file taken must also come back whole: the editor's curves, written
// as the editor saves them, are read again.
//
// The editor is a widget: the target runs Qt on its "offscreen" platform.

#include "FuzzSupport.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/GradientEditor.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/TransferFunctionFile.h"

#include <QApplication>
#include <QFile>
#include <QObject>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

QApplication& application()
{
    static int argc = 1;
    static char name[] = "feln_fuzz_transfer_function";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

/// The editor at the dialog's size, shown; its tables are counted and freed.
struct Editor
{
    Editor()
    {
        editor.resize(398, 4 * 40 + 5);
        editor.show();
        QApplication::processEvents();
        QObject::connect(&editor, &GradientEditor::transferFunctionChanged, [this](unsigned char* table) {
            // The receiver owns each table.
            const std::unique_ptr<unsigned char[]> received(table);
            ++tables;
        });
    }

    QApplication& app = application(); // before any widget
    GradientEditor editor;
    int tables = 0;
};

Editor& theEditor()
{
    static Editor* editor = new Editor; // lives as long as the application
    return *editor;
}

std::string fileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

/// The editor's first curves, the compiled-in presets, a grey palette, a
/// window/level ramp and curves without points.
std::vector<std::string> seeds()
{
    Editor& e = theEditor();
    std::vector<std::string> all;
    all.push_back(TransferFunctionFile::format(e.editor.getCurves()).toStdString());
    for (const char* preset : {":/dicom_rmi_new", ":/dicom_rmi_initial", ":/dicom_rmi", ":/dicom_pet",
                               ":/dicom_pet_hot_meta_blue", ":/dicom_pet_20_step"})
    {
        const std::string text = fileText(QString::fromLatin1(preset));
        if (text.empty())
        {
            std::fprintf(stderr, "the preset %s is not compiled in\n", preset);
            std::exit(1);
        }
        all.push_back(text);
    }
    all.push_back("2\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 1\n1 0\n");
    e.editor.setStateGrayScale(true);
    e.editor.updateStepsWindowing(400, 300, 0, 1000);
    all.push_back(TransferFunctionFile::format(e.editor.getCurves()).toStdString());
    all.push_back("0\n0\n0\n0\n");
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    feln_fuzz::initializeTarget(seeds);
    theEditor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    feln_fuzz::writeInputFiles({{"curves.tff", std::string(reinterpret_cast<const char*>(data), size)}});
    const QString path = QString::fromStdString((feln_fuzz::inputFolder() / "curves.tff").string());
    TransferFunctionFile::Curves curves;
    QString error;
    if (!TransferFunctionFile::read(path, curves, error))
    {
        if (error.isEmpty())
            std::abort(); // a refusal must say why
        return 0;
    }
    Editor& e = theEditor();
    e.editor.setStateGrayScale(false);
    const int before = e.tables;
    e.editor.loadFromCurves(curves);
    if (e.tables == before)
        std::abort(); // a file taken reaches the volume as a new table

    // What the editor would save of it reads back.
    TransferFunctionFile::Curves saved;
    QString reason;
    if (!TransferFunctionFile::parse(TransferFunctionFile::format(e.editor.getCurves()), saved, reason))
        std::abort();
    return 0;
}
