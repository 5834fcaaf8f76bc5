#pragma once

#include <ostream>
#include <vector>

class RegistrationConfig;

/// A transform of the registration engine: maps a point of the floating
/// volume, in millimetres of its (permuted and mirrored) voxel grid, to a
/// point of the reference volume in millimetres. Every kind is a fixed
/// pre-alignment followed by a rotation about a centre and a translation; the
/// kinds differ in which parameters the optimizer may change.
///
/// forwardMapper and inverseMapper only read the stored matrices, so the
/// metric's worker threads may call them at the same time; parameters change
/// only between evaluations.
class Transform
{
public:
    Transform(int dimension, int internalDimension);
    virtual ~Transform() = default;

    virtual void inverseMapper(double x, double y, double z, double& X, double& Y, double& Z) const = 0;
    virtual void forwardMapper(double x, double y, double z, double& X, double& Y, double& Z) const = 0;
    /// Reads the kind's parameters from the vector (at least getDimension() values) and recomputes.
    virtual void setParameters(const std::vector<double>& parameters) = 0;
    /// The forward matrix as 16 values, row by row.
    virtual void getInternalParameters(std::vector<double>& values) const;
    virtual void getPreAlignParameters(std::vector<double>& values) const;
    virtual void setInternalParameters(std::vector<double>& values);
    /// The first 12 values (three rows of a 4 x 4 matrix) become the pre-alignment.
    virtual void setPreAlignParameters(std::vector<double>& values);
    virtual void getParameters(std::vector<double>& parameters) const = 0;
    virtual void inheritParameters(const Transform* previous) = 0;
    virtual void printParameters(std::ostream& stream) const = 0;
    virtual void setInitialTranslation(double x, double y, double z) = 0;
    virtual void parseConfig(const RegistrationConfig& config) = 0;

    /// Rotation centre in reference millimetres; nothing is recomputed.
    void setTransformCenter(double x, double y, double z);
    int getDimension() const { return dimension; }
    std::vector<double> getParameters() const;

protected:
    int dimension;
    int internalDimension;
    double cx = 0.0;
    double cy = 0.0;
    double cz = 0.0;
    /// Pre-alignment, three rows of four: Q (3 x 3) and q (column 3).
    double preAlign[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};
