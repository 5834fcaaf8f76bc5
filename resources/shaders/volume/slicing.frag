#version 330 core
// A slice is always opaque: the transfer function's alpha is not used. Outside
// the volume (texture coordinates beyond 0..1) the density is 0 and shows
// transfer-function entry 0. Inside, the coordinate is held at least half a
// voxel from the edge, so the outer half of each edge voxel shows that voxel
// instead of fading into the texture's border.
in vec3 v_texCoord;
uniform sampler3D volumetexture;
uniform sampler1D transferfunction;
out vec4 fragColor;

void main()
{
    float density = 0.0;
    if (all(greaterThanEqual(v_texCoord, vec3(0.0))) && all(lessThanEqual(v_texCoord, vec3(1.0))))
    {
        vec3 halfVoxel = 0.5 / vec3(textureSize(volumetexture, 0));
        density = texture(volumetexture, clamp(v_texCoord, halfVoxel, vec3(1.0) - halfVoxel)).r;
    }
    fragColor = vec4(texture(transferfunction, density).rgb, 1.0);
}
