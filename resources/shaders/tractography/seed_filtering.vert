#version 400

// Seed filtering: traces one fiber half per seed to learn how many vertices
// it will have, which regions it meets and which rule ended it. Output
// through transform feedback, 28 bytes per seed. A half ends at the volume's
// outer faces: a step that would leave the volume is not taken.

in vec4 seed_position; // x, y, z in texture units; w: +-1 whole brain, +-plane code for ROI seeds

out vec4 fiberSeedPos;
flat out int fiberFinalLength;
flat out int fiberEnable;
flat out int fiberStopRule;

// What ended the half (the tracker's StopRule).
const int STOP_STEP_LIMIT = 0;
const int STOP_PLANE_FILTER = 1;
const int STOP_FA = 2;
const int STOP_NOT_REGION = 3;
const int STOP_ANGLE = 4;
const int STOP_VOLUME_FACE = 5;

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

    int rule = STOP_STEP_LIMIT;
    int j = 1;
    for (; j < maxSteps; ++j)
    {
        if (j == 1 && isROIPlaneFilterActivated != 0 && isBelowThreshold(abs(dot(normal, direction)), roiPlaneAngle))
        {
            rule = STOP_PLANE_FILTER;
            break;
        }
        if (isBelowThreshold(fa, stoppingCriterionFA))
        {
            rule = STOP_FA;
            break;
        }
        int flag = regionFlagAt(position);
        if (flag == 1)
        {
            mask = 0;
            rule = STOP_NOT_REGION;
            break;
        }
        if (flag > 1)
            mask |= flag;
        position = stepPosition(position, direction);
        if (any(lessThan(position, vec3(0.0))) || any(greaterThan(position, vec3(1.0))))
        {
            rule = STOP_VOLUME_FACE;
            break;
        }
        float nextFa;
        next = nextDirection(position, direction, nextFa);
        if (isBelowThreshold(dot(next, direction), stoppingCriterionAngleCos))
        {
            rule = STOP_ANGLE;
            break;
        }
        direction = next;
        fa = nextFa;
    }

    fiberStopRule = rule;
    fiberFinalLength = j;
    fiberSeedPos = vec4(seed_position.xyz, directionSign);
    fiberEnable = mask;
}
