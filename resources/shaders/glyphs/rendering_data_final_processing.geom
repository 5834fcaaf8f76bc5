#version 400

// Combines the ten lanes into the command record of the glyph draw:
// tessellation level g, then the draw-arrays-indirect command (6 g^2
// vertices, one instance per visible voxel, first 0, base instance 0).
// g = 3 + 2 m^(1/4) truncated, at most 30, m the largest pixel count; it is
// computed exactly in integers: 2 m^(1/4) >= k exactly when k^4 <= 16 m.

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
    // 16 * 33216 = 27^4 + 15: every larger count gives level 30 as well.
    uint sixteenM = 16u * uint(clamp(largest, 0, 33216));
    uint k = 0u;
    while (k < 27u && (k + 1u) * (k + 1u) * (k + 1u) * (k + 1u) <= sixteenM)
        k += 1u;
    uint level = 3u + k;
    emitWord(level);
    emitWord(level * level * 2u * 3u);
    emitWord(uint(visible));
    emitWord(0u);
    emitWord(0u);
}
