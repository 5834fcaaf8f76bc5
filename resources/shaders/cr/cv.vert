#version 330 core
// The CR line of a 2D view: 2D points in view coordinates.
layout(location = 0) in vec2 position;
uniform mat4 mvp_matrix;

void main()
{
    gl_Position = mvp_matrix * vec4(position.x, position.y, 1.0, 1.0);
}
