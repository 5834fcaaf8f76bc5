#version 400

// Scans one block of the pre-pass target (voxel x, y, z and its pixel count
// per pixel, zero where nothing landed) and writes, by transform feedback,
// one (voxel index, pixel count) entry per voxel whose anisotropy is above
// the threshold. The last block, at (width, height), closes the list with
// ten (-1, -1) entries.

layout(points) in;
layout(points, max_vertices = 10) out;

flat in ivec2 block_origin[];

uniform sampler2D visible_voxel_tex;
uniform samplerBuffer fa_buffer;
uniform ivec3 volume_dim;
uniform float fa_threshold;
uniform ivec2 processing_block_range;
uniform ivec2 last_processing_block_coord;

flat out int voxel_index;
flat out int pixel_count;

void main()
{
    ivec2 origin = block_origin[0];
    ivec2 limit = min(processing_block_range, textureSize(visible_voxel_tex, 0) - origin);
    for (int j = 0; j < limit.y; ++j)
    {
        for (int i = 0; i < limit.x; ++i)
        {
            vec4 texel = texelFetch(visible_voxel_tex, origin + ivec2(i, j), 0);
            if (texel == vec4(0.0))
                continue;
            // Integer arithmetic: exact for every index a 32-bit int holds.
            ivec3 voxel = ivec3(texel.xyz + vec3(0.5));
            int index = voxel.x + volume_dim.x * (voxel.y + volume_dim.y * voxel.z);
            int count = int(texel.a + 0.5);
            if (texelFetch(fa_buffer, index).a > fa_threshold)
            {
                voxel_index = index;
                pixel_count = count;
                EmitVertex();
                EndPrimitive();
            }
        }
    }
    if (origin == last_processing_block_coord)
    {
        for (int k = 0; k < 10; ++k)
        {
            voxel_index = -1;
            pixel_count = -1;
            EmitVertex();
            EndPrimitive();
        }
    }
}
