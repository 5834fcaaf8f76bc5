#version 430 core
// Turns character k of a text into the quad of its grid cells, textured with
// its cell of the font atlas (codes 32 to 127, bottom glyph row first).
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

flat in uint vCharacter[];
flat in int vIndex[];

uniform vec2 RenderSize;   // half a glyph quad, normalized device coordinates
uniform vec2 RenderOrigin; // centre of the first glyph quad
uniform vec2 CellSize;     // one atlas cell, texture coordinates
uniform vec2 CellOffset;   // inset of the sampled area in its cell

out vec2 texCoord;

void main()
{
    vec2 centre = vec2(RenderOrigin.x + 2.0 * float(vIndex[0]) * RenderSize.x, RenderOrigin.y);

    int letter = clamp(int(vCharacter[0]) - 32, 0, 96);
    int row = letter / 16 + 1;
    int column = letter % 16;
    float s0 = CellOffset.x + CellSize.x * float(column);
    float t0 = CellOffset.y + 1.0 - CellSize.y * float(row);
    float s1 = s0 + CellSize.x - CellOffset.x;
    float t1 = t0 + CellSize.y;

    gl_Position = vec4(centre.x - RenderSize.x, centre.y - RenderSize.y, 0.0, 1.0);
    texCoord = vec2(s0, t1);
    EmitVertex();
    gl_Position = vec4(centre.x + RenderSize.x, centre.y - RenderSize.y, 0.0, 1.0);
    texCoord = vec2(s1, t1);
    EmitVertex();
    gl_Position = vec4(centre.x - RenderSize.x, centre.y + RenderSize.y, 0.0, 1.0);
    texCoord = vec2(s0, t0);
    EmitVertex();
    gl_Position = vec4(centre.x + RenderSize.x, centre.y + RenderSize.y, 0.0, 1.0);
    texCoord = vec2(s1, t0);
    EmitVertex();
    EndPrimitive();
}
