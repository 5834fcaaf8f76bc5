#version 400

// Seed filtering: traces one fiber half per seed to learn how many vertices
// it will have and which regions it meets. Output through transform
// feedback, 24 bytes per seed.

in vec4 seed_position; // x, y, z in texture units; w: +-1 whole brain, +-plane code for ROI seeds

out vec4 fiberSeedPos;
flat out int fiberFinalLength;
flat out int fiberEnable;

uniform sampler3D tensorCoeffPart01;
uniform int maxSteps;
uniform float stoppingCriterionFA;
uniform float stoppingCriterionAngleCos;
uniform float roiPlaneAngle; // cosine
uniform int isROIPlaneFilterActivated;
uniform int number_filter_and;
uniform int number_filter_not;
uniform int dim_x;
uniform int dim_y;
uniform int dim_z;

bool isBelowThreshold(float value, float threshold);
vec3 principalDirectionAt(vec3 p, out float fa);
vec3 nextDirection(vec3 p, vec3 incoming, out float fa);
vec3 stepPosition(vec3 p, vec3 v);

// Flag of the voxel that holds p: 0 none, 1 NOT, 2 << k AND region k.
int regionFlagAt(vec3 p)
{
    if (any(lessThan(p, vec3(0.0))) || any(greaterThan(p, vec3(1.0))))
        return 0;
    ivec3 dimension = ivec3(dim_x, dim_y, dim_z);
    ivec3 voxel = min(ivec3(floor(p * vec3(dimension))), dimension - ivec3(1));
    return int(texelFetch(tensorCoeffPart01, voxel, 0).a);
}

void main()
{
    float w = seed_position.w;
    vec3 normal = abs(w) > 2.5 ? vec3(1.0, 0.0, 0.0) : (abs(w) > 1.5 ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0));
    float directionSign = w < 0.0 ? -1.0 : 1.0;

    float fa;
    precise vec3 position = seed_position.xyz;
    precise vec3 direction = directionSign * principalDirectionAt(position, fa);
    precise vec3 next;

    int mask = -1;
    if (number_filter_and > 0)
        mask = (-1 << (number_filter_and + 1)) | 1;

    int j = 1;
    for (; j < maxSteps; ++j)
    {
        if (j == 1 && isROIPlaneFilterActivated != 0 && isBelowThreshold(abs(dot(normal, direction)), roiPlaneAngle))
            break;
        if (isBelowThreshold(fa, stoppingCriterionFA))
            break;
        int flag = regionFlagAt(position);
        if (flag == 1)
        {
            mask = 0;
            break;
        }
        if (flag > 1)
            mask |= flag;
        position = stepPosition(position, direction);
        float nextFa;
        next = nextDirection(position, direction, nextFa);
        if (isBelowThreshold(dot(next, direction), stoppingCriterionAngleCos))
            break;
        direction = next;
        fa = nextFa;
    }

    fiberFinalLength = j;
    fiberSeedPos = vec4(seed_position.xyz, directionSign);
    fiberEnable = mask;
}
