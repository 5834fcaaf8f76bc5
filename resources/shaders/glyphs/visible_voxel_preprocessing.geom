#version 400

// Scans one block of the ray caster's entry texture (normalized volume
// coordinate of the first kept sample, or -1 where the ray shows nothing),
// merges runs of pixels in the same voxel and draws one point per run at the
// voxel's projected centre. The target's alpha channel adds up the runs'
// pixel counts (blending), its colour keeps the voxel of the last point.

layout(points) in;
layout(points, max_vertices = 8) out;

flat in ivec2 block_origin[];

uniform sampler2D visible_voxel_tex;
uniform ivec3 volume_dim;
uniform ivec2 processing_block_range;
uniform vec3 voxel_dim;
uniform mat4 reorient_matrix;
uniform mat4 model_view_matrix;
uniform mat4 projection_matrix;

out vec4 visible_voxel_cood;

void emitVoxel(ivec3 voxel, int count)
{
    vec4 centre = vec4(vec3(voxel) * voxel_dim + 0.5 * voxel_dim, 1.0);
    vec4 position = projection_matrix * model_view_matrix * reorient_matrix * centre;
    position.xy = clamp(position.xy, vec2(-0.999), vec2(0.999));
    gl_Position = position;
    // The count itself (not scaled): float sums of whole numbers stay exact.
    visible_voxel_cood = vec4(vec3(voxel), float(count));
    EmitVertex();
    EndPrimitive();
}

void main()
{
    ivec2 origin = block_origin[0];
    ivec2 limit = min(processing_block_range, textureSize(visible_voxel_tex, 0) - origin);
    ivec3 current = ivec3(-1);
    int count = 0;
    for (int j = 0; j < limit.y; ++j)
    {
        for (int i = 0; i < limit.x; ++i)
        {
            vec4 texel = texelFetch(visible_voxel_tex, origin + ivec2(i, j), 0);
            if (texel.x == -1.0 || texel.y == -1.0 || texel.z == -1.0)
                continue;
            ivec3 voxel = min(ivec3(texel.xyz * vec3(volume_dim)), volume_dim - ivec3(1));
            if (voxel == current)
            {
                count += 1;
            }
            else
            {
                if (count > 0)
                    emitVoxel(current, count);
                current = voxel;
                count = 1;
            }
        }
    }
    if (count > 0)
        emitVoxel(current, count);
}
