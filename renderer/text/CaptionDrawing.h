#pragma once

class felnTextRenderer;

/// What the caption passes share.
namespace felnCaptionDrawing
{
/// A distance in logical pixels expressed in device pixels: x * ratio, truncated.
int scaled(int logicalPixels, float ratio);

/// Draws the texts over the whole width x height view: alpha blending (source
/// alpha, one minus source alpha for the colours, one and one for alpha), the
/// viewport (0, 0, width, height) and no depth test while drawing. Blending is
/// off afterwards, the depth test as it was; the viewport is left to the caller.
void drawOverWholeView(felnTextRenderer& texts, int width, int height);
} // namespace felnCaptionDrawing
