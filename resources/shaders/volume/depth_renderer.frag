#version 330 core
// Copies a depth texture into the bound depth buffer; writes no colour.
in vec2 v_texCoord;
uniform sampler2D depth_tex;

void main()
{
    gl_FragDepth = texture(depth_tex, v_texCoord).r;
}
