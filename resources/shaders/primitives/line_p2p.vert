#version 430 core
// One segment or outline per draw: its model-view matrix is a uniform.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec3 normal;

uniform mat4 ProjectionMatrix;
uniform mat4 ModelViewMatrix;

out vec2 vTexCoord;
out vec3 vNormal;

void main()
{
    vTexCoord = texCoord;
    vNormal = normal;
    gl_Position = ProjectionMatrix * (ModelViewMatrix * vec4(position, 1.0));
}
