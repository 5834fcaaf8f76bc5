#pragma once

#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class CommonObjects2DSlice;
class Model2DRendering;
class Model3DClipping;
class Model3DRendering;
class RenderingSurfaceSet;

/// Carries slice changes to the renderers' models: a moved slice moves that
/// 2D view's plane and the 3D view's highlighted plane; a set voxel order
/// rewrites the three planes, moves the highlighted sagittal plane to the
/// mirrored column and sets the clipping orientation. Only views whose slice
/// moved since the last push are touched.
class EventHandler2DSlice : public ModelObserver<Model2DSlice, Model2DSliceEvent>
{
public:
    /// Subscribes to the bundle's slice model (events 2 and 1).
    explicit EventHandler2DSlice(CommonObjects2DSlice* objects);

    EventHandler2DSlice(const EventHandler2DSlice&) = delete;
    EventHandler2DSlice& operator=(const EventHandler2DSlice&) = delete;

    void update(Model2DSlice* model, Model2DSliceEvent event) override;

private:
    void sliceChanged();
    void voxelOrderChanged();

    int m_LastAxial;
    int m_LastCoronal;
    int m_LastSagittal;
    Model3DClipping* m_Model3DClipping;
    ModelWatch<Model2DSlice, Model2DSliceEvent> m_Model2DSlice;
    Model2DRendering* m_Model2DRendering;
    Model3DRendering* m_Model3DRendering;
    RenderingSurfaceSet* m_RenderingSurfaceSet;
};
