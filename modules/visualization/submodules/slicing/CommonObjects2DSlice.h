/*
 * Passes seven model, synchronizer and view pointers around as one constructor argument. The
 * constructor copies them, the getters hand them back unchanged, and nothing is created or tested
 * for null here, so whoever reads a pointer deals with a missing object. EventHandler2DSlice reads
 * the pointers it needs once in its constructor and does not keep the bundle.
 */
#pragma once

class Model2DRendering;
class Model2DSlice;
class Model2DSliceUIState;
class Model3DClipping;
class Model3DRendering;
class RenderingSurfaceSet;
class SliceSynchronizer;

/// The slice objects of one visualization module that the slice tools and
/// the slice event handler are built from. Owns nothing; fixed at construction.
class CommonObjects2DSlice
{
public:
    // The clipping model comes first here while the slice model is the first member; the
    // initializers follow the member order, which is the order C++ initializes in, whatever order
    // the parameters have.
    CommonObjects2DSlice(Model3DClipping* clipping, Model2DSlice* slice, Model2DSliceUIState* sliceState,
                         SliceSynchronizer* synchronizer, RenderingSurfaceSet* views, Model2DRendering* rendering2D,
                         Model3DRendering* rendering3D)
        : m_Model2DSlice(slice)
        , m_Model3DClipping(clipping)
        , m_Model2DSliceUIState(sliceState)
        , m_SliceSynchronizer(synchronizer)
        , m_RenderingSurfaceSet(views)
        , m_Model2DRendering(rendering2D)
        , m_Model3DRendering(rendering3D)
    {
    }

    Model2DSlice* getModel2DSlice() const { return m_Model2DSlice; }
    Model3DClipping* getModel3DClipping() const { return m_Model3DClipping; }
    Model2DSliceUIState* getModel2DSliceUIState() const { return m_Model2DSliceUIState; }
    SliceSynchronizer* getSliceSynchronizer() const { return m_SliceSynchronizer; }
    RenderingSurfaceSet* getRenderingSurfaceSet() const { return m_RenderingSurfaceSet; }
    Model2DRendering* getModel2DRendering() const { return m_Model2DRendering; }
    Model3DRendering* getModel3DRendering() const { return m_Model3DRendering; }

private:
    Model2DSlice* m_Model2DSlice;
    Model3DClipping* m_Model3DClipping;
    Model2DSliceUIState* m_Model2DSliceUIState;
    SliceSynchronizer* m_SliceSynchronizer;
    RenderingSurfaceSet* m_RenderingSurfaceSet;
    Model2DRendering* m_Model2DRendering;
    Model3DRendering* m_Model3DRendering;
};
