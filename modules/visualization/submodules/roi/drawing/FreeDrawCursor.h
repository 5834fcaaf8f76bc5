#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class FreeLineClosed;
class felnManagementShader;

/// The outlines of one 2D view's ROI pass: one record per region, each drawn
/// as one closed line loop by its own FreeLineClosed with the pass's shared
/// program. Points are in the view's drawing coordinates. Every operation
/// that changes an outline creates or fills GPU buffers: the view's context
/// must be current. GUI thread only.
class FreeDrawCursor
{
public:
    struct structFreeDrawCursor
    {
        int roiId = 0;
        std::uint32_t slice = 0;
        std::unique_ptr<FreeLineClosed> line;
        std::vector<glm::vec3> points;
        glm::vec4 colour{1.0f};
        int tractId = -1;
    };

    FreeDrawCursor();
    ~FreeDrawCursor();
    FreeDrawCursor(const FreeDrawCursor&) = delete;
    FreeDrawCursor& operator=(const FreeDrawCursor&) = delete;

    void setShaderProgram(felnManagementShader* program);
    void setEnableFreeDrawCursor(bool on) { m_Enabled = on; }
    bool isEnabled() const { return m_Enabled; }
    void setProjectionMatrix(const glm::mat4& m) { m_Projection = m; }
    void setModelViewMatrix(const glm::mat4& m) { m_ModelView = m; }
    void initFreeDrawCursor() {}

    /// Appends an outline without points; the active outline stays.
    void addFreeDrawCursor(int id, int tractId, std::uint32_t slice, glm::vec4 colour);
    /// Appends the point to the active outline (dropped when there is none).
    void addPoint(const glm::vec3& point);
    void setCurrentActiveFreeDrawCursor(int id);
    void setSliceCurrentActiveFreeDrawCursor(int id, std::uint32_t slice);
    /// Removes the first outline of the id; the last outline becomes active
    /// when it was the active one.
    void removeFreeDrawCursor(int id);
    /// Draws the outlines of the slice and the bundle, in list order.
    void drawFreeDrawCursor(std::uint32_t slice, int tractId);

    const std::vector<structFreeDrawCursor>& getOutlines() const { return m_Outlines; }
    /// The active outline's position, -1 when there is none.
    int getActivePosition() const { return m_Active; }

private:
    int find(int id) const;

    std::vector<structFreeDrawCursor> m_Outlines;
    std::unique_ptr<FreeLineClosed> m_Shared;
    glm::mat4 m_Projection{1.0f};
    glm::mat4 m_ModelView{1.0f};
    bool m_Enabled = false;
    int m_Active = -1;
};
