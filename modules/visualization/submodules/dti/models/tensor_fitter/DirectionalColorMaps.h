#pragma once

/// Direction-to-RGB maps for colour-coded FA: the input is a direction
/// (usually the principal eigenvector scaled by FA), the output a colour.
/// Single precision throughout except where noted in the implementation.
class ColorMapBase
{
public:
    virtual ~ColorMapBase() = default;
    /// Identity: (r, g, b) = (x, y, z).
    virtual void map(float x, float y, float z, float& r, float& g, float& b);
    /// a - floor(a / b) * b: the remainder with the sign of b.
    float mod(float a, float b) const;
};

/// Reads its inputs as hue, saturation and value, each in [0, 1].
class HSV2RGBColorMap : public ColorMapBase
{
public:
    void map(float h, float s, float v, float& r, float& g, float& b) override;
};

/// (|x|, |y|, |z|): red left-right, green anterior-posterior, blue
/// superior-inferior (Pajevic and Pierpaoli, MRM 1999).
class VEC2RGBAbsoluteColorMap : public ColorMapBase
{
public:
    void map(float x, float y, float z, float& r, float& g, float& b) override;
};

/// Hue from the azimuth over the full circle, saturation from the angle to
/// +z, value from the length; v and -v share a colour.
class VEC2RGBNoSymmetryColorMap : public HSV2RGBColorMap
{
public:
    void map(float x, float y, float z, float& r, float& g, float& b) override;
    void vec2hsv(float x, float y, float z, float& h, float& s, float& v) const;
};

/// As the no-symmetry map with x mirrored (left and right share a colour).
class VEC2RGBMirrorSymmetryColorMap : public HSV2RGBColorMap
{
public:
    void map(float x, float y, float z, float& r, float& g, float& b) override;
    void vec2hsv(float x, float y, float z, float& h, float& s, float& v) const;
};

/// Hue runs twice round the circle with the azimuth (180-degree rotational symmetry).
class VEC2RGBRotationalSymmetryColorMap : public HSV2RGBColorMap
{
public:
    void map(float x, float y, float z, float& r, float& g, float& b) override;
    void vec2hsv(float x, float y, float z, float& h, float& s, float& v) const;
};

/// Six 60-degree azimuth sectors, desaturated towards +z, with the two
/// hemispheres blended within the interpolation range (degrees) of the equator.
class VEC2RGBNewColorMap : public ColorMapBase
{
public:
    void map(float x, float y, float z, float& r, float& g, float& b) override;
    void setInterpolationRange(float degrees) { m_interpolationRange = degrees; }
    float getInterpolationRange() const { return m_interpolationRange; }

    /// Angle to +z, degrees.
    float polarAng(float x, float y, float z) const;
    /// Angle of (x, y) from +x in [0, 360), degrees; 90 for x = y = 0.
    float azimuthalAng(float x, float y, float z) const;
    void vec2rgb(float x, float y, float z, float& r, float& g, float& b) const;

private:
    float m_interpolationRange = 20.0f;
};

/// Boy's-surface colouring of the projective plane: antipodal directions get
/// one colour and the map is continuous everywhere (Demiralp et al., 2009).
/// The zero vector writes nothing.
class VEC2RGBBoySurfaceColorMap : public ColorMapBase
{
public:
    void map(float x, float y, float z, float& r, float& g, float& b) override;
    float cc(float a, float degrees) const;
    float ss(float a, float degrees) const;
};
