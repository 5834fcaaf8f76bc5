#version 400
#extension GL_ARB_compute_shader : enable

// Tracing rules shared by the seed-filtering pass and the trackers: the
// tensor at a position, its eigenvalues by invariants, the principal
// direction, FA, the tensorline step and the threshold tolerance. Positions
// are texture coordinates of the tensor volume; directions are physical.
// Linked as a second shader object into each stage that traces (vertex,
// geometry and, where the context has compute shaders, compute).

uniform sampler3D tensorCoeffPart01; // Dxx, Dyy, Dzz, filter flag
uniform sampler3D tensorCoeffPart02; // Dxy, Dxz, Dyz, 0
uniform vec3 phy_dimension;          // extent of the volume in millimetres
uniform float w_punct;
uniform float fiberStep;             // millimetres

const float kPi = 3.141592653589;
const float kTolerance = 0.00001;

// A value is below a threshold only when it is smaller by more than the tolerance.
bool isBelowThreshold(float value, float threshold)
{
    return value < threshold && abs(value - threshold) > kTolerance;
}

// The tensor at p with linear filtering, divided by its largest coefficient:
// FA, the eigenvectors, cl and the tensorline do not depend on the scale, and
// near the zero border the products below then stay far from underflow.
// Returns false for the zero tensor.
bool tensorAt(vec3 p, out vec3 diagonal, out vec3 offDiagonal)
{
    diagonal = texture(tensorCoeffPart01, p).xyz;
    offDiagonal = texture(tensorCoeffPart02, p).xyz;
    float scale = max(max(max(abs(diagonal.x), abs(diagonal.y)), max(abs(diagonal.z), abs(offDiagonal.x))),
                      max(abs(offDiagonal.y), abs(offDiagonal.z)));
    if (!(scale > 0.0))
    {
        diagonal = vec3(0.0);
        offDiagonal = vec3(0.0);
        return false;
    }
    diagonal /= scale;
    offDiagonal /= scale;
    return true;
}

// l1, l2, l3 with signs, from the invariants of T (Hasan et al. 2001). An
// isotropic tensor (no deviatoric part) gives three equal values; the acos
// argument is kept in [-1, 1], which rounding can leave.
vec3 eigenvaluesOf(vec3 d, vec3 o)
{
    float I1 = d.x + d.y + d.z;
    float I2 = d.x * d.y + d.x * d.z + d.y * d.z - (o.x * o.x + o.y * o.y + o.z * o.z);
    float I3 = d.x * d.y * d.z + 2.0 * o.x * o.y * o.z - (d.z * o.x * o.x + d.y * o.y * o.y + d.x * o.z * o.z);
    float a = I1 / 3.0;
    float v = a * a - I2 / 3.0;
    float s = a * a * a - I1 * I2 / 6.0 + I3 / 2.0;
    float root = 0.0;
    float phi = 0.0;
    if (v > 0.0)
    {
        root = sqrt(v);
        phi = acos(clamp((s / v) * sqrt(1.0 / v), -1.0, 1.0)) / 3.0;
    }
    float l1 = a + 2.0 * root * cos(phi);
    float l2 = a - 2.0 * root * cos(kPi / 3.0 + phi);
    return vec3(l1, l2, I1 - l1 - l2);
}

// Unit eigenvector of l1: the longest cross product of two rows of T - l1 I.
// When l1 is a double eigenvalue those products vanish; then a unit vector
// orthogonal to the largest row, and (1, 0, 0) for an isotropic tensor.
vec3 principalDirectionOf(vec3 d, vec3 o, float l1)
{
    vec3 r0 = vec3(d.x - l1, o.x, o.y);
    vec3 r1 = vec3(o.x, d.y - l1, o.z);
    vec3 r2 = vec3(o.y, o.z, d.z - l1);
    vec3 best = cross(r0, r1);
    float bestNorm = dot(best, best);
    vec3 c = cross(r0, r2);
    float n = dot(c, c);
    if (n > bestNorm)
    {
        best = c;
        bestNorm = n;
    }
    c = cross(r1, r2);
    n = dot(c, c);
    if (n > bestNorm)
    {
        best = c;
        bestNorm = n;
    }
    if (bestNorm > 0.0)
        return best / sqrt(bestNorm);

    vec3 row = r0;
    float rowNorm = dot(r0, r0);
    if (dot(r1, r1) > rowNorm)
    {
        row = r1;
        rowNorm = dot(r1, r1);
    }
    if (dot(r2, r2) > rowNorm)
    {
        row = r2;
        rowNorm = dot(r2, r2);
    }
    if (!(rowNorm > 0.0))
        return vec3(1.0, 0.0, 0.0);
    vec3 m = abs(row);
    vec3 axis = (m.x <= m.y && m.x <= m.z) ? vec3(1.0, 0.0, 0.0) : (m.y <= m.z ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0));
    vec3 e = cross(row, axis);
    return e / sqrt(dot(e, e));
}

float fractionalAnisotropyOf(vec3 l)
{
    float sumSquares = dot(l, l);
    if (!(sumSquares > 0.0))
        return 0.0;
    vec3 m = abs(l);
    float mean = (m.x + m.y + m.z) / 3.0;
    vec3 deviation = m - vec3(mean);
    return sqrt(3.0 * dot(deviation, deviation) / (2.0 * sumSquares));
}

// Principal direction and FA at p.
vec3 principalDirectionAt(vec3 p, out float fa)
{
    vec3 d;
    vec3 o;
    tensorAt(p, d, o);
    vec3 l = eigenvaluesOf(d, o);
    fa = fractionalAnisotropyOf(l);
    return principalDirectionOf(d, o, l.x);
}

// Tensorline direction at p for the incoming direction, and the FA at p. A
// result that is not a number is replaced by the incoming direction.
vec3 nextDirection(vec3 p, vec3 incoming, out float fa)
{
    vec3 d;
    vec3 o;
    tensorAt(p, d, o);
    vec3 l = eigenvaluesOf(d, o);
    fa = fractionalAnisotropyOf(l);
    vec3 e = principalDirectionOf(d, o, l.x);
    float alignment = dot(e, incoming);
    if (alignment < 0.0 && abs(alignment) > kTolerance)
        e = -e;
    vec3 deflected = vec3(d.x * incoming.x + o.x * incoming.y + o.y * incoming.z,
                          o.x * incoming.x + d.y * incoming.y + o.z * incoming.z,
                          o.y * incoming.x + o.z * incoming.y + d.z * incoming.z);
    deflected = normalize(deflected);
    float cl = (l.x - l.y) / (l.x + l.y + l.z);
    vec3 result = normalize(cl * e + (1.0 - cl) * ((1.0 - w_punct) * incoming + w_punct * deflected));
    if (any(isnan(result)) || any(isinf(result)))
        return incoming;
    return result;
}

// One step of fiberStep millimetres along the physical direction v, whatever
// its orientation: the unit direction scaled to millimetres, then turned into
// texture units axis by axis (a texture unit spans the volume's extent).
vec3 stepPosition(vec3 p, vec3 v)
{
    return p + normalize(v) * (fiberStep / phy_dimension);
}
