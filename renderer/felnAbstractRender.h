#pragma once

#include <vector>

class SubRendererBase;

/// The renderer of one view: forwards initialise, render, resize, pixel-ratio
/// and viewport notifications to its passes in insertion order. The passes are
/// not owned; the list only grows until clearSubRenderers().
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
    /// Tells every pass that the view was hidden or shown.
    virtual void updateVisibility(bool visible);

    /// Appends a pass; null and duplicates are refused with a message.
    void addSubRenderer(SubRendererBase* pass);
    /// Forgets every pass, for the owner of the passes when it deletes them
    /// while the view may still get Qt events (a window closing hides its
    /// views after its modules are gone).
    void clearSubRenderers() { m_SubRenderers.clear(); }
    const std::vector<SubRendererBase*>& getSubRenderers() const { return m_SubRenderers; }

protected:
    std::vector<SubRendererBase*> m_SubRenderers;
};
