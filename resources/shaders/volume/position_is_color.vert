#version 330 core
// Proxy cube: each surface point carries its volume-texture coordinate as colour.
in vec4 position;
uniform mat4 mvp_matrix;
uniform vec4 scaleFactors;
out vec4 v_color;

void main()
{
    v_color = (position + 1.0) * 0.5;
    gl_Position = mvp_matrix * (scaleFactors * position);
}
