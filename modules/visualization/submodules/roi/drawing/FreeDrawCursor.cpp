/*
 * Keeps a list of region outlines and draws those that match a given slice and bundle. Points go
 * only to the active outline, whose closed line is rebuilt from its whole point list each time.
 * m_Active is a position in the list, not an id, so removal has to adjust it. The shared program
 * must be set before outlines are added, because each new line takes the program m_Shared holds at
 * that moment.
 */
#include "modules/visualization/submodules/roi/drawing/FreeDrawCursor.h"

#include "renderer/primitives/FreeLineClosed.h"

#include <iostream>

FreeDrawCursor::FreeDrawCursor() : m_Shared(std::make_unique<FreeLineClosed>()) {}

FreeDrawCursor::~FreeDrawCursor() = default;

void FreeDrawCursor::setShaderProgram(felnManagementShader* program)
{
    m_Shared->setShaderProgram(program);
}

// Linear search that stops at the first match: with duplicate ids, the later outlines stay out of
// reach until the first is removed.
int FreeDrawCursor::find(int id) const
{
    for (std::size_t i = 0; i < m_Outlines.size(); ++i)
        if (m_Outlines[i].roiId == id)
            return static_cast<int>(i);
    return -1;
}

void FreeDrawCursor::addFreeDrawCursor(int id, int tractId, std::uint32_t slice, glm::vec4 colour)
{
    structFreeDrawCursor outline;
    outline.roiId = id;
    outline.slice = slice;
    outline.colour = colour;
    outline.tractId = tractId;
    outline.line = std::make_unique<FreeLineClosed>();
    outline.line->setShaderProgram(m_Shared->getShaderProgram());
    outline.line->initializePrimitive();
    m_Outlines.push_back(std::move(outline));
}

void FreeDrawCursor::addPoint(const glm::vec3& point)
{
    if (m_Active < 0 || m_Active >= static_cast<int>(m_Outlines.size()))
        return;
    structFreeDrawCursor& outline = m_Outlines[static_cast<std::size_t>(m_Active)];
    // From the second point on, the line still holds the previous loop, which must go before the
    // longer list is added. With three points stored, the fourth replaces a three-point loop by a
    // four-point one.
    if (!outline.points.empty())
        outline.line->removeLastFreeLineClosed();
    outline.points.push_back(point);
    outline.line->addFreeLineClosed(outline.points, outline.colour);
}

void FreeDrawCursor::setCurrentActiveFreeDrawCursor(int id)
{
    if (m_Outlines.empty())
    {
        std::cerr << "Attempt to Set Inexistent Free Draw Cursor" << std::endl;
        return;
    }
    const int at = find(id);
    if (at < 0)
    {
        std::cerr << "Couldn't find Free Draw Cursor Render Object with id: " << id << " for activation" << std::endl;
        return;
    }
    m_Active = at;
}

void FreeDrawCursor::setSliceCurrentActiveFreeDrawCursor(int id, std::uint32_t slice)
{
    if (m_Outlines.empty())
    {
        std::cerr << "Attempt to change Slice on Inexistent Free Draw Cursor" << std::endl;
        return;
    }
    const int at = find(id);
    if (at < 0)
    {
        std::cerr << "Couldn't find Free Draw Cursor Render Object with id: " << id << " for Slice modification"
                  << std::endl;
        return;
    }
    m_Outlines[static_cast<std::size_t>(at)].slice = slice;
    std::cout << "Set Slice for Active Free Draw with id:" << id << " for slice: " << slice << std::endl;
}

void FreeDrawCursor::removeFreeDrawCursor(int id)
{
    if (m_Outlines.empty())
    {
        std::cerr << "Attempt to remove inexistent Free Draw Cursor" << std::endl;
        return;
    }
    const int at = find(id);
    if (at < 0)
    {
        std::cerr << "Couldn't find Free Draw Cursor Render Object with id: " << id << "for removal" << std::endl;
        return;
    }
    m_Outlines.erase(m_Outlines.begin() + at);
    // Erasing shifts later positions down by one. With four outlines and position 3 active,
    // removing position 1 gives 2; removing position 3 itself also gives 2, the new last; removing
    // a sole outline gives -1.
    if (at == m_Active)
        m_Active = static_cast<int>(m_Outlines.size()) - 1;
    else if (at < m_Active)
        --m_Active; // the same outline stays active
}

void FreeDrawCursor::drawFreeDrawCursor(std::uint32_t slice, int tractId)
{
    if (!m_Enabled)
        return;
    for (structFreeDrawCursor& outline : m_Outlines)
    {
        if (outline.slice != slice || outline.tractId != tractId || outline.points.empty())
            continue;
        // A failed bind skips just this outline, so releasingRender is reached only after a
        // successful bind.
        if (!outline.line->bindingRender())
            continue;
        outline.line->setIDTextureActivated(0);
        outline.line->setGlobalTransformations(m_Projection, m_ModelView);
        outline.line->geometryRender();
        outline.line->releasingRender();
    }
}
