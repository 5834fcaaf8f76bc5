#version 400

// One superquadric tensor glyph per instance: the base grid vertex (theta,
// phi) of the visible voxel `voxel_index`, shaped by the voxel's exponents,
// stretched, turned and placed by its transformation, scaled by the voxel
// factor and coloured by its main eigenvector.

in vec4 position;
in int voxel_index;

uniform samplerBuffer glyph_color_tbo;
uniform samplerBuffer tensor_attr_tbo;
uniform samplerBuffer tensor_transformation;
uniform mat4 modelViewMatrix;
uniform mat4 projectionMatrix;
uniform float voxel_factor;
uniform bool enable_glyph_blending;

out vec3 frag_normal;
out vec4 frag_color;

const float HALF_PI = 1.570796327;
const float PI = 3.1415926535897932384626433832795;
const float THREE_HALF_PI = 4.71238898;
const float TWO_PI = 2.0 * PI;

float spow(float x, float e)
{
    return sign(x) * pow(abs(x), e);
}

void main()
{
    vec4 colour = texelFetch(glyph_color_tbo, voxel_index);
    vec3 shape = texelFetch(tensor_attr_tbo, voxel_index).xyz;
    float alpha = shape.x;
    float beta = shape.y;
    int mode = int(shape.z);
    if (!enable_glyph_blending)
        colour.a = 1.0;

    mat4 T = mat4(texelFetch(tensor_transformation, 4 * voxel_index),
                  texelFetch(tensor_transformation, 4 * voxel_index + 1),
                  texelFetch(tensor_transformation, 4 * voxel_index + 2),
                  texelFetch(tensor_transformation, 4 * voxel_index + 3));
    mat4 S = mat4(vec4(voxel_factor, 0.0, 0.0, 0.0), vec4(0.0, voxel_factor, 0.0, 0.0),
                  vec4(0.0, 0.0, voxel_factor, 0.0), vec4(0.0, 0.0, 0.0, 1.0));

    float theta = position.x;
    float phi = position.y;
    float ct = cos(theta), st = sin(theta), cp = cos(phi), sp = sin(phi);

    float A = spow(ct, alpha) * spow(sp, beta);
    float B = spow(st, alpha) * spow(sp, beta);
    float C = spow(cp, beta);
    float ab = alpha * beta;
    float N1 = ab * ct * spow(cp, beta - 1.0) * spow(st, alpha - 1.0) * spow(sp, beta + 1.0);
    float N2 = ab * spow(ct, alpha - 1.0) * spow(cp, beta - 1.0) * st * spow(sp, beta + 1.0);
    float N3 = ab * spow(ct, alpha + 1.0) * cp * spow(st, alpha - 1.0) * spow(sp, 2.0 * beta - 1.0) +
               ab * spow(ct, alpha - 1.0) * cp * spow(st, alpha + 1.0) * spow(sp, 2.0 * beta - 1.0);

    vec4 vertex;
    vec3 normal;
    if (mode == 1)
    {
        vertex = vec4(A, B, C, 1.0);
        normal = vec3(N1, N2, N3);
        if (phi < HALF_PI)
        {
            if (theta > HALF_PI && theta <= PI)
                normal = vec3(normal.x, -normal.y, -normal.z);
            else if (theta > PI && theta <= THREE_HALF_PI)
                normal = vec3(-normal.x, -normal.y, normal.z);
            else if (theta > THREE_HALF_PI && theta <= TWO_PI)
                normal = vec3(-normal.x, normal.y, -normal.z);
        }
        else
        {
            if (theta > 0.0 && theta <= HALF_PI)
                normal = vec3(-normal.x, -normal.y, normal.z);
            else if (theta > HALF_PI && theta <= PI)
                normal = vec3(-normal.x, normal.y, -normal.z);
            else if (theta > THREE_HALF_PI && theta <= TWO_PI)
                normal = vec3(normal.x, -normal.y, -normal.z);
        }
    }
    else
    {
        vertex = vec4(C, -B, A, 1.0);
        normal = vec3(N3, -N2, N1);
        if (phi < HALF_PI)
        {
            if (theta > HALF_PI && theta <= PI)
                normal = vec3(-normal.x, -normal.y, normal.z);
            else if (theta > PI && theta <= THREE_HALF_PI)
                normal = vec3(normal.x, -normal.y, -normal.z);
            else if (theta > THREE_HALF_PI && theta <= TWO_PI)
                normal = vec3(-normal.x, normal.y, -normal.z);
        }
        else
        {
            if (theta > 0.0 && theta <= HALF_PI)
                normal = vec3(normal.x, -normal.y, -normal.z);
            else if (theta > HALF_PI && theta <= PI)
                normal = vec3(-normal.x, normal.y, -normal.z);
            else if (theta > THREE_HALF_PI && theta <= TWO_PI)
                normal = vec3(-normal.x, -normal.y, normal.z);
        }
    }

    mat4 F = modelViewMatrix * T * S;
    gl_Position = projectionMatrix * F * vertex;
    frag_normal = normalize(transpose(inverse(mat3(F))) * normal);
    frag_color = colour;
}
