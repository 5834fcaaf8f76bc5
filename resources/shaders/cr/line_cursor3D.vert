#version 330 core
// The painting stroke over the 3D view, in normalised device coordinates.
layout(location = 0) in vec4 position;

void main()
{
    gl_Position = position;
}
