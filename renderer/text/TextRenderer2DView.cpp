/*
 * Lays out the captions of a slice view on a grid of device pixels and draws them over the
 * picture. initialize adds the texts once; rebuildChangingTexts then rewrites the slice counter
 * and the letters and places the texts whose position depends on the view's size. setCurrentSlice,
 * setVoxelOrder and resize all end in that rebuild. Both resize and render call initialize
 * themselves, so either may be the first call.
 */
#include "renderer/text/TextRenderer2DView.h"

#include "renderer/felnGeneralFunctions.h"
#include "renderer/text/CaptionDrawing.h"
#include "renderer/text/felnTextRenderer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace
{
// Without the clamp a negative offset would wrap round: in a view 10 pixels high, 10 - 20 = -10
// would become 65526 instead of 0.
std::uint16_t gridValue(int value) { return static_cast<std::uint16_t>(std::clamp(value, 0, 65535)); }
} // namespace

TextRenderer2DView::TextRenderer2DView() : m_TextRenderer(std::make_unique<felnTextRenderer>()) {}

TextRenderer2DView::~TextRenderer2DView() = default;

int TextRenderer2DView::scaled(int logicalPixels) const { return felnCaptionDrawing::scaled(logicalPixels, m_PixelRatio); }

std::string TextRenderer2DView::sliceCounterText(TAxis axis, unsigned int slice, unsigned int slices)
{
    const char* suffix = axis == AXIAL ? "AXI" : (axis == CORONAL ? "COR" : "SAG");
    return "Im: " + std::to_string(slice) + "/" + std::to_string(slices) + " " + suffix;
}

std::string TextRenderer2DView::slabText(float millimetres)
{
    char text[30];
    // snprintf cuts a value that is too long for the buffer and still terminates the string.
    std::snprintf(text, sizeof(text), "Slab: %.3fmm", static_cast<double>(millimetres));
    return text;
}

void TextRenderer2DView::orientationLetters(TAxis axis, TVoxelOrder order, std::string& left, std::string& right)
{
    const bool sagittal = axis == SAGITTAL;
    left = sagittal ? "A" : "R";
    right = sagittal ? "P" : "L";
    // A sagittal view in neurological order thus has P on the left and A on the right.
    if (order == NEUROLOGICAL)
        std::swap(left, right);
}

std::string TextRenderer2DView::viewName(TAxis axis)
{
    return axis == AXIAL ? "Axial view" : (axis == CORONAL ? "Coronal view" : "Sagittal view");
}

void TextRenderer2DView::initialize()
{
    // A second run would append all the texts again, behind the indices that TextIndex names.
    if (m_Initialized)
        return;
    felnTextRenderer& texts = *m_TextRenderer;
    texts.initialize();
    texts.setDefaultSize(gridValue(scaled(15)), gridValue(scaled(6)));
    const std::uint16_t s5 = gridValue(scaled(5));

    // The addText calls must stay in the order of TextIndex, because the other calls address the
    // texts by these numbers. The zeros stand only until the first rebuild.
    texts.addText("Im: 0/0");
    texts.setTextOrigin(gridValue(scaled(20)), s5, SLICE_COUNTER);
    texts.setTextColor(0.0f, 1.0f, 0.0f, 1.0f, SLICE_COUNTER);
    std::string left, right;
    orientationLetters(m_Axis, m_VoxelOrder, left, right);
    // The letters, the slab, the patient ID and the birth date get no origin here: theirs depends
    // on the view's height, so rebuildChangingTexts sets it.
    texts.addText(left);
    texts.setTextColor(1.0f, 1.0f, 0.0f, 1.0f, LEFT_LETTER);
    texts.addText(right);
    texts.setTextColor(1.0f, 1.0f, 0.0f, 1.0f, RIGHT_LETTER);
    // The spacing and the acquisition texts are read only in this method, so a setter called after
    // it does not change what is shown.
    texts.addText(slabText(m_PixelSpacing));
    texts.addText(m_InstitutionName);
    texts.setTextOrigin(gridValue(scaled(20)), s5, INSTITUTION);
    texts.rightAligneText(INSTITUTION, 0);
    texts.addText(m_ManufacturesModel);
    texts.setTextOrigin(gridValue(scaled(35)), s5, MANUFACTURERS_MODEL);
    texts.rightAligneText(MANUFACTURERS_MODEL, s5);
    texts.addText(m_SeriesDescription);
    texts.setTextOrigin(gridValue(scaled(35)), s5, SERIES_DESCRIPTION);
    texts.addText("ID: " + m_PatientID);
    texts.addText("Birth: " + m_BirthDate);
    texts.addText("Study: " + m_StudyDescription);
    texts.setTextOrigin(s5, s5, STUDY_DESCRIPTION);
    texts.addText(viewName(m_Axis));
    texts.setTextOrigin(s5, s5, VIEW_NAME);
    texts.rightAligneText(VIEW_NAME, s5);
    m_Initialized = true;
}

void TextRenderer2DView::rebuildChangingTexts()
{
    // The setters may run before the texts exist. Their values are already stored, and the rebuild
    // at the end of resize picks them up.
    if (!m_Initialized)
        return;
    felnTextRenderer& texts = *m_TextRenderer;
    texts.changeText(sliceCounterText(m_Axis, m_CurrentSlice, m_MaxSlice), SLICE_COUNTER);
    std::string left, right;
    orientationLetters(m_Axis, m_VoxelOrder, left, right);
    texts.changeText(left, LEFT_LETTER);
    texts.changeText(right, RIGHT_LETTER);

    const std::uint16_t s5 = gridValue(scaled(5));
    // The vertical distance comes first, the horizontal one second. At ratio 1 a view of 800 x 600
    // puts the letters at 300, the right one at 790 across, and the slab at 580.
    texts.setTextOrigin(gridValue(m_Height / 2), s5, LEFT_LETTER);
    texts.setTextOrigin(gridValue(m_Height / 2), gridValue(m_Width - scaled(10)), RIGHT_LETTER);
    texts.setTextOrigin(gridValue(m_Height - scaled(20)), s5, SLAB);
    texts.setTextOrigin(gridValue(m_Height - scaled(35)), s5, PATIENT_ID);
    texts.rightAligneText(PATIENT_ID, s5);
    texts.setTextOrigin(gridValue(m_Height - scaled(20)), s5, BIRTH_DATE);
    texts.rightAligneText(BIRTH_DATE, s5);
}

void TextRenderer2DView::setCurrentSlice(unsigned int slice)
{
    m_CurrentSlice = slice;
    rebuildChangingTexts();
}

void TextRenderer2DView::setVoxelOrder(TVoxelOrder order)
{
    m_VoxelOrder = order;
    rebuildChangingTexts();
}

void TextRenderer2DView::resize(int width, int height)
{
    // The rebuild below returns early while there are no texts and reads m_Width and m_Height, so
    // initialize and both stores come before it.
    initialize();
    m_Width = width;
    m_Height = height;
    m_TextRenderer->setGrid(gridValue(width), gridValue(height));
    rebuildChangingTexts();
}

// Moves no text by itself. The fixed offsets are computed once in initialize, so the ratio has to
// be known before the first resize or render.
void TextRenderer2DView::pixelRatioChanged(float ratio) { m_PixelRatio = ratio; }

void TextRenderer2DView::render()
{
    initialize();
    felnCaptionDrawing::drawOverWholeView(*m_TextRenderer, m_Width, m_Height);
    // The passes of the next frame, and the cursor after this one, draw in the
    // 2D renderer's square viewport.
    felnGeneralFunctions::resetViewportToSquare(m_Width, m_Height);
}
