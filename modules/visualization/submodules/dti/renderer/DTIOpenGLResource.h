#pragma once

class ModelDTI;

/// The GPU tensor resources of one DTI model, shared by its glyph passes and
/// built by them when they first draw. Holds the model only; not owned.
class DTIOpenGLResource
{
public:
    explicit DTIOpenGLResource(ModelDTI* model) : m_model(model) {}
    ModelDTI* getModelDTI() const { return m_model; }

private:
    ModelDTI* m_model;
};
