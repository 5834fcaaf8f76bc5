#pragma once

#include "renderer/SubRendererBase.h"

#include <memory>

class felnTextRenderer;

/// Caption pass of the 3D view: "3D view" in the top-right corner and the
/// view's size in device pixels ("w: 800 h: 600") in the top-left corner.
/// GUI thread only, with the view's context current.
class TextRenderer3DView : public SubRendererBase
{
public:
    TextRenderer3DView();
    ~TextRenderer3DView() override;

    TextRenderer3DView(const TextRenderer3DView&) = delete;
    TextRenderer3DView& operator=(const TextRenderer3DView&) = delete;

    void initialize() override;
    void render() override;
    void resize(int width, int height) override;
    void pixelRatioChanged(float ratio) override { m_PixelRatio = ratio; }

    bool isInitialized() const { return m_TextRenderer != nullptr; }
    /// Null until initialize.
    const felnTextRenderer* getTextRenderer() const { return m_TextRenderer.get(); }

private:
    int scaled(int logicalPixels) const;

    std::unique_ptr<felnTextRenderer> m_TextRenderer;
    float m_PixelRatio = 1.0f;
    int m_Width = 0;
    int m_Height = 0;
};
