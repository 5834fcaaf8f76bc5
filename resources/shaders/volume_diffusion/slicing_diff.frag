#version 330 core
// Slice of a diffusion module's volume: raw diffusion-weighted intensities
// through the transfer function, scalar maps (FA, MD) as plain grey levels,
// colour-coded maps in their own colours. Always opaque. Outside the volume
// (texture coordinates beyond 0..1) the voxel reads 0; inside, the coordinate
// is held half a voxel from the edge, so edge voxels do not fade into the
// texture's border.
in vec3 v_texCoord;
uniform sampler3D volumetexture;
uniform sampler1D transferfunction;
uniform bool is_grayscale = true;
uniform bool use_transfer_function = true;
// Lets a pass read back the volume coordinate of every pixel.
uniform bool save_tex_coord = false;
uniform vec3 volume_dim;
out vec4 fragColor;

void main()
{
    if (save_tex_coord)
    {
        fragColor = vec4(v_texCoord, 1.0);
        return;
    }
    vec4 voxel = vec4(0.0);
    if (all(greaterThanEqual(v_texCoord, vec3(0.0))) && all(lessThanEqual(v_texCoord, vec3(1.0))))
    {
        vec3 halfVoxel = 0.5 / vec3(textureSize(volumetexture, 0));
        voxel = texture(volumetexture, clamp(v_texCoord, halfVoxel, vec3(1.0) - halfVoxel));
    }
    if (!is_grayscale)
        fragColor = vec4(voxel.rgb, 1.0);
    else if (use_transfer_function)
        fragColor = vec4(texture(transferfunction, voxel.r).rgb, 1.0);
    else
        fragColor = vec4(voxel.rrr, 1.0);
}
