#pragma once

#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

enum class Model2DRenderingEvent
{
    AXIAL_PLANE = 1, ///< texture coordinates of the axial slice
    CORONAL_PLANE = 2,
    SAGITTAL_PLANE = 3,
    PLANE_POSITIONS = 4, ///< corners of all three views
    AXIAL_MATRICES = 5,  ///< model-view or projection of the axial view
    CORONAL_MATRICES = 6,
    SAGITTAL_MATRICES = 7
};

/// What the three slice passes draw: per 2D view the quad's corners in view
/// space, their 3D volume-texture coordinates and the view's matrices.
/// Setters return the event to notify; callers notify at once.
class Model2DRendering : public NotificationAwareSubject<Model2DRendering, Model2DRenderingEvent>
{
public:
    /// One 2D view. Corners and texture coordinates go together by index.
    class SliceData
    {
    public:
        SliceData(Model2DRendering* owner, Model2DRenderingEvent planeEvent, Model2DRenderingEvent matrixEvent,
                  const float scaleFactors[4], float a, float b);

        /// Returns the view's plane event (1, 2 or 3).
        Model2DRenderingEvent setPlanePos(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3);
        void getPlanePos(glm::vec3& p0, glm::vec3& p1, glm::vec3& p2, glm::vec3& p3) const;
        Model2DRenderingEvent setPlaneTexCoord(glm::vec3 t0, glm::vec3 t1, glm::vec3 t2, glm::vec3 t3);
        void getPlaneTexCoord(glm::vec3& t0, glm::vec3& t1, glm::vec3& t2, glm::vec3& t3) const;
        /// Return the view's matrix event (5, 6 or 7).
        Model2DRenderingEvent setModelViewMatrix(const glm::mat4& matrix);
        Model2DRenderingEvent setProjectionMatrix(const glm::mat4& matrix);
        glm::mat4 getModelViewMatrix() const { return m_ModelView; }
        glm::mat4 getProjectionMatrix() const { return m_Projection; }

    private:
        glm::vec3 m_Positions[4];
        glm::vec3 m_TexCoords[4];
        glm::mat4 m_ModelView{1.0f};
        glm::mat4 m_Projection{1.0f};
        Model2DRenderingEvent m_PlaneEvent;
        Model2DRenderingEvent m_MatrixEvent;
        Model2DRendering* m_Owner;
        float m_ScaleFactors[4];
    };

    explicit Model2DRendering(const float scaleFactors[4]);

    Model2DRendering(const Model2DRendering&) = delete;
    Model2DRendering& operator=(const Model2DRendering&) = delete;

    SliceData& getAxialData() { return m_Axial; }
    SliceData& getCoronalData() { return m_Coronal; }
    SliceData& getSagittalData() { return m_Sagittal; }
    void getScaleFactors(float out[4]) const;

private:
    SliceData m_Axial;
    SliceData m_Coronal;
    SliceData m_Sagittal;
    float m_ScaleFactors[4];
};
