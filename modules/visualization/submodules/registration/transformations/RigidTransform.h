#pragma once

#include "modules/visualization/submodules/registration/transformations/Transform.h"

/// Six-parameter rigid motion. A floating point p goes to
/// R (Q p + q - c) + c + d: pre-aligned by (Q, q), rotated about the centre c
/// by R = Rz Rx Ry (angles in degrees), then translated by d (millimetres).
/// Parameter vector: dx, dy, thetaz, dz, thetax, thetay.
class RigidTransform : public Transform
{
public:
    RigidTransform();
    ~RigidTransform() override = default;

    void inverseMapper(double x, double y, double z, double& X, double& Y, double& Z) const override;
    void forwardMapper(double x, double y, double z, double& X, double& Y, double& Z) const override
    {
        X = forward[0][0] * x + forward[0][1] * y + forward[0][2] * z + forward[0][3];
        Y = forward[1][0] * x + forward[1][1] * y + forward[1][2] * z + forward[1][3];
        Z = forward[2][0] * x + forward[2][1] * y + forward[2][2] * z + forward[2][3];
    }
    void setParameters(const std::vector<double>& parameters) override;
    void getInternalParameters(std::vector<double>& values) const override;
    void getPreAlignParameters(std::vector<double>& values) const override;
    /// From a 4 x 4 forward matrix (row by row, at least 16 values): the angles
    /// by asin/atan of its rotation part and the translation for an identity
    /// pre-alignment. Matrices with a zero in [1][1] or [2][2] (90 degrees about
    /// x or y) are outside its range.
    void setInternalParameters(std::vector<double>& values) override;
    /// Prints "setPreAlignParameters = [" with the three rows on standard output; no recomputation.
    void setPreAlignParameters(std::vector<double>& values) override;
    using Transform::getParameters;
    void getParameters(std::vector<double>& parameters) const override;
    /// Copies all six rigid fields of a rigid-family transform and recomputes; anything else is ignored.
    void inheritParameters(const Transform* previous) override;
    void printParameters(std::ostream& stream) const override;
    void setInitialTranslation(double x, double y, double z) override;
    /// Sets dx, dy, thetaz, dz, thetax, thetay from the first six numbers of
    /// initialParameters(), whatever the kind; fewer than six numbers leave the
    /// missing ones at their current value.
    void parseConfig(const RegistrationConfig& config) override;

    /// The three rows of the forward matrix.
    void getForwardMatrix(double (*rows)[4]) const
    {
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
                rows[r][k] = forward[r][k];
    }

    /// Forward and inverse matrices from the current fields.
    void calculateRotationMatrix();

    double getThetaX() const { return thetax; }
    double getThetaY() const { return thetay; }
    double getThetaZ() const { return thetaz; }
    double getDx() const { return dx; }
    double getDy() const { return dy; }
    double getDz() const { return dz; }

protected:
    explicit RigidTransform(int parameterCount);
    void printCentre(std::ostream& stream) const;

    double thetax = 0.0;
    double thetay = 0.0;
    double thetaz = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    double dz = 0.0;
    double forward[3][4] = {};
    double inverse[3][4] = {};
};

/// dx, dy, thetaz: a motion in the axial plane.
class AxialPlaneRigidTransform : public RigidTransform
{
public:
    AxialPlaneRigidTransform() : RigidTransform(3) {}
    void setParameters(const std::vector<double>& parameters) override;
    using Transform::getParameters;
    void getParameters(std::vector<double>& parameters) const override;
    void printParameters(std::ostream& stream) const override;
};

/// dx, dy, thetaz, dz: the first level of the default pyramid.
class TranslationAndAxialRotationTransform : public RigidTransform
{
public:
    TranslationAndAxialRotationTransform() : RigidTransform(4) {}
    void setParameters(const std::vector<double>& parameters) override;
    using Transform::getParameters;
    void getParameters(std::vector<double>& parameters) const override;
    void printParameters(std::ostream& stream) const override;
};

/// dx, thetaz, thetax, thetay.
class SagittalPlaneTransform : public RigidTransform
{
public:
    SagittalPlaneTransform() : RigidTransform(4) {}
    void setParameters(const std::vector<double>& parameters) override;
    using Transform::getParameters;
    void getParameters(std::vector<double>& parameters) const override;
    void printParameters(std::ostream& stream) const override;
};

/// dx, dy, dz.
class TranslationTransform : public RigidTransform
{
public:
    TranslationTransform() : RigidTransform(3) {}
    void setParameters(const std::vector<double>& parameters) override;
    using Transform::getParameters;
    void getParameters(std::vector<double>& parameters) const override;
    void printParameters(std::ostream& stream) const override;
};
