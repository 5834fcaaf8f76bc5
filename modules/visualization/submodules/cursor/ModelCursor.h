#pragma once

#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "shell/core/EventNotifier.h"
#include "shell/core/FeatureState.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/core/StateManager.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <map>
#include <string>

/// Keys of the cursor's notifier, and the event handed to its subscribers.
enum class ModelCursorEvent
{
    NO_EVENT = 0,
    STATE = 1,     ///< activation or enabled flag changed
    MODE = 2,      ///< movable / locked changed
    POSITION = 3,  ///< the point moved
    DRAW_TYPE = 4  ///< a shape was set (also the one already set)
};

/// The drawn shape of the cursor.
enum DrawCursorType
{
    CROSS = 0,
    RADIUS = 1,
    LINE = 2,
    INVISIBLE = 3
};

/// The cursor of one visualization tab: one point of the volume in view
/// coordinates (the volume centred at the origin, each axis spanning plus or
/// minus its physical extent over the largest one), placed by the mouse in
/// any view, followed by the three 2D slices and following them back.
///
/// It holds the shape, the mode (movable, locked) and the activation and
/// enabled flags, tied to the features "MOVABLE_CURSOR" (default) and
/// "LOCKED_CURSOR" of the module's StateManager: the cursor is activated
/// while the feature of its mode is active. Observed through its keyed
/// notifier (keys = ModelCursorEvent); setters return the event, the caller
/// notifies it skipping its own subscription id. GUI thread only.
///
/// Slice index k <-> coordinate, with p the half voxel size and s the half
/// extent of an axis: axial z = 2 k pz - sz, coronal y = sy - 2 k py,
/// sagittal x = 2 k px - sx (radiological) or sx - 2 k px (neurological);
/// the inverse truncates the quotient (SliceCoordinates).
class ModelCursor : public EventNotifier<ModelCursorEvent, ModelCursor*, ModelCursorEvent>,
                    public ModelObserver<Model2DSlice, Model2DSliceEvent>
{
public:
    enum Mode
    {
        MOVABLE = 0,
        LOCKED = 1
    };

    static constexpr const char* MOVABLE_FEATURE = "MOVABLE_CURSOR";
    static constexpr const char* LOCKED_FEATURE = "LOCKED_CURSOR";

    /// Activated, enabled, movable, radiological, Cross, at the origin.
    ModelCursor();

    ModelCursor(const ModelCursor&) = delete;
    ModelCursor& operator=(const ModelCursor&) = delete;

    // Wiring (the owner, right after construction).
    void setModelViewMatrix3D(const glm::mat4& m) { m_ModelView3D = m; }
    void setProjectionMatrix3D(const glm::mat4& m) { m_Projection3D = m; }
    void setModelViewMatrixAxial(const glm::mat4& m) { m_ModelViewAxial = m; }
    void setProjectionMatrixAxial(const glm::mat4& m) { m_ProjectionAxial = m; }
    void setModelViewMatrixCoronal(const glm::mat4& m) { m_ModelViewCoronal = m; }
    void setProjectionMatrixCoronal(const glm::mat4& m) { m_ProjectionCoronal = m; }
    void setModelViewMatrixSagittal(const glm::mat4& m) { m_ModelViewSagittal = m; }
    void setProjectionMatrixSagittal(const glm::mat4& m) { m_ProjectionSagittal = m; }
    /// Subscribes to the slice model's events 2 and 1 (leaving the previous
    /// one) and remembers its slices; the position is not recomputed.
    void setModel2DSlice(Model2DSlice* model);
    Model2DSlice* getModel2DSlice() const { return m_Model2DSlice; }
    /// Half voxel size (3 values) and half extent (4 values) in view coordinates.
    void setPhyScale(const float* scale);
    void setScaleFactors(const float* factors);
    /// Registers or joins the two cursor features (a manager set before loses
    /// this model's handlers and both features).
    void setStateManager(StateManager* manager);
    /// Leaves the state manager without touching its features: for an owner
    /// that keeps the model longer than the manager lives.
    void release();

    // Placing the cursor; each returns the event to notify.
    /// x, y in device pixels from the top left; viewport (x, y, width,
    /// height); size the view's width and height. Return 3.
    ModelCursorEvent setCursorPositionFromAxialView(int x, int y, const int* viewport, const int* size);
    ModelCursorEvent setCursorPositionFromCoronalView(int x, int y, const int* viewport, const int* size);
    ModelCursorEvent setCursorPositionFromSagittalView(int x, int y, const int* viewport, const int* size);
    /// `depth` is the window depth (0..1) of the picked point. 0, with
    /// nothing changed, when the point lies outside the viewport or the depth
    /// is that of the empty background (1 or more) or not a number.
    ModelCursorEvent setCursorPositionFrom3DView(glm::ivec2 mouse, glm::vec4 viewport, glm::ivec2 size, float depth);
    /// Stores the point as it is; the slices do not move. Returns 3.
    ModelCursorEvent setCursorPosition3D(glm::vec3 position);
    void setFlagSync2DSlice(bool sync) { m_Sync2DSlices = sync; }
    bool getFlagSync2DSlice() const { return m_Sync2DSlices; }

    // Reading the position.
    glm::vec3 getCursorPosition3D() const { return m_Position; }
    /// The point in each 2D view's drawing frame.
    glm::vec3 getCursorPositionAxial() const;
    glm::vec3 getCursorPositionCoronal() const;
    glm::vec3 getCursorPositionSagittal() const;
    /// out[0] sagittal (x), out[1] coronal (y), out[2] axial (z) index of the
    /// point in the current voxel order; not bounded above.
    void getCursorPosition3DAsSliceCoordinates(std::uint16_t* out) const;

    // State, mode and shape.
    /// 1, or 0 when unchanged.
    ModelCursorEvent setActivated(bool activated);
    bool isActivated() const { return m_Activated; }
    bool isEnabled() const { return m_Enabled; }
    /// False once the module has given its cursor up to a registered pair
    /// (either feature disabled in its StateManager), already while the
    /// disabling switches the cursor off.
    bool isNavigable() const;
    /// 2, or 0 when unchanged.
    ModelCursorEvent setCursorMode(const Mode& mode);
    Mode getCursorMode() const { return m_Mode; }
    bool isLocked() const { return m_Mode == LOCKED; }
    bool isMovable() const { return m_Mode == MOVABLE; }
    /// Always 4.
    ModelCursorEvent setDrawCursorType(DrawCursorType type);
    DrawCursorType getDrawCursorType() const { return m_DrawType; }
    std::map<DrawCursorType, std::string> getMapDrawCursorType() const { return m_DrawTypeNames; }
    /// 1 radiological, 0 neurological; the position is not recomputed.
    void setRadiologicalVoxelOrder() { m_VoxelOrder = 1; }
    void setNeurologicalVoxelOrder() { m_VoxelOrder = 0; }
    int getVoxelOrder() const { return m_VoxelOrder; }

    void update(Model2DSlice* model, Model2DSliceEvent event) override;
    void handleCursorStateChanged(std::string feature, FeatureState state);

    // The conversions (SliceCoordinates) with this cursor's scales and voxel order.
    float axialPosition(std::uint16_t k) const;
    float coronalPosition(std::uint16_t k) const;
    /// With a voxel order other than 0 or 1, `current` is returned.
    float sagittalPosition(std::uint16_t k, float current) const;
    std::uint16_t axialIndex(float z) const;
    std::uint16_t coronalIndex(float y) const;
    std::uint16_t sagittalIndex(float x) const;

private:
    void warnIfNotifying(const char* operation) const;
    glm::vec3 unproject2D(int x, int y, const int* viewport, const int* size, const glm::mat4& modelView,
                          const glm::mat4& projection) const;
    void update2DSlices();
    void rememberSlices();
    void leaveStateManager(bool removeFeatures);

    glm::vec3 m_Position{0.0f};
    int m_VoxelOrder = 1;
    ModelWatch<Model2DSlice, Model2DSliceEvent> m_Model2DSlice;
    StateManager* m_StateManager = nullptr;
    StateManager::Subscription m_MovableSubscription;
    StateManager::Subscription m_LockedSubscription;
    float m_PhyScale[3] = {0.0f, 0.0f, 0.0f};
    float m_ScaleFactors[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool m_Sync2DSlices = true;
    bool m_Activated = true;
    bool m_Enabled = true;
    DrawCursorType m_DrawType = CROSS;
    std::map<DrawCursorType, std::string> m_DrawTypeNames;
    std::uint16_t m_RememberedSlices[3] = {0, 0, 0}; // axial, coronal, sagittal
    Mode m_Mode = MOVABLE;
    glm::mat4 m_ModelView3D{1.0f};
    glm::mat4 m_Projection3D{1.0f};
    glm::mat4 m_ModelViewAxial{1.0f};
    glm::mat4 m_ProjectionAxial{1.0f};
    glm::mat4 m_ModelViewCoronal{1.0f};
    glm::mat4 m_ProjectionCoronal{1.0f};
    glm::mat4 m_ModelViewSagittal{1.0f};
    glm::mat4 m_ProjectionSagittal{1.0f};
};
