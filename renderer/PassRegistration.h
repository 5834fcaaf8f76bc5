#pragma once

#include <memory>

class SubRendererBase;
class felnAbstractRender;

/// The entry of one pass in one renderer's list, held by the pass itself
/// (SubRendererBase): when the pass goes, the entry takes it off the list;
/// when the renderer went first, the entry does nothing. So a renderer never
/// lists a deleted pass, whichever of the two is deleted first. Move-only.
/// GUI thread only.
class PassRegistration
{
public:
    PassRegistration() = default;
    PassRegistration(std::weak_ptr<felnAbstractRender*> renderer, SubRendererBase* pass);
    ~PassRegistration() { release(); }

    PassRegistration(PassRegistration&& other) noexcept;
    PassRegistration& operator=(PassRegistration&& other) noexcept;
    PassRegistration(const PassRegistration&) = delete;
    PassRegistration& operator=(const PassRegistration&) = delete;

    /// Takes the pass off its renderer now (nothing when the renderer is gone).
    void release();
    /// The renderer that lists the pass, or null when it is gone or released.
    felnAbstractRender* getRenderer() const;

private:
    std::weak_ptr<felnAbstractRender*> m_Renderer;
    SubRendererBase* m_Pass = nullptr;
};
