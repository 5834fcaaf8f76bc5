#version 400

// Combines the ten lanes into the record read back by the CPU: the largest
// pixel count, 0, the number of visible voxels, 0, 0.

layout(points) in;
layout(points, max_vertices = 5) out;

uniform isamplerBuffer rendering_data_buffer;

flat out uint rendering_data;

void emitWord(uint word)
{
    rendering_data = word;
    EmitVertex();
    EndPrimitive();
}

void main()
{
    int visible = 0;
    int largest = 0;
    for (int lane = 0; lane < 10; ++lane)
    {
        ivec2 partial = texelFetch(rendering_data_buffer, lane).xy;
        visible += partial.x;
        largest = max(largest, partial.y);
    }
    emitWord(uint(largest));
    emitWord(0u);
    emitWord(uint(visible));
    emitWord(0u);
    emitWord(0u);
}
