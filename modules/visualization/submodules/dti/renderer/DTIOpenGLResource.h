#pragma once

#include "renderer/GLObject.h"

#include <cstdint>

class DTI;
class ModelDTI;

/// The GPU tables of one DTI model's tensor field read by the tensor glyphs
/// of the 3D view: three texture buffers of RGBA 32-bit floats in voxel order
/// (x + y dimX + z dimX dimY):
/// - colour: (|e1.x|, |e1.y|, |e1.z|, FA), one texel per voxel;
/// - superquadric shape: (alpha, beta, mode, 0), one texel per voxel;
/// - transformation: four texels per voxel, the columns of the matrix that
///   stretches a unit glyph to (1, l2/l1, l3/l1), turns it onto (e1, e2, e3)
///   and moves it to the voxel centre in the 3D view's coordinates.
/// Each builder fills its table from the model's current tensor field, slice
/// by slice, and builds again when the model holds another field (a new fit)
/// than the one the table was built from; the GL names stay the same, so the
/// passes that hold them see the new field. GUI thread, with the 3D view's
/// context current. The GL objects go with the resource (a context of the
/// views' share group current), after the passes that read them.
class DTIOpenGLResource
{
public:
    explicit DTIOpenGLResource(ModelDTI* model) : m_model(model) {}
    ModelDTI* getModelDTI() const { return m_model; }

    DTIOpenGLResource(const DTIOpenGLResource&) = delete;
    DTIOpenGLResource& operator=(const DTIOpenGLResource&) = delete;

    /// Do nothing (with a diagnostic) while the model has no fitted field.
    void createTensorColorTextureBuffer();
    void createSuperquadricAttribTextureBuffer();
    /// scaleFactors: the per-axis half extents of the volume in view units.
    void createSuperquadricTransformationTextureBuffer(const float* scaleFactors);

    /// The texture names; before their table is built a diagnostic and 0.
    unsigned int getTensorColorTextureBuffer() const;
    unsigned int getSuperquadricAttribTextureBuffer() const;
    unsigned int getSuperquadricTransformationTextureBuffer() const;
    unsigned int getTensorColorBuffer() const { return m_colour.buffer; }
    unsigned int getSuperquadricAttribBuffer() const { return m_shape.buffer; }
    unsigned int getSuperquadricTransformationBuffer() const { return m_transformation.buffer; }
    bool isTensorColorTextureBufferCreated() const { return m_colour.built; }
    bool isSuperquadricAttribTextureBufferCreated() const { return m_shape.built; }
    bool isSuperquadricTransformationTextureBufferCreated() const { return m_transformation.built; }
    /// How many times a table was filled (a new field fills it again).
    unsigned int getBuildCount() const { return m_buildCount; }

    /// The texels of one voxel.
    static void colorTexel(const DTI& field, uint32_t voxel, float out[4]);
    /// Superquadric exponents of sharpness 3 from the eigenvalue magnitudes
    /// l1 >= l2 >= l3: mode 2 (axis e1) when cl >= cp, else mode 1 (axis e3).
    static void superquadricAttribTexel(float l1, float l2, float l3, float out[4]);
    static void transformationTexels(const DTI& field, uint32_t voxel, const float scaleFactors[3], float out[16]);

private:
    struct Table
    {
        bool built = false;
        GLTexture texture;
        GLBuffer buffer;
        const DTI* field = nullptr; // the field and fit the table holds
        int fit = -1;
    };
    /// The model's field when `table` must be (re)built from it, else null.
    const DTI* fieldToBuild(const Table& table, const char* builder) const;
    template <typename Fill>
    void build(Table& table, const DTI& field, unsigned int unit, unsigned int texelsPerVoxel, Fill fill);

    Table m_colour;
    Table m_shape;
    Table m_transformation;
    ModelDTI* m_model;
    unsigned int m_buildCount = 0;
};
