#version 330 core
// One vertex of a peak line: the peak vector scaled to the voxel and placed on it.
in vec4 position;
in vec4 Color;
in mat4 translate_glyph_matrix;

uniform mat4 projectionMatrix;
uniform mat4 modelViewMatrix;
uniform float voxel_factor;

out vec4 v_color;

void main()
{
    mat4 scaling = mat4(voxel_factor);
    scaling[3][3] = 1.0;
    gl_Position = projectionMatrix * modelViewMatrix * translate_glyph_matrix * scaling * position;
    v_color = Color;
}
