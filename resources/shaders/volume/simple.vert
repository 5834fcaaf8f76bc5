#version 330 core
// Slice quad of a 2D view: corners in view space, 3D volume-texture coordinates.
in vec4 position;
in vec3 texCoord;
uniform mat4 mvp_matrix;
out vec3 v_texCoord;

void main()
{
    gl_Position = mvp_matrix * position;
    v_texCoord = texCoord;
}
