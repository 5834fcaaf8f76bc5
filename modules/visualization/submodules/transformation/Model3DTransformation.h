#pragma once

#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"
#include "shell/core/FeatureState.h"
#include "shell/core/StateManager.h"

#include <glm/mat4x4.hpp>

#include <string>

enum class Model3DTransformationEvent
{
    MATRICES_CHANGED = 0,
    MOUSE_MODE_CHANGED = 1,
    ACTIVATION_CHANGED = 2
};

/// Zoom, rotation and translation of the 3D view of a tab, its mouse mode and
/// the feature "3D_TRANSFORMATION". Besides the three matrices the mouse
/// drives it holds a pre-transformation, applied to the volume before
/// everything else (registered pairs place one acquisition in the other's
/// frame with it), and a post-transformation, applied last (the oblique
/// plane locks the view with it); neither is touched by the reset.
///
/// Operations queue their events (addEvent) and the caller delivers them with
/// notify(except); only the feature handler notifies at once. The projection
/// is orthographic over [-1.3, 1.3]^2 with its depth range fitted to the
/// volume's cube. GUI thread only.
class Model3DTransformation : public NotificationAwareSubject<Model3DTransformation, Model3DTransformationEvent>
{
public:
    static constexpr const char* FEATURE = "3D_TRANSFORMATION";

    enum MouseMode
    {
        ROTATE = 0,
        MOVE = 1,
        ZOOM = 2
    };

    /// Identity matrices, ROTATE, active and enabled; event 0 pending.
    Model3DTransformation();

    Model3DTransformation(const Model3DTransformation&) = delete;
    Model3DTransformation& operator=(const Model3DTransformation&) = delete;

    /// Registers "3D_TRANSFORMATION" as a default feature of `manager` (not
    /// owned, not null) and subscribes the handler; a manager set before
    /// loses the handler and the feature.
    void setStateManager(StateManager* manager);
    /// Unsubscribes the handler and forgets the manager, leaving the feature
    /// registered there: for an owner that keeps the model longer than the
    /// manager lives.
    void releaseStateManager();
    void handle3DTransformationStateChanged(std::string name, FeatureState state);

    MouseMode getMouseMode() const { return m_MouseMode; }
    /// Queues event 1, also when the mode is unchanged.
    void setMouseMode(MouseMode mode);

    /// Identity rotation, scaling and translation; queues event 0.
    void resetTransformations();
    glm::mat4 getScalingMatrix() const { return m_Scaling; }
    glm::mat4 getRotationMatrix() const { return m_Rotation; }
    glm::mat4 getTranslationMatrix() const { return m_Translation; }
    glm::mat4 getPreTransformationMatrix() const { return m_Pre; }
    glm::mat4 getPostTransformationMatrix() const { return m_Post; }
    /// Each stores the matrix (also when unchanged) and queues event 0.
    void setScalingMatrix(const glm::mat4& matrix);
    void setRotationMatrix(const glm::mat4& matrix);
    void setTranslationMatrix(const glm::mat4& matrix);
    void setPreTransformationMatrix(const glm::mat4& matrix);
    void setPostTransformationMatrix(const glm::mat4& matrix);

    /// T x R x S, or Post x T x R x S x Pre with the flag.
    glm::mat4 getModelViewMatrix(bool withPrePost) const;
    glm::mat4 getProjectionMatrix(bool withPrePost) const;
    /// Post x T x R x S: the model-view of points given in the view
    /// coordinates the pre-transformation carries the volume into (the
    /// cursor of a registered pair's floating tab holds the reference's view
    /// coordinates, the floating volume is placed there by its
    /// pre-transformation). Drawn with getProjectionMatrix(true), the
    /// volume's own projection, such points stand on the volume's anatomy.
    glm::mat4 getModelViewMatrixOfPlacedPoints() const;

    bool isTransformationActivated() const { return m_Activated; }
    bool isEnabled() const { return m_Enabled; }
    /// Switches the feature in the manager (sparing this model's handler) and
    /// queues event 2; nothing when disabled or already in that state.
    void setTransformationActivated(bool activated);

private:
    void warnIfNotifying(const char* operation) const;

    glm::mat4 m_Pre{1.0f};
    glm::mat4 m_Post{1.0f};
    glm::mat4 m_Rotation{1.0f};
    glm::mat4 m_Scaling{1.0f};
    glm::mat4 m_Translation{1.0f};
    MouseMode m_MouseMode = ROTATE;
    bool m_Activated = true;
    bool m_Enabled = true;
    StateManager* m_StateManager = nullptr;
    StateManager::Subscription m_Subscription;
    float m_Left = -1.3f;
    float m_Right = 1.3f;
    float m_Bottom = -1.3f;
    float m_Top = 1.3f;
};
