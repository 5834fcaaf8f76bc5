/*
 * Draws two captions over a 3D view, its name and its current size. The text renderer is created
 * by initialize; before that, resize only stores the size, which initialize then writes into the
 * second text, and render draws nothing.
 */
#include "renderer/text/TextRenderer3DView.h"

#include "renderer/text/CaptionDrawing.h"
#include "renderer/text/felnTextRenderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace
{
std::uint16_t gridValueOf3DView(int value) { return static_cast<std::uint16_t>(std::clamp(value, 0, 65535)); }

std::string sizeText(int width, int height) { return "w: " + std::to_string(width) + " h: " + std::to_string(height); }
} // namespace

TextRenderer3DView::TextRenderer3DView() = default;

TextRenderer3DView::~TextRenderer3DView() = default;

int TextRenderer3DView::scaled(int logicalPixels) const { return felnCaptionDrawing::scaled(logicalPixels, m_PixelRatio); }

void TextRenderer3DView::initialize()
{
    if (!m_TextRenderer)
        m_TextRenderer = std::make_unique<felnTextRenderer>();
    felnTextRenderer& texts = *m_TextRenderer;
    // The text count serves as the initialised flag: a repeated call would otherwise append both
    // captions again.
    if (texts.getTextCount() > 0)
        return;
    texts.initialize();
    texts.setDefaultSize(gridValueOf3DView(scaled(15)), gridValueOf3DView(scaled(6)));
    const std::uint16_t s5 = gridValueOf3DView(scaled(5));
    texts.addText("3D view");
    texts.setTextOrigin(s5, s5, 0);
    texts.rightAligneText(0, s5);
    // Becomes text 1, the index that resize uses to rewrite the size.
    texts.addText(sizeText(m_Width, m_Height));
    texts.setTextOrigin(s5, s5, 1);
}

void TextRenderer3DView::resize(int width, int height)
{
    m_Width = width;
    m_Height = height;
    if (!m_TextRenderer)
        return;
    // initialize does not call setGrid, so the view's size reaches the grid only through a resize
    // that comes after it.
    m_TextRenderer->setGrid(gridValueOf3DView(width), gridValueOf3DView(height));
    m_TextRenderer->changeText(sizeText(width, height), 1);
}

void TextRenderer3DView::render()
{
    if (!m_TextRenderer)
        return;
    GLint viewport[4] = {0, 0, 0, 0};
    // Must be read before drawOverWholeView, which sets the viewport to the whole view and leaves
    // it so.
    glGetIntegerv(GL_VIEWPORT, viewport);
    felnCaptionDrawing::drawOverWholeView(*m_TextRenderer, m_Width, m_Height);
    // Passes after this one, and those of the next frame, find the viewport
    // they had.
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}
