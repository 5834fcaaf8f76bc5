#version 440

// Traces every kept fiber half again, one invocation per half, and writes its
// vertices and directions straight into the cluster's buffers. Each half
// writes exactly the vertices the seed-filtering pass counted for it, into
// its own slots [start, next start).

layout(local_size_x = 8, local_size_y = 8) in;

layout(rgba32f, binding = 1) uniform readonly imageBuffer seed_position_buffer;
layout(r32i, binding = 2) uniform readonly iimageBuffer fiber_buffer_init_index; // numSeed + 1 entries
layout(rgba32f, binding = 3) uniform writeonly imageBuffer fiber_buffer_result;
layout(rgba32f, binding = 4) uniform writeonly imageBuffer fiber_direction_buffer_result;

uniform int numSeed;
uniform int maxSteps;
uniform float stoppingCriterionFA;
uniform float stoppingCriterionAngleCos;

vec3 principalDirectionAt(vec3 p, out float fa);
vec3 nextDirection(vec3 p, vec3 incoming, out float fa);
vec3 stepPosition(vec3 p, vec3 v);

void main()
{
    uint invocation = (gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * 64u + gl_LocalInvocationIndex;
    if (invocation >= uint(numSeed))
        return;
    // Forward halves (even) first, backward halves after them: neighbouring
    // invocations, traced in lock-step, then follow neighbouring seeds the
    // same way and end at about the same step.
    int i = int(invocation);
    int forwardHalves = (numSeed + 1) / 2;
    int h = i < forwardHalves ? 2 * i : 2 * (i - forwardHalves) + 1;
    vec4 seed = imageLoad(seed_position_buffer, h);
    int start = imageLoad(fiber_buffer_init_index, h).x;
    int count = min(imageLoad(fiber_buffer_init_index, h + 1).x - start, maxSteps);

    float fa;
    precise vec3 position = seed.xyz;
    precise vec3 direction = (seed.w < 0.0 ? -1.0 : 1.0) * principalDirectionAt(position, fa);
    precise vec3 next;
    for (int j = 0; j < count; ++j)
    {
        imageStore(fiber_buffer_result, start + j, vec4(position, 1.0));
        imageStore(fiber_direction_buffer_result, start + j, vec4(direction, 1.0));
        if (j + 1 == count)
            break;
        position = stepPosition(position, direction);
        next = nextDirection(position, direction, fa);
        direction = next;
    }
}
