#pragma once

#include <list>

class felnAbstractMesh;

/// Keeps the last mesh the painting controller handed over before smoothing
/// its border. It reduces nothing: the mesh is recorded, never read through
/// or owned (the pointer may outlive the mesh), and the list stays empty.
class Decimate
{
public:
    Decimate() = default;
    virtual ~Decimate() = default;

    Decimate(const Decimate&) = delete;
    Decimate& operator=(const Decimate&) = delete;

    /// Records the mesh; only the last one given is kept.
    void addMesh(felnAbstractMesh* mesh) { m_Mesh = mesh; }
    /// The mesh recorded last (null before any), for comparison only.
    const felnAbstractMesh* getMesh() const { return m_Mesh; }

private:
    felnAbstractMesh* m_Mesh = nullptr;
    std::list<felnAbstractMesh*> m_Meshes;
};
