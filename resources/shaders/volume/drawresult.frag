#version 330 core
in vec2 v_texCoord;
uniform sampler2D raycast_fbo;
out vec4 fragColor;

void main()
{
    fragColor = texture(raycast_fbo, v_texCoord);
}
