#pragma once

#include "renderer/felnAbstractRender.h"

#include <glm/vec4.hpp>

/// Renderer of a 2D view: clears to black and sets the centred square
/// viewport before its passes in every frame.
class felnRender2D : public felnAbstractRender
{
public:
    void initialize() override;
    void render() override;
    void resize(int width, int height) override;

    int getWidth() const { return m_Width; }
    int getHeight() const { return m_Height; }
    /// (x, y, width, height) of the square viewport last computed.
    glm::ivec4 getViewport() const { return glm::ivec4(m_ViewportX, m_ViewportY, m_ViewportWidth, m_ViewportHeight); }

private:
    void applySquareViewport();

    int m_Width = 0;
    int m_Height = 0;
    int m_ViewportX = 0;
    int m_ViewportY = 0;
    int m_ViewportWidth = 0;
    int m_ViewportHeight = 0;
};
