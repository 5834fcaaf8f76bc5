#version 330 core
// The oblique plane's trace in a 2D view: two segments in the view's
// drawing coordinates, one colour.
in vec4 position;

uniform mat4 mvp_matrix;
uniform vec4 color;

out vec4 v_color;

void main()
{
    gl_Position = mvp_matrix * position;
    v_color = color;
}
