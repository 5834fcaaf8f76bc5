#pragma once

#include "modules/visualization/submodules/MPR/ModelMPR.h"
#include "renderer/ControllerRenderingSurface.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

#include <iostream>
#include <memory>
#include <stdexcept>

/// Switches the ray caster's plane clipping with reformatting and hands it
/// the cutting plane whenever the plane moves (also while reformatting is
/// off: the ray caster ignores the plane then). It only observes the model;
/// it is never attached to a view.
///
/// A ray caster that is not initialised yet cannot take the settings: they
/// are kept and handed over as soon as it is. RayCaster needs
/// isInitialized(), addInitializationListener(std::function<void()>),
/// setMPRActivated(bool) and setClippingPlane(const glm::vec4&).
template <class RayCaster>
class ControllerMouseHandlerMPR3D : public ControllerRenderingSurface, public ModelObserver<ModelMPR, ModelMPREvent>
{
public:
    /// Subscribes to the model's events 2 and 3.
    explicit ControllerMouseHandlerMPR3D(ModelMPR* model)
    {
        watchModel(this, m_Model, model, {ModelMPREvent::STATE_CHANGED, ModelMPREvent::PLANE_CHANGED});
    }

    ControllerMouseHandlerMPR3D(const ControllerMouseHandlerMPR3D&) = delete;
    ControllerMouseHandlerMPR3D& operator=(const ControllerMouseHandlerMPR3D&) = delete;

    void setRaycastingVolumeRenderer3D(RayCaster* rayCaster) { m_RayCaster = rayCaster; }
    RayCaster* getRaycastingVolumeRenderer3D() const { return m_RayCaster; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_Views = views; }

    void update(ModelMPR* model, ModelMPREvent event) override
    {
        if (model == nullptr)
            return;
        switch (event)
        {
        case ModelMPREvent::STATE_CHANGED:
            makeContextCurrent();
            if (m_RayCaster != nullptr)
            {
                if (model->isActivated())
                    apply([this, model] {
                        m_RayCaster->setMPRActivated(true);
                        m_RayCaster->setClippingPlane(model->getClippingPlane());
                    });
                else
                    apply([this] { m_RayCaster->setMPRActivated(false); });
            }
            repaint();
            break;
        case ModelMPREvent::PLANE_CHANGED:
            if (m_RayCaster == nullptr)
                return;
            makeContextCurrent();
            apply([this, model] { m_RayCaster->setClippingPlane(model->getClippingPlane()); });
            repaint();
            break;
        default:
            break;
        }
    }

private:
    template <class Step>
    void apply(Step step)
    {
        if (!m_RayCaster->isInitialized())
        {
            // Applied once the 3D view has made the ray caster, with the state
            // the model has then.
            if (!m_WaitingForRayCaster)
            {
                m_WaitingForRayCaster = true;
                std::weak_ptr<char> alive = m_Alive;
                m_RayCaster->addInitializationListener([this, alive] {
                    if (alive.expired())
                        return;
                    m_WaitingForRayCaster = false;
                    applyCurrentState();
                });
            }
            return;
        }
        try
        {
            step();
        }
        catch (const std::runtime_error& error)
        {
            std::cerr << "ControllerMouseHandlerMPR3D::update -->> " << error.what() << std::endl;
        }
    }

    void applyCurrentState()
    {
        if (m_Model == nullptr || m_RayCaster == nullptr || !m_RayCaster->isInitialized())
            return;
        m_RayCaster->setMPRActivated(m_Model->isActivated());
        m_RayCaster->setClippingPlane(m_Model->getClippingPlane());
    }

    void makeContextCurrent() const
    {
        if (m_Views != nullptr && m_Views->getRenderingSurface3D() != nullptr)
            m_Views->getRenderingSurface3D()->setRenderingContext();
    }

    void repaint() const
    {
        if (m_Views != nullptr)
            m_Views->update3DRendering();
    }

    RayCaster* m_RayCaster = nullptr;
    RenderingSurfaceSet* m_Views = nullptr;
    ModelWatch<ModelMPR, ModelMPREvent> m_Model;
    bool m_WaitingForRayCaster = false;
    std::shared_ptr<char> m_Alive = std::make_shared<char>(0);
};
