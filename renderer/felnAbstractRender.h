#pragma once

#include <vector>

class SubRendererBase;

/// The renderer of one view: forwards initialise, render, resize, pixel-ratio
/// and viewport notifications to its passes in insertion order. The passes are
/// not owned; the list only grows.
class felnAbstractRender
{
public:
    felnAbstractRender() = default;
    virtual ~felnAbstractRender() = default;

    felnAbstractRender(const felnAbstractRender&) = delete;
    felnAbstractRender& operator=(const felnAbstractRender&) = delete;

    virtual void initialize();
    virtual void render();
    virtual void resize(int width, int height);
    virtual void updatePixelRatio(float ratio);
    virtual void updateViewport(int x, int y, int width, int height);

    /// Appends a pass; null and duplicates are refused with a message.
    void addSubRenderer(SubRendererBase* pass);
    const std::vector<SubRendererBase*>& getSubRenderers() const { return m_SubRenderers; }

protected:
    std::vector<SubRendererBase*> m_SubRenderers;
};
