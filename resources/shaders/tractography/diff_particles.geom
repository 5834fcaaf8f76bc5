#version 330
#extension GL_ARB_gpu_shader5 : enable
#ifdef GL_ARB_gpu_shader5
#define PRECISE precise
#else
#define PRECISE
#endif

// One pass of a fiber half: emits its start point and direction, then up to
// 127 further points, each as two records (point x, y, z, sign; direction
// x, y, z, sign), and the terminator pair (-1, -1, -1, -1) twice when the
// trace stops within the pass. No ROI plane test, region flags or step limit:
// the seed-filtering pass has counted every half's length and the host keeps
// that many points.

layout(points) in;
layout(points, max_vertices = 256) out;

in vec4 vertexSeed[];
in vec4 vertexDirection[];

out vec4 fiber_point;

uniform float stoppingCriterionFA;
uniform float stoppingCriterionAngleCos;

bool isBelowThreshold(float value, float threshold);
vec3 principalDirectionAt(vec3 p, out float fa);
vec3 nextDirection(vec3 p, vec3 incoming, out float fa);
vec3 stepPosition(vec3 p, vec3 v);

void emitRecord(vec4 value)
{
    fiber_point = value;
    EmitVertex();
    EndPrimitive();
}

void main()
{
    vec4 seed = vertexSeed[0];
    vec4 incoming = vertexDirection[0];
    float directionSign = seed.w < 0.0 ? -1.0 : 1.0;

    float fa;
    PRECISE vec3 position = seed.xyz;
    PRECISE vec3 direction;
    PRECISE vec3 next;
    if (all(greaterThan(abs(incoming), vec4(30.0))))
    {
        direction = directionSign * principalDirectionAt(position, fa);
    }
    else
    {
        // The direction the previous pass ended with (a unit vector already).
        direction = incoming.xyz;
        principalDirectionAt(position, fa);
    }

    emitRecord(vec4(position, directionSign));
    emitRecord(vec4(direction, directionSign));
    for (int j = 1; j < 128; ++j)
    {
        if (isBelowThreshold(fa, stoppingCriterionFA))
        {
            emitRecord(vec4(-1.0));
            emitRecord(vec4(-1.0));
            return;
        }
        position = stepPosition(position, direction);
        float nextFa;
        next = nextDirection(position, direction, nextFa);
        if (isBelowThreshold(dot(next, direction), stoppingCriterionAngleCos))
        {
            emitRecord(vec4(-1.0));
            emitRecord(vec4(-1.0));
            return;
        }
        direction = next;
        fa = nextFa;
        emitRecord(vec4(position, directionSign));
        emitRecord(vec4(direction, directionSign));
    }
}
