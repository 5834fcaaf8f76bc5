/*
 * Stores the quad corners, texture coordinates and matrices of the three 2D views as three objects
 * of one class. The model's constructor gives each view its own pair of events and its own half
 * extents, so the shared setter code reports the right view. Setters store and return an event but
 * do not notify.
 */
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"

#include <iostream>

// a and b are half the quad's width and height around the origin. With scale factors 1, 0.5 and
// 0.25 the axial view gets 1 by 0.5, the coronal 1 by 0.25 and the sagittal 0.5 by 0.25. The
// texture coordinates start out the same in each view: the first grows with x, the second falls
// from 1 to 0 as y rises.
Model2DRendering::SliceData::SliceData(Model2DRendering* owner, Model2DRenderingEvent planeEvent,
                                       Model2DRenderingEvent matrixEvent, const float scaleFactors[4], float a,
                                       float b)
    : m_Positions{{a, b, 0}, {-a, b, 0}, {-a, -b, 0}, {a, -b, 0}},
      m_TexCoords{{1, 0, 0.5f}, {0, 0, 0.5f}, {0, 1, 0.5f}, {1, 1, 0.5f}}, m_PlaneEvent(planeEvent),
      m_MatrixEvent(matrixEvent), m_Owner(owner)
{
    // The owner is still being constructed at this point, so its pointer may be stored but not
    // used.
    for (int i = 0; i < 4; ++i)
        m_ScaleFactors[i] = scaleFactors[i];
}

Model2DRenderingEvent Model2DRendering::SliceData::setPlanePos(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3)
{
    // The warning does not stop the change: the corners are stored anyway, and observers served
    // later in the same round may read the new ones.
    if (m_Owner != nullptr && m_Owner->isNotifying())
        std::cerr << "Model2DRendering::SliceData::setPlanePos -->> A notification is in progress!" << std::endl;
    m_Positions[0] = p0;
    m_Positions[1] = p1;
    m_Positions[2] = p2;
    m_Positions[3] = p3;
    // setPlaneTexCoord() returns the same event, so it does not tell which of the two changed.
    return m_PlaneEvent;
}

void Model2DRendering::SliceData::getPlanePos(glm::vec3& p0, glm::vec3& p1, glm::vec3& p2, glm::vec3& p3) const
{
    p0 = m_Positions[0];
    p1 = m_Positions[1];
    p2 = m_Positions[2];
    p3 = m_Positions[3];
}

Model2DRenderingEvent Model2DRendering::SliceData::setPlaneTexCoord(glm::vec3 t0, glm::vec3 t1, glm::vec3 t2,
                                                                   glm::vec3 t3)
{
    if (m_Owner != nullptr && m_Owner->isNotifying())
        std::cerr << "Model2DRendering::SliceData::setPlaneTexCoord -->> A notification is in progress!" << std::endl;
    // Reordering these without the corners would turn or mirror the image on the quad.
    m_TexCoords[0] = t0;
    m_TexCoords[1] = t1;
    m_TexCoords[2] = t2;
    m_TexCoords[3] = t3;
    return m_PlaneEvent;
}

void Model2DRendering::SliceData::getPlaneTexCoord(glm::vec3& t0, glm::vec3& t1, glm::vec3& t2, glm::vec3& t3) const
{
    t0 = m_TexCoords[0];
    t1 = m_TexCoords[1];
    t2 = m_TexCoords[2];
    t3 = m_TexCoords[3];
}

// Shares its event with setProjectionMatrix(). Neither warns during a notification, unlike the
// plane setters.
Model2DRenderingEvent Model2DRendering::SliceData::setModelViewMatrix(const glm::mat4& matrix)
{
    m_ModelView = matrix;
    return m_MatrixEvent;
}

Model2DRenderingEvent Model2DRendering::SliceData::setProjectionMatrix(const glm::mat4& matrix)
{
    m_Projection = matrix;
    return m_MatrixEvent;
}

// Axial views span x and y, coronal x and z, sagittal y and z.
Model2DRendering::Model2DRendering(const float scaleFactors[4])
    : m_Axial(this, Model2DRenderingEvent::AXIAL_PLANE, Model2DRenderingEvent::AXIAL_MATRICES, scaleFactors,
              scaleFactors[0], scaleFactors[1]),
      m_Coronal(this, Model2DRenderingEvent::CORONAL_PLANE, Model2DRenderingEvent::CORONAL_MATRICES, scaleFactors,
                scaleFactors[0], scaleFactors[2]),
      m_Sagittal(this, Model2DRenderingEvent::SAGITTAL_PLANE, Model2DRenderingEvent::SAGITTAL_MATRICES, scaleFactors,
                 scaleFactors[1], scaleFactors[2])
{
    for (int i = 0; i < 4; ++i)
        m_ScaleFactors[i] = scaleFactors[i];
}

// The caller provides room for four floats; the array size in the parameter is not enforced.
void Model2DRendering::getScaleFactors(float out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = m_ScaleFactors[i];
}
