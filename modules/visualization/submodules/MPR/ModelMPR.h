#pragma once

#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"
#include "shell/core/FeatureState.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/core/StateManager.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <string>

class Model2DTransformation;

enum class ModelMPREvent
{
    NONE = 0,
    MOUSE_MODE_CHANGED = 1,
    STATE_CHANGED = 2, ///< activation, enabled flag or 3D-view lock
    PLANE_CHANGED = 3
};

/// The oblique (multi-planar) reformatting plane of one visualization tab: a
/// point and a normal that the user turns or drags with the left button in
/// the 2D views. Each 2D view draws the plane's trace; the 3D ray caster
/// cuts the volume away on the normal's side and shows the cut face; while
/// the 3D view is locked it looks along the normal. Moving the plane moves
/// the three slices through its point.
///
/// The plane is kept twice: the 2D copy that the mouse edits and the 3D copy
/// (with a fourth component) used for the cutting plane and the 3D view; in
/// a tab of its own the 3D copy follows the 2D one, in a registered pair the
/// coordination writes it through the registration matrix. The point is
/// stored in view coordinates with x reversed (x = -x of the view); the
/// normal in view coordinates.
///
/// The feature "MULTIPLANAR" of the module's StateManager switches it; it
/// conflicts with "2D_SLICE", "2D_TRANSFORMATION", "MOVABLE_CURSOR",
/// "LOCKED_CURSOR", "SLICE_SYNCRONIZER", "2DSLICE_TO_3DCLIPPING_SYNC" and
/// "HIGHLIGHTED_3D_PLANE". Setters return the event; the caller notifies.
/// GUI thread only.
class ModelMPR : public NotificationAwareSubject<ModelMPR, ModelMPREvent>,
                 public ModelObserver<Model2DSlice, Model2DSliceEvent>
{
public:
    static constexpr const char* FEATURE = "MULTIPLANAR";

    enum MouseMode
    {
        ROTATE = 0,
        MOVE = 1
    };

    /// Unlocked, inactive, enabled, rotate mode, radiological, the initial
    /// plane through the centre with the normal (-2^-23, -0.70710677, 0.70710677).
    ModelMPR();

    ModelMPR(const ModelMPR&) = delete;
    ModelMPR& operator=(const ModelMPR&) = delete;

    // Wiring.
    /// Registers or joins "MULTIPLANAR" (a manager set before loses the
    /// handler and the feature).
    void setStateManager(StateManager* manager);
    void setModel2Dtransformation(Model2DTransformation* model) { m_Model2DTransformation = model; }
    /// Subscribes to the slice model's event 2 only (leaving the previous one).
    void setModel2DSlice(Model2DSlice* model);
    Model2DSlice* getModel2DSlice() const { return m_Model2DSlice; }
    void setPhyScale(const float scale[3]);
    void setScaleFactors(const float factors[4]);
    /// Leaves the state manager, features left as they are: for an owner that
    /// keeps the model longer than the manager lives.
    void release();

    // Mode, activation and lock.
    MouseMode getMouseMode() const { return m_MouseMode; }
    /// Always 1.
    ModelMPREvent setMouseMode(MouseMode mode);
    bool isActivated() const { return m_Activated; }
    bool isEnabled() const { return m_Enabled; }
    /// Switches "MULTIPLANAR" in the state manager (sparing this model's own
    /// handler); always 2.
    ModelMPREvent setActivated(bool on);
    bool useMultiplanar3DTransormation() const { return m_Lock3DView; }
    /// 0 when unchanged, else 2.
    ModelMPREvent setUseMultiplanar3DTransormation(bool lock);

    // The plane.
    glm::vec3 getPMean2D() const { return m_Point2D; }
    glm::vec3 getDirection2D() const { return m_Direction2D; }
    /// Always 3.
    ModelMPREvent setPMean2D(glm::vec3 point);
    ModelMPREvent setDirection2D(glm::vec3 direction);
    glm::vec4 getPMean3D() const { return m_Point3D; }
    glm::vec4 getDirection3D() const { return m_Direction3D; }
    ModelMPREvent setPMean3D(glm::vec4 point);
    ModelMPREvent setDirection3D(glm::vec4 direction);

    // Mouse (x, y in device pixels from the top left; viewport the view's
    // square viewport x, y, width, height).
    void setInitMousePositionAxial(int x, int y, const int* viewport);
    void setInitMousePositionCoronal(int x, int y, const int* viewport);
    void setInitMousePositionSagittal(int x, int y, const int* viewport);
    /// One drag step; the caller then notifies event 3.
    void setMousePositionAxial(int x, int y, const int* viewport);
    void setMousePositionCoronal(int x, int y, const int* viewport);
    void setMousePositionSagittal(int x, int y, const int* viewport);
    /// Turn the normal from two unprojected mouse points (drawing coordinates).
    void rotateAxialMPR(const float* previous, const float* current);
    void rotateCoronalMPR(const float* previous, const float* current);
    void rotateSagittalMPR(const float* previous, const float* current);
    /// Move the point to the current unprojected mouse point.
    void translateAxialMPR(const float* previous, const float* current);
    void translateCoronalMPR(const float* previous, const float* current);
    void translateSagittalMPR(const float* previous, const float* current);
    /// Moves the three slices through the point and notifies the slice model.
    void update2DSlices();

    // What the views draw.
    /// The trace in the view's drawing coordinates: the segment p1-p2 (length
    /// 2, across the view) through the centre c and the normal tick c-tick.
    void getAxialMPRCoordinates(glm::vec3& p1, glm::vec3& p2, glm::vec3& c, glm::vec3& tick) const;
    void getCoronalMPRCoordinates(glm::vec3& p1, glm::vec3& p2, glm::vec3& c, glm::vec3& tick) const;
    void getSagittalMPRCoordinates(glm::vec3& p1, glm::vec3& p2, glm::vec3& c, glm::vec3& tick) const;
    /// The cutting plane in texture coordinates of the volume (each axis 0 to 1).
    glm::vec4 getClippingPlane() const;
    /// The rotation that turns the 3D normal onto the 3D view's axis. A normal
    /// that gives no rotation (zero, or along x) keeps the matrix given last.
    glm::mat4 getMultiplanarReformating3DMatrix() const;

    void update(Model2DSlice* model, Model2DSliceEvent event) override;
    void handleMultiplanarStateChanged(std::string name, FeatureState state);

    /// 1 radiological, 0 neurological.
    int getRadiologicalFlag() const { return m_Radiological; }
    int getFeatureSubscriptionId() const { return m_Subscription.id(); }

private:
    enum View
    {
        AXIAL,
        CORONAL,
        SAGITTAL
    };

    void warnIfNotifying(const char* operation) const;
    void setInitMousePosition(int x, int y, const char* operation);
    void setMousePosition(View view, int x, int y, const int* viewport, const char* operation);
    void rotate(View view, const float* previous, const float* current);
    void translate(View view, const float* previous, const float* current);
    /// The coordinate of the point along the view's depth, from its current slice.
    void refreshDepthCoordinate(View view);
    void traceOf(View view, glm::vec3& p1, glm::vec3& p2, glm::vec3& c, glm::vec3& tick) const;
    bool radiological() const { return m_Radiological == 1; }

    int m_Radiological = 1;
    bool m_Lock3DView = false;
    bool m_Activated = false;
    bool m_Enabled = true;
    MouseMode m_MouseMode = ROTATE;
    ModelWatch<Model2DSlice, Model2DSliceEvent> m_Model2DSlice;
    StateManager* m_StateManager = nullptr;
    StateManager::Subscription m_Subscription;
    float m_PhyScale[3] = {0.0f, 0.0f, 0.0f};
    float m_ScaleFactors[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Model2DTransformation* m_Model2DTransformation = nullptr;
    int m_CurrentMouse[2] = {0, 0};
    int m_PreviousMouse[2] = {0, 0};
    glm::vec3 m_Direction2D{-1.1920929e-7f, -0.70710677f, 0.70710677f};
    glm::vec3 m_Point2D{0.0f};
    glm::vec4 m_Direction3D{-1.1920929e-7f, -0.70710677f, 0.70710677f, 1.0f};
    glm::vec4 m_Point3D{0.0f, 0.0f, 0.0f, 1.0f};
    mutable glm::mat4 m_Last3DMatrix{1.0f};
};
