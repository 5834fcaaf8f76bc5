#version 330 core
// Slice of a registered pair: the reference through its transfer function at
// the fragment's texture coordinate, the floating volume through its own where
// the inverse register carries that point, mixed by the blending factor
// (1 the reference alone). Always opaque; outside the floating volume the
// texture's zero border shows the floating transfer function's entry 0.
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

void main()
{
    float r = texture(ref_volumetexture, v_texCoord).r;
    vec3 referenceColour = texture(ref_transferfunction, r).rgb;
    float f = texture(float_volumetexture, floatingTexCoord(v_texCoord)).r;
    vec3 floatingColour = texture(float_transferfunction, f).rgb;
    fragColor = vec4(mix(floatingColour, referenceColour, blending_factor), 1.0);
}
