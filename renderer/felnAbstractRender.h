#pragma once

#include <memory>
#include <vector>

class PassRegistration;
class SubRendererBase;

/// The renderer of one view: forwards initialise, render, resize, pixel-ratio
/// and viewport notifications to its passes in insertion order. The passes are
/// not owned: each pass holds the registration made when it was added, which
/// takes it off the list when the pass is deleted (PassRegistration), so the
/// list never holds a deleted pass, in whichever order passes and renderer go.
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

    /// Appends a pass; null and duplicates are refused with a message. The
    /// pass stays listed until it is deleted.
    void addSubRenderer(SubRendererBase* pass);
    const std::vector<SubRendererBase*>& getSubRenderers() const { return m_SubRenderers; }

    /// Expires when this renderer is deleted: for those that hold a plain
    /// pointer to it (its passes' registrations, its view).
    std::weak_ptr<felnAbstractRender*> getLifetime() const { return m_Self; }

protected:
    std::vector<SubRendererBase*> m_SubRenderers;

private:
    friend class PassRegistration;
    /// Takes `pass` off the list (its registration is going).
    void forgetSubRenderer(const SubRendererBase* pass);

    std::shared_ptr<felnAbstractRender*> m_Self = std::make_shared<felnAbstractRender*>(this);
};
