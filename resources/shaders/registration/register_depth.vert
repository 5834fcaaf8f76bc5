#version 430 core

// Proxy box of the volume seen by an orthographic camera along one axis.
in vec3 position;
in vec3 texCoord0;

uniform mat4 viewMatrix;
uniform mat4 projMatrix;

out vec3 texCoord;

void main()
{
    texCoord = texCoord0;
    gl_Position = projMatrix * viewMatrix * vec4(position, 1.0);
}
