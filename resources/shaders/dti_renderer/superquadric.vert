#version 330 core
// Superquadric tensor glyph of one voxel over a 2D slice: the base mesh's
// (theta, phi) grid bent into the glyph's shape, then stretched by the
// eigenvalue ratios, turned onto the eigenvectors and placed on its voxel.
in vec4 position;
in vec4 Color;
in mat4 translate_glyph_matrix;
in mat4 tensor;
in float alpha;
in float beta;
in int mode;

uniform mat4 projectionMatrix;
uniform mat4 modelViewMatrix;
uniform float voxel_factor;

out vec4 v_color;
out vec3 v_normal;

float spow(float u, float e)
{
    return sign(u) * pow(abs(u), e);
}

void main()
{
    float theta = position.x;
    float phi = position.y;
    float ct = cos(theta), st = sin(theta), cf = cos(phi), sf = sin(phi);
    vec3 p;
    vec3 n;
    // The normal is the gradient of the implicit surface, in signed powers.
    vec3 pp = vec3(spow(ct, alpha) * spow(sf, beta), spow(st, alpha) * spow(sf, beta), spow(cf, beta));
    vec3 nn = vec3(spow(ct, 2.0 - alpha) * spow(sf, 2.0 - beta), spow(st, 2.0 - alpha) * spow(sf, 2.0 - beta),
                   spow(cf, 2.0 - beta));
    if (mode == 1)
    {
        // Planar glyph: its flat axis is the third column (e3).
        p = pp;
        n = nn;
    }
    else
    {
        // Linear glyph: its long axis is the first column (e1).
        p = vec3(pp.z, -pp.y, pp.x);
        n = vec3(nn.z, -nn.y, nn.x);
    }
    mat4 scaling = mat4(voxel_factor);
    scaling[3][3] = 1.0;
    mat4 final = modelViewMatrix * translate_glyph_matrix * tensor * scaling;
    gl_Position = projectionMatrix * final * vec4(p, 1.0);
    v_color = Color;
    v_normal = normalize(transpose(inverse(mat3(final))) * n);
}
