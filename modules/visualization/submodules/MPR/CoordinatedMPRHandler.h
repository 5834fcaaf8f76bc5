#pragma once

#include "modules/visualization/submodules/MPR/ModelMPR.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

#include <glm/mat4x4.hpp>

class RegisterCoordinationData;

/// Keeps the oblique planes of a registered pair together: a change of the
/// reference or the register tab's plane is copied unchanged to the other of
/// the two, and to the floating tab, whose 2D views are drawn on the
/// reference's planes, with its 3D copy carried into the floating volume's
/// view coordinates through M (floating view -> reference view): the point
/// through inverse(M), the normal through transpose(M), each read and written
/// as ModelMPR keeps them (the point's x reversed), so that the floating 3D
/// view's cut (ModelMPR::getClippingPlane) goes through the same anatomy as
/// the reference's. The pair's shared guard
/// stops the copies from echoing back. Observes the register and reference
/// models (events 2, 3, 1), writes the floating one; owns none. Leaves the
/// models it observes when destroyed.
class CoordinatedMPRHandler : public ModelObserver<ModelMPR, ModelMPREvent>
{
public:
    CoordinatedMPRHandler() = default;

    CoordinatedMPRHandler(const CoordinatedMPRHandler&) = delete;
    CoordinatedMPRHandler& operator=(const CoordinatedMPRHandler&) = delete;

    void setModelMPRRegister(ModelMPR* model);
    void setModelMPRReference(ModelMPR* model);
    void setModelMPRFloating(ModelMPR* model) { m_Floating = model; }
    /// M: floating view coordinates -> reference view coordinates.
    void setRegistrationMatrix(const glm::mat4& matrix) { m_FloatingViewToReferenceView = matrix; }
    void setRegisterCoordinationData(RegisterCoordinationData* data) { m_Coordination = data; }

    void update(ModelMPR* source, ModelMPREvent event) override;
    /// Copies what `event` changed; nothing when a model is missing.
    void coordinateData(ModelMPR* from, ModelMPR* to, ModelMPREvent event, bool crossing);
    /// Copies everything (the pair's first copy after its views exist);
    /// nothing when a model is missing or a copy is running.
    void coordinateData(ModelMPR* from, ModelMPR* to, bool crossing);

private:
    void setDirection(int direction);

    ModelWatch<ModelMPR, ModelMPREvent> m_Register;
    ModelWatch<ModelMPR, ModelMPREvent> m_Reference;
    ModelMPR* m_Floating = nullptr;
    glm::mat4 m_FloatingViewToReferenceView{1.0f};
    RegisterCoordinationData* m_Coordination = nullptr;
};
