#version 330 core
// Slice of a diffusion module's volume: raw diffusion-weighted intensities
// through the transfer function, scalar maps (FA, MD) as plain grey levels,
// colour-coded maps in their own colours. Always opaque.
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
    vec4 voxel = texture(volumetexture, v_texCoord);
    if (!is_grayscale)
        fragColor = vec4(voxel.rgb, 1.0);
    else if (use_transfer_function)
        fragColor = vec4(texture(transferfunction, voxel.r).rgb, 1.0);
    else
        fragColor = vec4(voxel.rrr, 1.0);
}
