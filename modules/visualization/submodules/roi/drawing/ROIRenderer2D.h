#pragma once

#include "renderer/SubRendererBase.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>

class FreeDrawCursor;
class felnManagementShader;

/// The ROI pass of one 2D view: draws the outlines of the view's current
/// slice that belong to the bundle being edited, while ROI drawing is on.
/// The outline operations create or fill GPU buffers: the view's context
/// must be current. The view initialises the pass when its context is
/// ready; outline operations before that change nothing. GUI thread only.
class ROIRenderer2D : public SubRendererBase
{
public:
    ROIRenderer2D();
    /// Needs the view's context current once initialised.
    ~ROIRenderer2D() override;
    ROIRenderer2D(const ROIRenderer2D&) = delete;
    ROIRenderer2D& operator=(const ROIRenderer2D&) = delete;

    void initialize() override;
    void render() override;
    void resize(int, int) override {}
    void viewportChanged(int x, int y, int width, int height) override;
    const int* getViewport() const { return m_Viewport; }
    bool isInitialized() const { return m_Initialized; }

    void setROIDrawingActivated(bool on);
    bool isROIDrawingActivated() const { return m_DrawingActivated; }
    void setCurrentSlice(std::uint16_t slice) { m_Slice = slice; }
    std::uint16_t getCurrentSlice() const { return m_Slice; }
    void setCurrentTractID(int tractId) { m_TractId = tractId; }
    int getCurrentTractID() const { return m_TractId; }
    void setModelViewMatrix(const glm::mat4& m) { m_ModelView = m; }
    void setProjectionMatrix(const glm::mat4& m) { m_Projection = m; }
    glm::mat4 getModelViewMatrix() const { return m_ModelView; }
    glm::mat4 getProjectionMatrix() const { return m_Projection; }

    void addNewROI(int roiId, int tractId, glm::vec4 colour);
    void addPoint(const glm::vec3& point);
    void setCurrentActiveROI(int roiId);
    void removeROI(int roiId);
    void setROISlice(int roiId, std::uint32_t slice);

    /// The outlines (null before initialisation).
    FreeDrawCursor* getFreeDrawCursor() const { return m_Cursor.get(); }

private:
    std::unique_ptr<FreeDrawCursor> m_Cursor;
    std::unique_ptr<felnManagementShader> m_Program;
    bool m_DrawingActivated = false;
    bool m_Initialized = false;
    std::uint16_t m_Slice = 0;
    glm::mat4 m_Projection{1.0f};
    glm::mat4 m_ModelView{1.0f};
    int m_Viewport[4] = {0, 0, 0, 0};
    int m_TractId = -1;
};
