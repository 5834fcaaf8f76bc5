#version 400

// Lane p of ten reads entries p, p + 10, p + 20, ... of the visible-voxel
// list until it meets a (-1, -1) terminator: the number of entries with a
// positive pixel count and the largest pixel count of the lane.

layout(points) in;
layout(points, max_vertices = 1) out;

uniform isamplerBuffer visible_voxel_buffer;

flat out int num_visible_voxels;
flat out int max_voxel_pixel;

void main()
{
    int lane = gl_PrimitiveIDIn;
    int size = textureSize(visible_voxel_buffer);
    int count = 0;
    int largest = 0;
    for (int k = lane; k < size; k += 10)
    {
        ivec2 entry = texelFetch(visible_voxel_buffer, k).xy;
        largest = max(largest, entry.y);
        if (entry.x == -1 || entry.y == -1)
            break;
        if (entry.y > 0)
            count += 1;
    }
    num_visible_voxels = count;
    max_voxel_pixel = largest;
    EmitVertex();
    EndPrimitive();
}
