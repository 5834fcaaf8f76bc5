#version 330 core
// A slice is always opaque: the transfer function's alpha is not used. Outside
// the volume the texture's border (0) shows transfer-function entry 0.
in vec3 v_texCoord;
uniform sampler3D volumetexture;
uniform sampler1D transferfunction;
out vec4 fragColor;

void main()
{
    float density = texture(volumetexture, v_texCoord).r;
    fragColor = vec4(texture(transferfunction, density).rgb, 1.0);
}
