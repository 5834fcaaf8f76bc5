#version 330 core
// Slice of a registered pair whose reference is a diffusion series: as the
// structural blended slice, with the reference shown through its transfer
// function (raw intensities), as grey levels (scalar maps) or in its own
// colours (colour-coded maps). Outside a volume (texture coordinates beyond
// 0..1) its voxel reads 0; inside, the coordinate is held half a voxel from the
// edge, so edge voxels do not fade into the texture's border.
in vec3 v_texCoord;

uniform sampler3D ref_volumetexture;
uniform sampler1D ref_transferfunction;
uniform sampler3D float_volumetexture;
uniform sampler1D float_transferfunction;
uniform vec4 ref_phyDimensions;
uniform vec4 float_phyDimensions;
uniform mat4 inv_registration_matrix;
uniform float blending_factor;
uniform bool is_grayscale = true;
uniform bool use_transfer_function = true;
// Lets a pass read back the reference texture coordinate of every pixel.
uniform bool save_tex_coord = false;

out vec4 fragColor;

// Reference texture coordinate -> floating texture coordinate. The register
// maps voxel indices (the centre of voxel i at index i); texture coordinates
// count from the volume's faces (that centre at (i + 0.5) / d).
vec3 floatingTexCoord(vec3 p)
{
    vec4 q = inv_registration_matrix * vec4(p * ref_phyDimensions.xyz - 0.5, 1.0);
    return (q.xyz + 0.5) / float_phyDimensions.xyz;
}

// The voxel at texture coordinate t: 0 outside the volume, the edge voxel's
// own value in its outer half.
vec4 voxelAt(sampler3D volume, vec3 t)
{
    if (any(lessThan(t, vec3(0.0))) || any(greaterThan(t, vec3(1.0))))
        return vec4(0.0);
    vec3 halfVoxel = 0.5 / vec3(textureSize(volume, 0));
    return texture(volume, clamp(t, halfVoxel, vec3(1.0) - halfVoxel));
}

void main()
{
    if (save_tex_coord)
    {
        fragColor = vec4(v_texCoord, 1.0);
        return;
    }
    vec4 voxel = voxelAt(ref_volumetexture, v_texCoord);
    vec3 referenceColour;
    if (!is_grayscale)
        referenceColour = voxel.rgb;
    else if (use_transfer_function)
        referenceColour = texture(ref_transferfunction, voxel.r).rgb;
    else
        referenceColour = voxel.rrr;
    float f = voxelAt(float_volumetexture, floatingTexCoord(v_texCoord)).r;
    vec3 floatingColour = texture(float_transferfunction, f).rgb;
    fragColor = vec4(mix(floatingColour, referenceColour, blending_factor), 1.0);
}
