#pragma once

#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/BaseGlyphRendererProgramShader.h"

#include <GL/glew.h>

#include <memory>
#include <string>

class BaseSuperquadricTess;
class felnManagementShader;

/// A superquadric glyph program over the three tensor tables (colour, shape,
/// transformation): compiles the vertex and fragment shaders named by the
/// derived class, sets the lighting and the voxel factor (1 / the largest
/// dimension: the longest half axis of a glyph in view units).
class BaseSuperquadricRendererProgramShader : public BaseGlyphRendererProgramShader
{
public:
    BaseSuperquadricRendererProgramShader(const unsigned short* dims, unsigned int colourTable, unsigned int shapeTable,
                                          unsigned int transformationTable);
    ~BaseSuperquadricRendererProgramShader() override;

    void initialize() override;
    void setModelViewMatrix(glm::mat4 matrix) override;
    void setProjectionMatrix(glm::mat4 matrix) override;

    bool isInitialized() const { return m_initialized; }
    float getVoxelFactor() const { return m_voxelFactor; }
    felnManagementShader* getProgram() const { return m_program.get(); }

protected:
    /// Need the program bound.
    void setLighting();
    void setVoxelFactor();
    /// Feeds "voxel_index" from the visible-voxel list, one entry per instance.
    void setInstancedVertexAttribBuffer();

    std::unique_ptr<felnManagementShader> m_program;
    std::string m_vertexShaderName;
    std::string m_fragmentShaderName;
    unsigned int m_colourTable;
    unsigned int m_shapeTable;
    unsigned int m_transformationTable;
    short m_voxelIndexLocation = -1;
    short m_positionLocation = -1;
    bool m_initialized = false;
    float m_voxelSize[3];
    float m_voxelFactor;
};

/// The instanced superquadric glyphs: the base mesh tessellated at the
/// command's level, drawn once per visible voxel by one indirect draw whose
/// command is read from byte 4 of the command buffer.
class InstancedSuperquadricRendererProgramShader : public BaseSuperquadricRendererProgramShader
{
public:
    InstancedSuperquadricRendererProgramShader(const unsigned short* dims, unsigned int colourTable,
                                               unsigned int shapeTable, unsigned int transformationTable);
    ~InstancedSuperquadricRendererProgramShader() override;

    void initialize() override;
    void execute() override;
    /// After initialize().
    void setRenderingCommandBufferID(unsigned int buffer) override;
    void enableBlending(bool on) override;

    BaseSuperquadricTess* getTessellator() const { return m_tessellator.get(); }

private:
    std::unique_ptr<BaseSuperquadricTess> m_tessellator;
    GLuint m_baseMeshBuffer = 0;
};
