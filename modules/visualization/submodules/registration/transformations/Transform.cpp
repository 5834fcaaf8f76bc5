/*
 * Holds the state common to the transform kinds, with defaults that return empty vectors or ignore
 * their input for kinds without matrices.
 */
#include "modules/visualization/submodules/registration/transformations/Transform.h"

Transform::Transform(int dimension, int internalDimension) : dimension(dimension), internalDimension(internalDimension)
{
}

void Transform::getInternalParameters(std::vector<double>& values) const { values.clear(); }

void Transform::getPreAlignParameters(std::vector<double>& values) const { values.clear(); }

void Transform::setInternalParameters(std::vector<double>&) {}

void Transform::setPreAlignParameters(std::vector<double>&) {}

// Set the centre before the call that recomputes the matrices, or they keep the old one.
void Transform::setTransformCenter(double x, double y, double z)
{
    cx = x;
    cy = y;
    cz = z;
}

// Dispatches to the kind's own override.
std::vector<double> Transform::getParameters() const
{
    std::vector<double> parameters;
    getParameters(parameters);
    return parameters;
}
