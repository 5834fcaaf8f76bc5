// A DICOM file of another maker (pydicom's CT_small) opened the way a user
// opens it, through the file manager of the application's main window: the
// four views must carry their captions, with the patient, institution and
// scanner texts pydicom reads from the file, the slice counters and the
// orientation letters where the caption layout puts them, and paging a view
// must rewrite its counter. Built twice: at device pixel ratio 1 and, with
// FELN_CAPTIONS_SCALE=2, at ratio 2 (QT_SCALE_FACTOR). FELN_SCREENSHOT names
// a PNG that receives the four frames side by side.
#include "tests/modules/MainWindowGlTest.h"
#include "tests/renderer/CaptionPixels.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/captions/VisSubModuleTextRenderer.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "renderer/QWidgetOpenGL.h"
#include "renderer/text/TextRenderer2DView.h"
#include "renderer/text/TextRenderer3DView.h"
#include "renderer/text/felnTextRenderer.h"
#include "shell/modules/acquisition/AcquisitionModule.h"

#include <QPainter>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#ifndef FELN_CAPTIONS_SCALE
#define FELN_CAPTIONS_SCALE 1
#endif

using captiontest::TextBox;
using captiontest::Tint;
using feln_test::waitFor;

namespace
{
const char* kCtSmall = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";

// Set before the application object exists (the fixture creates it).
const bool kScaleSet = [] {
    if (FELN_CAPTIONS_SCALE != 1)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(FELN_CAPTIONS_SCALE));
    return true;
}();

struct PydicomTexts
{
    std::string patientID, institution, model;
    bool read = false;
};

/// The file's texts as pydicom reads them (an argument list, no shell).
PydicomTexts pydicomTexts(const std::string& path)
{
    const QString script = "import sys, pydicom\n"
                           "d = pydicom.dcmread(sys.argv[1])\n"
                           "for k in ('PatientID', 'InstitutionName', 'ManufacturerModelName'):\n"
                           "    print(str(d.get(k, '')).strip())\n";
    QProcess python;
    python.setStandardErrorFile(QProcess::nullDevice());
    python.start("/usr/bin/python3", QStringList{"-c", script, QString::fromStdString(path)});
    PydicomTexts texts;
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return texts;
    std::istringstream lines(python.readAllStandardOutput().toStdString());
    texts.read = static_cast<bool>(std::getline(lines, texts.patientID)) &&
                 static_cast<bool>(std::getline(lines, texts.institution)) &&
                 static_cast<bool>(std::getline(lines, texts.model));
    return texts;
}

captiontest::TintAt tintsOf(const QImage& frame)
{
    return [&frame](int row, int column) {
        const QRgb p = frame.pixel(column, row);
        return captiontest::tintOf(qRed(p) / 255.0f, qGreen(p) / 255.0f, qBlue(p) / 255.0f);
    };
}

/// The green counter and yellow letters of a 2D caption are the only green
/// and yellow pixels of a frame whose image is grey: both are checked against
/// their boxes; white texts share their colours with the image and are not.
void expectCounterAndLetters(const QImage& frame, float ratio, const std::string& counter, const char* left,
                             const char* right, const std::string& label)
{
    const int w = frame.width(), h = frame.height();
    auto s = [ratio](int logical) { return static_cast<int>(logical * ratio); };
    const std::vector<TextBox> boxes = {
        {counter, s(20), s(5), s(15), static_cast<int>(counter.size()) * s(6), Tint::GREEN},
        {left, h / 2, s(5), s(15), s(6), Tint::YELLOW},
        {right, h / 2, w - s(10), s(15), s(6), Tint::YELLOW},
    };
    const captiontest::TintAt all = tintsOf(frame);
    const captiontest::TintAt coloured = [&all](int r, int c) {
        const Tint t = all(r, c);
        return t == Tint::GREEN || t == Tint::YELLOW ? t : Tint::NONE;
    };
    captiontest::expectTextsInBoxes(coloured, w, h, boxes, static_cast<int>(5 * ratio * ratio), label);
}

// At ratio 2 the fixture's window (1200 x 900) is larger than the screen;
// its views still render whole into their own frame buffers.
class CaptionsWindowGL : public feln_test::MainWindowGlTest
{
};
} // namespace

TEST_F(CaptionsWindowGL, DicomFileShowsItsTextsAndCountersOnTheFourViews)
{
    ASSERT_TRUE(kScaleSet);
    const PydicomTexts reference = pydicomTexts(kCtSmall);
    ASSERT_TRUE(reference.read) << "pydicom could not read " << kCtSmall;
    ASSERT_FALSE(reference.patientID.empty());

    fileManager->getController()->loadDicomFile(kCtSmall);
    auto module = moduleOfClass<AcquisitionModule>("AcquisitionModule");
    ASSERT_TRUE(module) << "CT_small did not open";
    ASSERT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000));
    auto* captions = dynamic_cast<VisSubModuleTextRendererBase*>(module->getVisSubModule("VisSubModuleTextRenderer"));
    ASSERT_NE(captions, nullptr);
    felnAcquisition* acquisition = module->getAcquisition();
    ASSERT_NE(acquisition, nullptr);

    auto* coronalWidget = dynamic_cast<QWidgetOpenGL*>(module->getRenderingSurface(VisualizationModule::VIEW_CORONAL));
    ASSERT_NE(coronalWidget, nullptr);
    // Let the dock layout give every view its share.
    waitFor([&] { return coronalWidget->height() >= 150; }, 3000);
    const float ratio = static_cast<float>(coronalWidget->devicePixelRatioF());
    EXPECT_FLOAT_EQ(ratio, static_cast<float>(FELN_CAPTIONS_SCALE));

    struct View
    {
        VisualizationModule::View view;
        TextRenderer2DView* caption;
        int slices;
        const char* suffix;
        const char* left;
        const char* right;
        int spacingAxis;
    };
    const View views[] = {
        {VisualizationModule::VIEW_AXIAL, captions->getCaptionAxial(), acquisition->getDimensions(2), "AXI", "R", "L", 2},
        {VisualizationModule::VIEW_CORONAL, captions->getCaptionCoronal(), acquisition->getDimensions(1), "COR", "R", "L", 1},
        {VisualizationModule::VIEW_SAGITTAL, captions->getCaptionSagittal(), acquisition->getDimensions(0), "SAG", "A", "P", 0},
    };
    Model2DSlice* slices = captions->getModel2DSlice();
    ASSERT_NE(slices, nullptr);
    const unsigned int current[3] = {slices->getAxialSlice(Model2DSlice::VIEW_ORDER),
                                     slices->getCoronalSlice(Model2DSlice::VIEW_ORDER),
                                     slices->getSagittalSlice(Model2DSlice::VIEW_ORDER)};
    QImage frames[4];
    for (int v = 0; v < 3; ++v)
    {
        const View& view = views[v];
        ASSERT_NE(view.caption, nullptr);
        const felnTextRenderer& texts = view.caption->getTextRenderer();
        ASSERT_EQ(texts.getTextCount(), 11u);
        const std::string counter =
            "Im: " + std::to_string(current[v]) + "/" + std::to_string(view.slices) + " " + view.suffix;
        EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::SLICE_COUNTER)->text, counter);
        EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::PATIENT_ID)->text, "ID: " + reference.patientID);
        EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::INSTITUTION)->text, reference.institution);
        EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::MANUFACTURERS_MODEL)->text, reference.model);
        EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::SLAB)->text,
                  TextRenderer2DView::slabText(static_cast<float>(acquisition->getPixelSpacing(view.spacingAxis))));
        frames[view.view] = feln_test::frameOf(*module, view.view);
        expectCounterAndLetters(frames[view.view], ratio, counter, view.left, view.right, view.suffix);
    }

    // The 3D view names its size in device pixels.
    frames[0] = feln_test::frameOf(*module, VisualizationModule::VIEW_3D);
    TextRenderer3DView* threeD = captions->getCaption3D();
    ASSERT_NE(threeD, nullptr);
    ASSERT_NE(threeD->getTextRenderer(), nullptr);
    EXPECT_EQ(threeD->getTextRenderer()->getTextInfo(1)->text,
              "w: " + std::to_string(frames[0].width()) + " h: " + std::to_string(frames[0].height()));

    // Paging the coronal view to its first slice rewrites its counter, and
    // the frame shows the shorter one.
    ASSERT_GT(views[1].slices, 9) << "the coronal view needs slices to page";
    slices->notify(slices->setCoronalSlice(1), nullptr);
    const std::string paged = "Im: 1/" + std::to_string(views[1].slices) + " COR";
    EXPECT_EQ(views[1].caption->getTextRenderer().getTextInfo(TextRenderer2DView::SLICE_COUNTER)->text, paged);
    EXPECT_EQ(views[0].caption->getCurrentSlice(), current[0]) << "the other counters stay";
    const QImage pagedFrame = feln_test::frameOf(*module, VisualizationModule::VIEW_CORONAL);
    expectCounterAndLetters(pagedFrame, ratio, paged, "R", "L", "paged coronal");

    if (const char* shot = std::getenv("FELN_SCREENSHOT"))
    {
        int w = 0, h = 0;
        for (const QImage& frame : frames)
        {
            w += frame.width();
            h = std::max(h, frame.height());
        }
        QImage montage(w, h, QImage::Format_RGB32);
        montage.fill(Qt::darkGray);
        QPainter painter(&montage);
        int x = 0;
        for (const QImage& frame : {frames[0], frames[1], pagedFrame, frames[3]})
        {
            painter.drawImage(x, 0, frame);
            x += frame.width();
        }
        painter.end();
        montage.save(QString::fromLocal8Bit(shot));
    }
}
