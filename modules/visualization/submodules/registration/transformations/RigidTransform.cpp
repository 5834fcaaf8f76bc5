/*
 * Turns three angles, a shift, a rotation centre and a pre-alignment into a stored forward matrix
 * and its inverse, which the point mappers then merely multiply by. Both matrices start as zeros,
 * so a call that recomputes them, such as setParameters, inheritParameters or parseConfig, has to
 * come before any mapping. The centre, the pre-alignment and setInitialTranslation change inputs
 * alone and take effect at the next calculateRotationMatrix. The restricted kinds share the fields
 * and the matrix code and differ in the layout of their parameter vector and in what they print.
 */
#include "modules/visualization/submodules/registration/transformations/RigidTransform.h"

#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/util/DelimitedList.h"

#include <cmath>
#include <iomanip>
#include <iostream>

namespace
{
constexpr double kPiRadians = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Prints the three stored rows; the constant fourth row 0 0 0 1 is left out.
void printRows(std::ostream& stream, const char* title, const double (*rows)[4])
{
    stream << title << " = [" << std::endl;
    for (int r = 0; r < 3; ++r)
        stream << rows[r][0] << " " << rows[r][1] << " " << rows[r][2] << " " << rows[r][3] << std::endl;
    stream << "]" << std::endl;
}
} // namespace

// 6 is the length of the parameter vector; 16 is the size of a full 4 x 4 matrix, which
// setInternalParameters demands as a minimum.
RigidTransform::RigidTransform() : Transform(6, 16) {}

RigidTransform::RigidTransform(int parameterCount) : Transform(parameterCount, 16) {}

// Must run after a change to an angle, shift, centre or pre-alignment, because the mappers read
// the stored results and not the fields. Example with no pre-alignment or shift: thetaz = 90 and
// centre (10, 0, 0) give R c = (0, 10, 0), so the translation column is c - R c = (10, -10, 0) and
// the centre maps onto itself.
void RigidTransform::calculateRotationMatrix()
{
    const double a = thetax / 180.0 * kPiRadians;
    const double b = thetay / 180.0 * kPiRadians;
    const double g = thetaz / 180.0 * kPiRadians;
    const double sa = std::sin(a), ca = std::cos(a);
    const double sb = std::sin(b), cb = std::cos(b);
    const double sg = std::sin(g), cg = std::cos(g);

    // R = Rz Rx Ry: a column vector turns about y first, then x, then z.
    const double R[3][3] = {
        {cb * cg - sa * sb * sg, -ca * sg, sb * cg + sa * cb * sg},
        {cb * sg + sa * sb * cg, ca * cg, sb * sg - sa * cb * cg},
        {-ca * sb, sa, ca * cb},
    };
    const double c[3] = {cx, cy, cz};
    const double d[3] = {dx, dy, dz};

    for (int r = 0; r < 3; ++r)
    {
        for (int k = 0; k < 3; ++k)
            forward[r][k] = R[r][0] * preAlign[0][k] + R[r][1] * preAlign[1][k] + R[r][2] * preAlign[2][k];
        // The translation column is R q + d + c - R c: rq carries the pre-alignment's shift
        // through the rotation, and c - rc keeps the centre fixed.
        const double rq = R[r][0] * preAlign[0][3] + R[r][1] * preAlign[1][3] + R[r][2] * preAlign[2][3];
        const double rc = R[r][0] * c[0] + R[r][1] * c[1] + R[r][2] * c[2];
        forward[r][3] = rq + d[r] + c[r] - rc;
    }

    // Inverse of p -> A p + t with A = R Q orthogonal: A^T y + Q^T (c - q) - A^T (d + c).
    const double cq[3] = {c[0] - preAlign[0][3], c[1] - preAlign[1][3], c[2] - preAlign[2][3]};
    const double dc[3] = {d[0] + c[0], d[1] + c[1], d[2] + c[2]};
    for (int r = 0; r < 3; ++r)
    {
        // The transpose stands in for a matrix inversion, which holds only while the
        // pre-alignment's 3 x 3 part is orthogonal; a scale or shear there would make inverse
        // disagree with forward.
        for (int k = 0; k < 3; ++k)
            inverse[r][k] = forward[k][r];
        // R drops out of this term because A^T R = Q^T, so the columns of preAlign are enough.
        const double qc = preAlign[0][r] * cq[0] + preAlign[1][r] * cq[1] + preAlign[2][r] * cq[2];
        const double ad = forward[0][r] * dc[0] + forward[1][r] * dc[1] + forward[2][r] * dc[2];
        inverse[r][3] = qc - ad;
    }
}

void RigidTransform::inverseMapper(double x, double y, double z, double& X, double& Y, double& Z) const
{
    X = inverse[0][0] * x + inverse[0][1] * y + inverse[0][2] * z + inverse[0][3];
    Y = inverse[1][0] * x + inverse[1][1] * y + inverse[1][2] * z + inverse[1][3];
    Z = inverse[2][0] * x + inverse[2][1] * y + inverse[2][2] * z + inverse[2][3];
}

// The order is interleaved so that the first three slots match AxialPlaneRigidTransform and the
// first four match TranslationAndAxialRotationTransform. getParameters and the field table in
// parseConfig use the same order and must change with it.
void RigidTransform::setParameters(const std::vector<double>& p)
{
    dx = p[0];
    dy = p[1];
    thetaz = p[2];
    dz = p[3];
    thetax = p[4];
    thetay = p[5];
    calculateRotationMatrix();
}

void RigidTransform::getParameters(std::vector<double>& p) const
{
    p.assign({dx, dy, thetaz, dz, thetax, thetay});
}

void RigidTransform::getInternalParameters(std::vector<double>& values) const
{
    values.clear();
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            values.push_back(forward[r][k]);
    // Completes the twelve stored values to a 4 x 4 matrix, the size setInternalParameters
    // accepts.
    values.insert(values.end(), {0.0, 0.0, 0.0, 1.0});
}

void RigidTransform::getPreAlignParameters(std::vector<double>& values) const
{
    values.clear();
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            values.push_back(preAlign[r][k]);
    values.insert(values.end(), {0.0, 0.0, 0.0, 1.0});
    values.resize(static_cast<std::size_t>(internalDimension));
    printRows(std::cout, "getPreAlignParameters", preAlign);
}

// Reads the angles off the layout of R: [2][1] is sin x, -[2][0] / [2][2] is tan y and -[0][1] /
// [1][1] is tan z, since cos x cancels in both quotients. For example, -0.5 in [0][1] and 0.866 in
// [1][1] give thetaz = 30. asin and atan return angles from -90 to 90 degrees. A vector that is
// too short leaves the transform unchanged.
void RigidTransform::setInternalParameters(std::vector<double>& m)
{
    if (static_cast<int>(m.size()) < internalDimension)
        return;
    auto at = [&m](int r, int k) { return m[static_cast<std::size_t>(r * 4 + k)]; };
    thetax = std::asin(at(2, 1)) * kDegreesPerRadian;
    thetay = std::atan(-at(2, 0) / at(2, 2)) * kDegreesPerRadian;
    thetaz = std::atan(-at(0, 1) / at(1, 1)) * kDegreesPerRadian;

    // d such that a forward matrix with the identity pre-alignment has M's
    // translation column: t = d + c - R c.
    dx = dy = dz = 0.0;
    // calculateRotationMatrix reads the preAlign member, so the identity is swapped in for one
    // pass and the real pre-alignment is put back afterwards.
    const double savedPre[3][4] = {{preAlign[0][0], preAlign[0][1], preAlign[0][2], preAlign[0][3]},
                                   {preAlign[1][0], preAlign[1][1], preAlign[1][2], preAlign[1][3]},
                                   {preAlign[2][0], preAlign[2][1], preAlign[2][2], preAlign[2][3]}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            preAlign[r][k] = (r == k) ? 1.0 : 0.0;
    calculateRotationMatrix(); // forward = R, translation c - R c
    // With a zero shift the column holds c - R c, so the difference is d. If that column is (10,
    // -10, 0) and M has (15, -10, 0), the shift becomes (5, 0, 0).
    dx = at(0, 3) - forward[0][3];
    dy = at(1, 3) - forward[1][3];
    dz = at(2, 3) - forward[2][3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            preAlign[r][k] = savedPre[r][k];
    // Rebuilds both matrices with the restored pre-alignment, so forward equals M only up to that
    // pre-alignment.
    calculateRotationMatrix();
}

// Needs at least 12 values, with an orthogonal 3 x 3 part for the inverse to hold. The mappers
// keep using the old matrices until the next recomputation.
void RigidTransform::setPreAlignParameters(std::vector<double>& values)
{
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            preAlign[r][k] = values[static_cast<std::size_t>(r * 4 + k)];
    printRows(std::cout, "setPreAlignParameters", preAlign);
}

// The centre and pre-alignment are not copied, so the matrices are rebuilt around this object's
// own. Fields outside this kind's parameter vector come along too: an axial transform keeps an
// inherited dz, thetax and thetay, which its setParameters leaves alone.
void RigidTransform::inheritParameters(const Transform* previous)
{
    const auto* rigid = dynamic_cast<const RigidTransform*>(previous);
    if (rigid == nullptr)
        return;
    dx = rigid->dx;
    dy = rigid->dy;
    dz = rigid->dz;
    thetax = rigid->thetax;
    thetay = rigid->thetay;
    thetaz = rigid->thetaz;
    calculateRotationMatrix();
}

// The matrices are not rebuilt here; a later parseConfig overwrites these shifts wherever its list
// supplies a number.
void RigidTransform::setInitialTranslation(double x, double y, double z)
{
    dx = x;
    dy = y;
    dz = z;
}

void RigidTransform::parseConfig(const RegistrationConfig& config)
{
    std::vector<double> values;
    delimstr_to_vecT(config.initialParameters(), values);
    // The table maps list positions to fields in setParameters order: "1 2 30" sets dx = 1, dy =
    // 2, thetaz = 30 and leaves the other three as they were.
    double* fields[6] = {&dx, &dy, &thetaz, &dz, &thetax, &thetay};
    for (std::size_t i = 0; i < 6 && i < values.size(); ++i)
        *fields[i] = values[i];
    calculateRotationMatrix();
}

void RigidTransform::printCentre(std::ostream& stream) const
{
    stream << "cx = " << cx << "; cy = " << cy << "; cz = " << cz << ";" << std::endl;
}

void RigidTransform::printParameters(std::ostream& stream) const
{
    // These format settings stay on the stream after the call; the overrides in the restricted
    // kinds set none and print in whatever format the stream has.
    stream << std::fixed << std::setprecision(6);
    printCentre(stream);
    stream << "dx = " << dx << "; dy = " << dy << "; dz = " << dz << ";" << std::endl;
    stream << "thetax = " << thetax << "; thetay = " << thetay << "; thetaz = " << thetaz << ";" << std::endl;
}

// dz, thetax and thetay keep their values and still enter the matrix, so a tilt inherited from an
// earlier transform stays in force.
void AxialPlaneRigidTransform::setParameters(const std::vector<double>& p)
{
    dx = p[0];
    dy = p[1];
    thetaz = p[2];
    calculateRotationMatrix();
}

void AxialPlaneRigidTransform::getParameters(std::vector<double>& p) const { p.assign({dx, dy, thetaz}); }

void AxialPlaneRigidTransform::printParameters(std::ostream& stream) const
{
    printCentre(stream);
    stream << "dx = " << dx << "; dy = " << dy << "; thetaz = " << thetaz << ";" << std::endl;
}

// thetax and thetay are not in the vector but still shape the rotation with their current values.
void TranslationAndAxialRotationTransform::setParameters(const std::vector<double>& p)
{
    dx = p[0];
    dy = p[1];
    thetaz = p[2];
    dz = p[3];
    calculateRotationMatrix();
}

void TranslationAndAxialRotationTransform::getParameters(std::vector<double>& p) const
{
    p.assign({dx, dy, thetaz, dz});
}

void TranslationAndAxialRotationTransform::printParameters(std::ostream& stream) const
{
    printCentre(stream);
    stream << "dx = " << dx << "; dy = " << dy << "; dz = " << dz << "; thetaz = " << thetaz << ";" << std::endl;
}

// Slot 1 is thetaz here, not dy as in the other kinds. dy and dz stay fixed at their current
// values.
void SagittalPlaneTransform::setParameters(const std::vector<double>& p)
{
    dx = p[0];
    thetaz = p[1];
    thetax = p[2];
    thetay = p[3];
    calculateRotationMatrix();
}

void SagittalPlaneTransform::getParameters(std::vector<double>& p) const { p.assign({dx, thetaz, thetax, thetay}); }

void SagittalPlaneTransform::printParameters(std::ostream& stream) const
{
    printCentre(stream);
    stream << "dx = " << dx << "; thetax = " << thetax << "; thetay = " << thetay << "; thetaz = " << thetaz << ";"
           << std::endl;
}

// The angles stay fixed but are still applied, so this shifts on top of any inherited rotation.
void TranslationTransform::setParameters(const std::vector<double>& p)
{
    dx = p[0];
    dy = p[1];
    dz = p[2];
    calculateRotationMatrix();
}

void TranslationTransform::getParameters(std::vector<double>& p) const { p.assign({dx, dy, dz}); }

void TranslationTransform::printParameters(std::ostream& stream) const
{
    printCentre(stream);
    stream << "dx = " << dx << "; dy = " << dy << "; dz = " << dz << ";" << std::endl;
}
