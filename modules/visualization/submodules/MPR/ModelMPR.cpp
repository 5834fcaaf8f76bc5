/*
 * Keeps an oblique plane, given by a point and a normal, and turns mouse drags in the 2D views
 * into changes of it. A drag step enters through setMousePosition(), which unprojects the old and
 * new mouse points, lets rotate() or translate() edit the 2D copy, copies that to the 3D one and
 * moves the slices with update2DSlices(). The trace getters read the 2D copy, the cutting plane
 * and the 3D view matrix the 3D copy. Both scale arrays start at zero and must be set before
 * slices or the cutting plane are computed. Setters return an event for the caller to send, while
 * the observer callbacks notify by themselves.
 */
#include "modules/visualization/submodules/MPR/ModelMPR.h"

#include "modules/visualization/submodules/slicing/SliceCoordinates.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "shell/core/ModelWatch.h"
#include "shell/core/StateManager.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
using SliceObserver = ModelObserver<Model2DSlice, Model2DSliceEvent>;

// Threshold below which a mouse movement, a normal component or an axis length counts as zero, so
// that the code does not divide by it.
constexpr float EPSILON = 1.1920929e-7f; // single-precision epsilon

const std::vector<std::string>& conflicts()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> names = {"2D_SLICE",          "2D_TRANSFORMATION",
                                                   "MOVABLE_CURSOR",    "LOCKED_CURSOR",
                                                   "SLICE_SYNCRONIZER", "2DSLICE_TO_3DCLIPPING_SYNC",
                                                   "HIGHLIGHTED_3D_PLANE"};
    return names;
}

float toFloat(double value)
{
    return static_cast<float>(value);
}
} // namespace

ModelMPR::ModelMPR() = default;

void ModelMPR::warnIfNotifying(const char* operation) const
{
    // Only logs: the calling setter still carries out its change.
    if (isNotifying())
        std::cerr << "ModelMPR::" << operation << " -->> A notification is in progress!" << std::endl;
}

// --- wiring ----------------------------------------------------------------

void ModelMPR::setStateManager(StateManager* manager)
{
    if (manager == m_StateManager)
        return;
    if (m_StateManager != nullptr)
    {
        // The handler is dropped before the feature is removed, so the old manager has no callback
        // into this model left when removeFeature() runs.
        m_Subscription.reset();
        m_StateManager->removeFeature(FEATURE);
    }
    m_StateManager = manager;
    if (manager == nullptr)
        return;
    // The result is false when the feature was already there. The model then takes over its
    // current activation below, as no state change will arrive to report it.
    const bool added = manager->addStateWithRestrictions(FEATURE, conflicts());
    m_Subscription = StateManager::Subscription(*manager, FEATURE, [this](std::string name, FeatureState state) {
        handleMultiplanarStateChanged(std::move(name), state);
    });
    if (!added)
        m_Activated = manager->isActivated(FEATURE);
}

void ModelMPR::setModel2DSlice(Model2DSlice* model)
{
    // Subscribes to the voxel order event alone, the one update() acts on. Slice changes,
    // including those made by update2DSlices(), are not asked for.
    watchModel(static_cast<SliceObserver*>(this), m_Model2DSlice, model, {Model2DSliceEvent::VOXEL_ORDER_CHANGED});
}

void ModelMPR::release()
{
    // Unlike setStateManager(nullptr), this leaves the feature registered in the manager. It has
    // to run while the manager is still alive, since the subscription is given back to it.
    if (m_StateManager != nullptr)
        m_Subscription.reset();
    m_StateManager = nullptr;
}

void ModelMPR::setPhyScale(const float scale[3])
{
    for (int i = 0; i < 3; ++i)
        m_PhyScale[i] = scale[i];
}

void ModelMPR::setScaleFactors(const float factors[4])
{
    // Copies four values, so the array must hold four, though the conversions here read only the
    // first three: half the extent of the volume along x, y and z, as getClippingPlane() shows.
    for (int i = 0; i < 4; ++i)
        m_ScaleFactors[i] = factors[i];
}

// --- mode, activation, lock ------------------------------------------------

ModelMPREvent ModelMPR::setMouseMode(MouseMode mode)
{
    warnIfNotifying("setMouseMode");
    m_MouseMode = mode;
    return ModelMPREvent::MOUSE_MODE_CHANGED;
}

ModelMPREvent ModelMPR::setActivated(bool on)
{
    warnIfNotifying("setActivated");
    // Stored before the manager is told, so that a state callback for the same change would find
    // nothing changed and send no second event. Passing the subscription's id identifies this
    // model's own handler to the manager.
    m_Activated = on;
    if (m_StateManager != nullptr)
    {
        if (on)
            m_StateManager->activateFeature(FEATURE, m_Subscription.id());
        else
            m_StateManager->deactivateFeature(FEATURE, m_Subscription.id(), true);
    }
    return ModelMPREvent::STATE_CHANGED;
}

ModelMPREvent ModelMPR::setUseMultiplanar3DTransormation(bool lock)
{
    // Unlike the other setters, this one compares first, so that a repeated value gives NONE and
    // the caller has nothing to send.
    if (lock == m_Lock3DView)
        return ModelMPREvent::NONE;
    m_Lock3DView = lock;
    return ModelMPREvent::STATE_CHANGED;
}

// --- plane -----------------------------------------------------------------

ModelMPREvent ModelMPR::setPMean2D(glm::vec3 point)
{
    warnIfNotifying("setPMean2D");
    // Changes the 2D copy alone: neither the 3D copy nor the slices follow until the next
    // setMousePosition() or an explicit call.
    m_Point2D = point;
    return ModelMPREvent::PLANE_CHANGED;
}

ModelMPREvent ModelMPR::setDirection2D(glm::vec3 direction)
{
    warnIfNotifying("setDirection2D");
    m_Direction2D = direction;
    return ModelMPREvent::PLANE_CHANGED;
}

ModelMPREvent ModelMPR::setPMean3D(glm::vec4 point)
{
    warnIfNotifying("setPMean3D");
    // Lets a caller give the 3D copy a value of its own. It lasts until the next mouse step, which
    // overwrites it from the 2D copy.
    m_Point3D = point;
    return ModelMPREvent::PLANE_CHANGED;
}

ModelMPREvent ModelMPR::setDirection3D(glm::vec4 direction)
{
    warnIfNotifying("setDirection3D");
    m_Direction3D = direction;
    return ModelMPREvent::PLANE_CHANGED;
}

// --- mouse -----------------------------------------------------------------

void ModelMPR::setInitMousePosition(int x, int y, const char* operation)
{
    warnIfNotifying(operation);
    // Stored as the current position because the first drag step moves it to the previous one; the
    // drag is thus measured from where the button went down. The viewport that the three public
    // variants receive is not needed for this.
    m_CurrentMouse[0] = x;
    m_CurrentMouse[1] = y;
}

void ModelMPR::setInitMousePositionAxial(int x, int y, const int*)
{
    setInitMousePosition(x, y, "setInitMousePositionAxial");
}

void ModelMPR::setInitMousePositionCoronal(int x, int y, const int*)
{
    setInitMousePosition(x, y, "setInitMousePositionCoronal");
}

void ModelMPR::setInitMousePositionSagittal(int x, int y, const int*)
{
    setInitMousePosition(x, y, "setInitMousePositionSagittal");
}

void ModelMPR::setMousePositionAxial(int x, int y, const int* viewport)
{
    setMousePosition(AXIAL, x, y, viewport, "setMousePositionAxial");
}

void ModelMPR::setMousePositionCoronal(int x, int y, const int* viewport)
{
    setMousePosition(CORONAL, x, y, viewport, "setMousePositionCoronal");
}

void ModelMPR::setMousePositionSagittal(int x, int y, const int* viewport)
{
    setMousePosition(SAGITTAL, x, y, viewport, "setMousePositionSagittal");
}

void ModelMPR::setMousePosition(View view, int x, int y, const int* viewport, const char* operation)
{
    warnIfNotifying(operation);
    // Shifted before anything else, even when no transformation or viewport is given, so that each
    // step starts where the last one ended.
    m_PreviousMouse[0] = m_CurrentMouse[0];
    m_PreviousMouse[1] = m_CurrentMouse[1];
    m_CurrentMouse[0] = x;
    m_CurrentMouse[1] = y;

    if (m_Model2DTransformation != nullptr && viewport != nullptr)
    {
        const Model2DTransformation::TransformationData& data =
            view == AXIAL     ? m_Model2DTransformation->getAxialData()
            : view == CORONAL ? m_Model2DTransformation->getCoronalData()
                              : m_Model2DTransformation->getSagittalData();
        // Matrices of the view the mouse is in; unprojecting through them gives points in the same
        // drawing coordinates that traceOf() produces.
        const glm::mat4 modelView = data.getModelViewMatrix();
        const glm::mat4 projection = data.getProjectionMatrix();
        // The view's height: that of a square viewport centred in it.
        const float height = static_cast<float>(viewport[3] + 2 * viewport[1]);
        const glm::vec4 vp(static_cast<float>(viewport[0]), static_cast<float>(viewport[1]),
                           static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
        // Mouse y runs down from the top and GL's y runs up from the bottom, hence height minus y.
        // For a view 600 wide and 800 high the square viewport is (0, 100, 600, 600), the height
        // 600 + 2 * 100 = 800, and mouse y 200 becomes 600.
        const glm::vec3 cur = glm::unProjectNO(
            glm::vec3(static_cast<float>(x), height - static_cast<float>(y), 1.0f), modelView, projection, vp);
        const glm::vec3 prev = glm::unProjectNO(glm::vec3(static_cast<float>(m_PreviousMouse[0]),
                                                          height - static_cast<float>(m_PreviousMouse[1]), 1.0f),
                                                modelView, projection, vp);
        const float current[3] = {cur.x, cur.y, cur.z};
        const float previous[3] = {prev.x, prev.y, prev.z};
        if (m_MouseMode == ROTATE)
        {
            // A step of at most one pixel in both directions turns nothing, because so short a
            // movement gives an unsteady angle.
            if (std::abs(x - m_PreviousMouse[0]) > 1 || std::abs(y - m_PreviousMouse[1]) > 1)
                rotate(view, previous, current);
        }
        else if (m_MouseMode == MOVE)
        {
            translate(view, previous, current);
        }
    }

    // The 3D copy follows even if the plane did not move, which replaces anything set through
    // setPMean3D() or setDirection3D(). The fourth component of the direction is only filler: the
    // cutting plane and the view matrix read x, y and z.
    m_Point3D = glm::vec4(m_Point2D, 1.0f);
    m_Direction3D = glm::vec4(m_Direction2D, 1.0f);
    update2DSlices();
}

void ModelMPR::refreshDepthCoordinate(View view)
{
    // Without a slice model the point keeps its old depth.
    if (m_Model2DSlice == nullptr)
        return;
    // A drag fixes two coordinates of the point; the third, across the view, comes from the slice
    // on display. The direction along each axis must agree with update2DSlices(): axial along,
    // coronal against, and sagittal against in radiological order but along in neurological order.
    switch (view)
    {
    case AXIAL:
        m_Point2D.z = SliceCoordinates::alongAxis(m_Model2DSlice->getAxialSlice(Model2DSlice::VIEW_ORDER),
                                                  m_PhyScale[2], m_ScaleFactors[2]);
        break;
    case CORONAL:
        m_Point2D.y = SliceCoordinates::againstAxis(m_Model2DSlice->getCoronalSlice(Model2DSlice::VIEW_ORDER),
                                                    m_PhyScale[1], m_ScaleFactors[1]);
        break;
    case SAGITTAL: {
        const std::uint16_t k = m_Model2DSlice->getSagittalSlice(Model2DSlice::VIEW_ORDER);
        m_Point2D.x = radiological() ? SliceCoordinates::againstAxis(k, m_PhyScale[0], m_ScaleFactors[0])
                                     : SliceCoordinates::alongAxis(k, m_PhyScale[0], m_ScaleFactors[0]);
        break;
    }
    }
}

void ModelMPR::rotate(View view, const float* previous, const float* current)
{
    if (std::abs(previous[0] - current[0]) < EPSILON && std::abs(previous[1] - current[1]) < EPSILON &&
        std::abs(previous[2] - current[2]) < EPSILON)
        return;
    const glm::vec3 fromPoint = glm::vec3(previous[0], previous[1], previous[2]) - m_Point2D;
    const glm::vec3 toPoint = glm::vec3(current[0], current[1], current[2]) - m_Point2D;
    const float fromLength = glm::length(fromPoint);
    const float toLength = glm::length(toPoint);
    // A mouse point on the plane point gives no direction to turn from.
    if (!(fromLength > 0.0f) || !(toLength > 0.0f) || !std::isfinite(fromLength) || !std::isfinite(toLength))
        return;
    const glm::vec3 a = fromPoint / fromLength;
    const glm::vec3 b = toPoint / toLength;
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN and spoil the normal for good, so it is clamped.
    double cosine = static_cast<double>(glm::dot(a, b));
    cosine = cosine > 1.0 ? 1.0 : (cosine < -1.0 ? -1.0 : cosine);
    // acos gives no sign, so the cross product's z supplies it. From a = (1, 0, 0) to b = (0, 1,
    // 0) the angle is 90 degrees and the cross product 1, so theta becomes -90 degrees. In a
    // radiological axial view this turns a normal with x, y of (0, 1) into (1, 0), which is drawn
    // as a turn from (0, -1) to (1, 0), anticlockwise like the mouse.
    float theta = toFloat(std::acos(cosine));
    if (a.x * b.y - a.y * b.x > 0.0f)
        theta = -theta;
    // Views drawn mirrored turn the other way round, so the trace follows the mouse.
    if ((view == AXIAL && !radiological()) || (view == CORONAL && radiological()) ||
        (view == SAGITTAL && !radiological()))
        theta = -theta;

    const double c = std::cos(static_cast<double>(theta));
    const double s = std::sin(static_cast<double>(theta));
    // Copies of the old components: the second assignment in each case still needs the value that
    // the first one overwrites.
    const double dx = m_Direction2D.x;
    const double dy = m_Direction2D.y;
    const double dz = m_Direction2D.z;
    // Turns the normal about the view's depth axis, so the component across the view and the
    // normal's length stay as they are, apart from rounding.
    switch (view)
    {
    case AXIAL:
        m_Direction2D.x = toFloat(c * dx - s * dy);
        m_Direction2D.y = toFloat(s * dx + c * dy);
        break;
    case CORONAL:
        m_Direction2D.x = toFloat(c * dx - s * dz);
        m_Direction2D.z = toFloat(s * dx + c * dz);
        break;
    case SAGITTAL:
        m_Direction2D.y = toFloat(c * dy + s * dz);
        m_Direction2D.z = toFloat(c * dz - s * dy);
        break;
    }
    refreshDepthCoordinate(view);
}

void ModelMPR::translate(View view, const float* previous, const float* current)
{
    // The previous point serves only to detect a movement. The plane's point is then set to the
    // mouse position itself, not shifted by the difference.
    if (previous[0] == current[0] && previous[1] == current[1] && previous[2] == current[2])
        return;
    const float u = current[0];
    const float v = current[1];
    // The inverse of the centre mapping in traceOf(), so the trace's centre lands under the mouse.
    // In a radiological axial view, (0.3, -0.2) is stored as x = -0.3, y = 0.2, which traceOf()
    // maps back to (0.3, -0.2). A sign changed here must be changed there too.
    switch (view)
    {
    case AXIAL:
        m_Point2D.x = radiological() ? -u : u;
        m_Point2D.y = -v;
        break;
    case CORONAL:
        m_Point2D.x = radiological() ? -u : u;
        m_Point2D.z = v;
        break;
    case SAGITTAL:
        m_Point2D.y = radiological() ? u : -u;
        m_Point2D.z = v;
        break;
    }
    refreshDepthCoordinate(view);
}

void ModelMPR::rotateAxialMPR(const float* previous, const float* current)
{
    rotate(AXIAL, previous, current);
}

void ModelMPR::rotateCoronalMPR(const float* previous, const float* current)
{
    rotate(CORONAL, previous, current);
}

void ModelMPR::rotateSagittalMPR(const float* previous, const float* current)
{
    rotate(SAGITTAL, previous, current);
}

void ModelMPR::translateAxialMPR(const float* previous, const float* current)
{
    translate(AXIAL, previous, current);
}

void ModelMPR::translateCoronalMPR(const float* previous, const float* current)
{
    translate(CORONAL, previous, current);
}

void ModelMPR::translateSagittalMPR(const float* previous, const float* current)
{
    translate(SAGITTAL, previous, current);
}

void ModelMPR::update2DSlices()
{
    if (m_Model2DSlice == nullptr)
        return;
    const glm::vec3& p = m_Point2D;
    // Adding or subtracting the scale factor shifts a coordinate from the range -s to s into 0 to
    // 2s, the distance from the first slice that indexOf() divides into slices.
    const std::uint16_t axial = SliceCoordinates::indexOf(p.z + m_ScaleFactors[2], m_PhyScale[2]);
    const std::uint16_t coronal = SliceCoordinates::indexOf(m_ScaleFactors[1] - p.y, m_PhyScale[1]);
    const std::uint16_t sagittal = radiological() ? SliceCoordinates::indexOf(m_ScaleFactors[0] - p.x, m_PhyScale[0])
                                                  : SliceCoordinates::indexOf(p.x + m_ScaleFactors[0], m_PhyScale[0]);
    // The setters run in the order axial, coronal, sagittal and the last event other than NONE is
    // kept, so observers get a single notification for the three slices.
    Model2DSliceEvent event = Model2DSliceEvent::NONE;
    for (Model2DSliceEvent e : {m_Model2DSlice->setAxialSlice(axial), m_Model2DSlice->setCoronalSlice(coronal),
                                m_Model2DSlice->setSagittalSlice(sagittal)})
        if (e != Model2DSliceEvent::NONE)
            event = e;
    m_Model2DSlice->notify(event, static_cast<SliceObserver*>(this));
}

// --- traces, cutting plane, view matrix ------------------------------------

void ModelMPR::traceOf(View view, glm::vec3& p1, glm::vec3& p2, glm::vec3& c, glm::vec3& tick) const
{
    const glm::vec3& P = m_Point2D;
    const glm::vec3& D = m_Direction2D;
    const bool rad = radiological();
    float cu = 0.0f, cv = 0.0f, nu = 0.0f, nv = 0.0f;
    // (cu, cv) is the plane's point and (nu, nv) the part of its normal lying in the view, both in
    // drawing coordinates. In the axial and coronal views the x of the two takes opposite signs,
    // because the point is stored with x reversed and the normal is not.
    switch (view)
    {
    case AXIAL:
        cu = rad ? -P.x : P.x;
        cv = -P.y;
        nu = rad ? D.x : -D.x;
        nv = -D.y;
        break;
    case CORONAL:
        cu = rad ? -P.x : P.x;
        cv = P.z;
        nu = rad ? D.x : -D.x;
        nv = D.z;
        break;
    case SAGITTAL:
        // Neurological order mirrors the sagittal view as well.
        cu = rad ? P.y : -P.y;
        cv = P.z;
        nu = rad ? D.y : -D.y;
        nv = D.z;
        break;
    }
    // Default for a normal without a vertical part: the trace is vertical. It also avoids dividing
    // by zero below.
    float h = 0.0f;
    float l = 1.0f;
    if (std::abs(nv) > EPSILON)
    {
        // (h, l) is the unit vector at right angles to (nu, nv). For (0.6, 0.8), r is 0.75, h = 1
        // / sqrt(1.5625) = 0.8 and l = -0.6, and 0.6 * 0.8 - 0.8 * 0.6 = 0.
        const float r = nu / nv;
        h = toFloat(1.0 / std::sqrt(static_cast<double>(r * r + 1.0f)));
        l = -r * h;
    }
    c = glm::vec3(cu, cv, 0.0f);
    p1 = glm::vec3(cu + h, cv + l, 0.0f);
    p2 = glm::vec3(cu - h, cv - l, 0.0f);
    // Dividing by the length gives a tick of 0.1 however steeply the normal leans out of the view.
    const float length = std::sqrt(nu * nu + nv * nv);
    if (length > 0.0f && std::isfinite(length))
        tick = glm::vec3(toFloat(static_cast<double>(cu) + 0.1 * static_cast<double>(nu) / length),
                         toFloat(static_cast<double>(cv) + 0.1 * static_cast<double>(nv) / length), 0.0f);
    else
        tick = c; // the plane lies in the view: it has no trace direction to tick
}

void ModelMPR::getAxialMPRCoordinates(glm::vec3& p1, glm::vec3& p2, glm::vec3& c, glm::vec3& tick) const
{
    traceOf(AXIAL, p1, p2, c, tick);
}

void ModelMPR::getCoronalMPRCoordinates(glm::vec3& p1, glm::vec3& p2, glm::vec3& c, glm::vec3& tick) const
{
    traceOf(CORONAL, p1, p2, c, tick);
}

void ModelMPR::getSagittalMPRCoordinates(glm::vec3& p1, glm::vec3& p2, glm::vec3& c, glm::vec3& tick) const
{
    traceOf(SAGITTAL, p1, p2, c, tick);
}

glm::vec4 ModelMPR::getClippingPlane() const
{
    const float* s = m_ScaleFactors;
    // Texture coordinates are the view's divided by 2s and moved by 0.5, so the normal has to be
    // multiplied by s to stay perpendicular to the plane; the common factor 2 does not matter. The
    // result is not of unit length.
    const glm::vec3 n(s[0] * m_Direction3D.x, s[1] * m_Direction3D.y, s[2] * m_Direction3D.z);
    // The stored x is the view's x reversed; texture x runs with the view's x.
    const glm::vec3 t(toFloat(-static_cast<double>(m_Point3D.x) / (2.0 * s[0]) + 0.5),
                      toFloat(static_cast<double>(m_Point3D.y) / (2.0 * s[1]) + 0.5),
                      toFloat(static_cast<double>(m_Point3D.z) / (2.0 * s[2]) + 0.5));
    // The fourth value makes the plane equation zero at the point. With all factors 0.5, normal
    // (0, 0, 1) and point z 0.25, n is (0, 0, 0.5), t.z is 0.75 and the value is -0.375.
    return glm::vec4(n, -(n.x * t.x + n.y * t.y + n.z * t.z));
}

glm::mat4 ModelMPR::getMultiplanarReformating3DMatrix() const
{
    const glm::vec3 raw(m_Direction3D.x, m_Direction3D.y, m_Direction3D.z);
    const float length = glm::length(raw);
    // Written as a negated comparison so that a NaN length is caught as well. The matrix returned
    // is the last valid one, or the identity if there was none.
    if (!(length > 0.0f) || !std::isfinite(length))
        return m_Last3DMatrix;
    const glm::vec3 n = raw / length;
    glm::vec3 rows[3];
    // Exact test for a normal along z, which needs no turn about x or y.
    if (n.x == 0.0f && n.y == 0.0f)
    {
        rows[0] = glm::vec3(1.0f, 0.0f, 0.0f);
        rows[1] = glm::vec3(0.0f, 1.0f, 0.0f);
        rows[2] = glm::vec3(0.0f, 0.0f, n.z);
    }
    else
    {
        const float d = std::sqrt(n.y * n.y + n.z * n.z);
        // A normal along x leaves no axis to turn about: keep the last view.
        if (!(d > EPSILON))
            return m_Last3DMatrix;
        const float sigma = n.z < 0.0f ? -1.0f : 1.0f;
        // The first two rows are at right angles to the normal, so the matrix takes it to x = 0
        // and y = 0. For n = (0, 0.6, 0.8), d is 1 and the second row (0, 0.8, -0.6), which gives
        // 0.8 * 0.6 - 0.6 * 0.8 = 0.
        rows[0] = glm::vec3(d, -n.x * n.y / d, -n.x * n.z / d);
        rows[1] = glm::vec3(0.0f, n.z / d, -n.y / d);
        rows[2] = sigma * glm::vec3(0.0f, n.y / d, n.z / d);
    }
    // glm indexes by column first, hence m[col][r] for a matrix worked out in rows.
    glm::mat4 m(1.0f);
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            m[col][r] = rows[r][col];
    // Kept in a mutable member so that this const getter can fall back on it when a later normal
    // gives no rotation.
    m_Last3DMatrix = m;
    return m;
}

// --- observers -------------------------------------------------------------

void ModelMPR::update(Model2DSlice* model, Model2DSliceEvent event)
{
    if (model == nullptr || event != Model2DSliceEvent::VOXEL_ORDER_CHANGED)
        return;
    // The flag is stored even while the feature is inactive, so a later activation draws with the
    // right order. Observers are told only when active: the plane is the same, but its trace is
    // mirrored in the views.
    m_Radiological = model->isRadiological() ? 1 : 0;
    if (m_Activated)
        notify(ModelMPREvent::PLANE_CHANGED, nullptr);
}

void ModelMPR::handleMultiplanarStateChanged(std::string, FeatureState state)
{
    // Each case compares before it writes, so a repeated state sends no event. Activation and the
    // enabled flag are tracked separately: disabling the feature leaves m_Activated as it was.
    bool changed = false;
    switch (state)
    {
    case FeatureState::ACTIVATED:
        changed = !m_Activated;
        m_Activated = true;
        break;
    case FeatureState::DEACTIVATED:
        changed = m_Activated;
        m_Activated = false;
        break;
    case FeatureState::ENABLED:
        changed = !m_Enabled;
        m_Enabled = true;
        break;
    case FeatureState::DISABLED:
        changed = m_Enabled;
        m_Enabled = false;
        break;
    }
    if (changed)
        notify(ModelMPREvent::STATE_CHANGED, nullptr);
}
