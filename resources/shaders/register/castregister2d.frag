#version 330 core
// Slice of a registered pair: the reference through its transfer function at
// the fragment's texture coordinate, the floating volume through its own where
// the inverse register carries that point, mixed by the blending factor
// (1 the reference alone). Always opaque. Outside a volume (texture
// coordinates beyond 0..1) its density is 0 and shows its transfer function's
// entry 0; inside, the coordinate is held at least half a voxel from the edge,
// so the outer half of each edge voxel shows that voxel instead of fading into
// the texture's border.
in vec3 v_texCoord;

uniform sampler3D ref_volumetexture;
uniform sampler1D ref_transferfunction;
uniform sampler3D float_volumetexture;
uniform sampler1D float_transferfunction;
uniform vec4 ref_phyDimensions;
uniform vec4 float_phyDimensions;
// Reference voxel indices to floating voxel indices.
uniform mat4 inv_registration_matrix;
uniform float blending_factor;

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
    float r = voxelAt(ref_volumetexture, v_texCoord).r;
    vec3 referenceColour = texture(ref_transferfunction, r).rgb;
    float f = voxelAt(float_volumetexture, floatingTexCoord(v_texCoord)).r;
    vec3 floatingColour = texture(float_transferfunction, f).rgb;
    fragColor = vec4(mix(floatingColour, referenceColour, blending_factor), 1.0);
}
