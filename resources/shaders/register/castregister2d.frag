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
// Reference voxel coordinates to floating voxel coordinates.
uniform mat4 inv_registration_matrix;
uniform float blending_factor;

out vec4 fragColor;

void main()
{
    float r = texture(ref_volumetexture, v_texCoord).r;
    vec3 referenceColour = texture(ref_transferfunction, r).rgb;
    vec4 q = inv_registration_matrix * vec4(v_texCoord * ref_phyDimensions.xyz, 1.0);
    float f = texture(float_volumetexture, q.xyz / float_phyDimensions.xyz).r;
    vec3 floatingColour = texture(float_transferfunction, f).rgb;
    fragColor = vec4(mix(floatingColour, referenceColour, blending_factor), 1.0);
}
