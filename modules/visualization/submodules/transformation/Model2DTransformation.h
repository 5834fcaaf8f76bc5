#pragma once

#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"

#include <glm/mat4x4.hpp>

enum class Model2DTransformationEvent
{
    NONE = 0,
    SAGITTAL_CHANGED = 1, ///< matrices of the sagittal view
    AXIAL_CHANGED = 2,    ///< matrices of the axial view
    CORONAL_CHANGED = 3,  ///< matrices of the coronal view
    MOUSE_MODE_CHANGED = 4
};

/// Zoom, rotation and translation of each of the three 2D views of a tab, and
/// the mouse mode the 2D views share. A view's model-view matrix is
/// translation x rotation x scaling (a vertex is scaled first); its
/// projection is an orthographic projection over [-1, 1]^2 whose depth range
/// is fitted to the volume's cube under that model-view matrix, recomputed by
/// every change. Setters do not notify: they return the event the caller
/// notifies. GUI thread only.
class Model2DTransformation : public NotificationAwareSubject<Model2DTransformation, Model2DTransformationEvent>
{
public:
    enum MouseMode
    {
        ROTATE = 0,
        MOVE = 1,
        ZOOM = 2
    };

    /// The matrices of one view.
    class TransformationData
    {
    public:
        /// `owner` (not owned) is the model whose notifications the setters
        /// watch; the matrices are set by the owner's reset.
        TransformationData(Model2DTransformationEvent event, Model2DTransformation* owner);

        glm::mat4 getRotationMatrix() const { return m_Rotation; }
        glm::mat4 getScalingMatrix() const { return m_Scaling; }
        glm::mat4 getTranslationMatrix() const { return m_Translation; }
        glm::mat4 getProjectionMatrix() const { return m_Projection; }
        /// translation x rotation x scaling.
        glm::mat4 getModelViewMatrix() const;

        /// Store the matrix (also when unchanged), recompute the projection
        /// and return the view's event.
        Model2DTransformationEvent setRotationMatrix(const glm::mat4& matrix);
        Model2DTransformationEvent setScalingMatrix(const glm::mat4& matrix);
        Model2DTransformationEvent setTranslationMatrix(const glm::mat4& matrix);
        /// Identity rotation, scaling and translation; returns the view's event.
        Model2DTransformationEvent resetTransformations();
        void updateProjection();

        Model2DTransformationEvent getEvent() const { return m_Event; }

    private:
        void warnIfNotifying(const char* operation) const;

        glm::mat4 m_Rotation{1.0f};
        glm::mat4 m_Scaling{1.0f};
        glm::mat4 m_Translation{1.0f};
        glm::mat4 m_Projection{1.0f};
        Model2DTransformationEvent m_Event;
        Model2DTransformation* m_Owner;
    };

    /// Every view reset, mouse mode ROTATE; nothing notified.
    Model2DTransformation();

    Model2DTransformation(const Model2DTransformation&) = delete;
    Model2DTransformation& operator=(const Model2DTransformation&) = delete;

    TransformationData& getAxialData() { return m_Axial; }
    TransformationData& getCoronalData() { return m_Coronal; }
    TransformationData& getSagittalData() { return m_Sagittal; }

    MouseMode getMouseMode() const { return m_MouseMode; }
    /// 4 when the mode changed, 0 when it was already set.
    Model2DTransformationEvent setMouseMode(MouseMode mode);

private:
    TransformationData m_Axial;
    TransformationData m_Coronal;
    TransformationData m_Sagittal;
    MouseMode m_MouseMode = ROTATE;
};
