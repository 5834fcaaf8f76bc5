#version 330 core
in vec4 position;
in vec2 texCoord;
out vec2 v_texCoord;

void main()
{
    gl_Position = position;
    v_texCoord = texCoord;
}
