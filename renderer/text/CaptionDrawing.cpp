/*
 * Converts caption distances to device pixels and wraps a text draw in the blending, depth and
 * viewport state it needs.
 */
#include "renderer/text/CaptionDrawing.h"

#include "renderer/text/felnTextRenderer.h"

#include <GL/glew.h>

namespace felnCaptionDrawing
{
// 15 logical pixels at ratio 1.5 give 22, not 23.
int scaled(int logicalPixels, float ratio) { return static_cast<int>(static_cast<float>(logicalPixels) * ratio); }

void drawOverWholeView(felnTextRenderer& texts, int width, int height)
{
    const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    glViewport(0, 0, width, height);
    texts.render();
    glDisable(GL_BLEND);
    if (depthTest == GL_TRUE)
        glEnable(GL_DEPTH_TEST);
}
} // namespace felnCaptionDrawing
