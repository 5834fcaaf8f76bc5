#version 330 core
// CR surfaces (scalp mesh, layers, band) in view coordinates.
layout(location = 0) in vec4 position;
uniform mat4 mvp_matrix;
uniform vec4 scaleFactors;

void main()
{
    gl_Position = mvp_matrix * position;
}
