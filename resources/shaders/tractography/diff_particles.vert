#version 330

// Hands each fiber half's start (seed and incoming direction) to the
// geometry shader that traces one pass of it.

in vec4 seed_position; // x, y, z, direction sign
in vec4 direction;     // incoming direction; (50, 50, 50, 50) on a first pass

out vec4 vertexSeed;
out vec4 vertexDirection;

void main()
{
    vertexSeed = seed_position;
    vertexDirection = direction;
}
