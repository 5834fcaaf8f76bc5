#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <memory>
#include <string>

class felnManagementShader;

/// Turns the visible-voxel list into a five-word command record in a GPU
/// buffer, without reading anything back: a reduce pass splits the list into
/// ten strided lanes (visible voxels and largest pixel count per lane), a
/// scan pass combines the lanes into the record. The scan shader decides the
/// record's layout (see the derived classes). GUI thread, with the 3D view's
/// context current and a vertex array bound.
class BaseIndirectRenderingCommandProcessing
{
public:
    BaseIndirectRenderingCommandProcessing();
    virtual ~BaseIndirectRenderingCommandProcessing();

    BaseIndirectRenderingCommandProcessing(const BaseIndirectRenderingCommandProcessing&) = delete;
    BaseIndirectRenderingCommandProcessing& operator=(const BaseIndirectRenderingCommandProcessing&) = delete;

    /// Resource name of the scan geometry shader; set before initialize().
    void setScanProcessingGeometryShaderPath(const std::string& path) { m_scanGeometryShaderPath = path; }

    virtual void initialize();
    /// listTexture: the RG32I texture-buffer view of the visible-voxel list.
    virtual void process(unsigned int listTexture);

    GLuint getRenderingCommandBuffer() const { return m_commandBuffer; }
    felnManagementShader* getScanProcessingShaderProgram() const { return m_scanProgram.get(); }
    GLuint getReduceBuffer() const { return m_reduceBuffer; }
    bool isInitialized() const { return m_reduceProgram != nullptr; }

private:
    void initializeReduceProcessing();
    void initializeScanProcessing();
    void doReduceStepProcessing(unsigned int listTexture);
    void doScanStepProcessing();

    GLTransformFeedback m_reduceFeedback;
    GLBuffer m_reduceBuffer;
    std::unique_ptr<felnManagementShader> m_reduceProgram;
    std::unique_ptr<felnManagementShader> m_scanProgram;
    GLTransformFeedback m_scanFeedback;
    GLBuffer m_commandBuffer;
    std::string m_scanGeometryShaderPath;
    GLTexture m_reduceTexture;
};

/// The record of the superquadric glyphs: word 0 the tessellation level g of
/// the base glyph mesh (3 + 2 m^(1/4) truncated, at most 30, m the largest
/// pixel count), words 1..4 the draw-arrays-indirect command (6 g^2
/// vertices, one instance per visible voxel, 0, 0).
class IndirectRenderingCommandProcessing : public BaseIndirectRenderingCommandProcessing
{
public:
    IndirectRenderingCommandProcessing();
};

/// The record read back by the CPU for the ODF glyphs: the largest pixel
/// count, 0, the number of visible voxels, 0, 0.
class VisibleVoxelsGPUProcessingToCPU
{
public:
    VisibleVoxelsGPUProcessingToCPU();

    void initialize() { m_processing.initialize(); }
    void process(unsigned int listTexture) { m_processing.process(listTexture); }
    /// Reads the record: the number of listed voxels and the largest pixel count.
    void getVisibleVoxelsAmountPixelOccupancy(unsigned int* count, unsigned int* maxPixels) const;
    const BaseIndirectRenderingCommandProcessing& getProcessing() const { return m_processing; }

private:
    BaseIndirectRenderingCommandProcessing m_processing;
};
