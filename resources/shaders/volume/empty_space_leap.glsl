#version 330 core
// Empty-space leaping of the ray casters, linked into each caster's fragment
// program. "empty_space" is a chain of levels of bricks (level k bricks 2^k
// times as large as those of level 0), each texel holding the largest value
// a lookup inside the brick can read (red) and 1 where every value it can
// read is fully transparent under the current transfer function (green).
// Until a ray meets the noise threshold it leaps over the bricks whose
// largest value lies below the threshold; while it composites, over the
// transparent bricks. Either way the samples leapt over are exactly those
// that would have been passed over or would have added nothing, so the
// picture is the same.
//
// A caster calls beginLeaping once per ray with the ray's entry, step and
// sample count in texture coordinates, then asks nextSampleToRead for each
// sample index i it reaches before the ray has started: it gives i when
// sample i has to be read, or the index of the first sample beyond the empty
// bricks found around it. Once the ray has started, the caster calls
// beginCompositing and then asks nextSampleToComposite the same way.

uniform sampler3D empty_space;
uniform int empty_space_brick; // voxels per level-0 brick edge; 0 without bricks
uniform int empty_space_levels;
uniform ivec3 empty_space_counts; // level-0 bricks per axis; level k has counts >> k

vec3 leapVoxels;
vec3 leapLowestCentre;
vec3 leapHighestCentre;
vec3 leapEntryVoxel;
vec3 leapInverseStep;
bvec3 leapMoving;
bvec3 leapForward;
float leapSamples;
int leapNextCheck;
// The level a search starts from: one above the last empty brick found, so
// that a ray climbs to larger bricks one leap at a time and does not search
// down from the top next to non-empty space.
int leapStartLevel;

bool beginLeaping(ivec3 dims, vec3 entryTexture, vec3 stepTexture, float samples)
{
    leapVoxels = vec3(dims);
    leapLowestCentre = 0.5 / leapVoxels;
    leapHighestCentre = 1.0 - leapLowestCentre;
    leapEntryVoxel = entryTexture * leapVoxels;
    vec3 stepVoxel = stepTexture * leapVoxels;
    leapMoving = notEqual(stepVoxel, vec3(0.0));
    leapInverseStep = 1.0 / mix(vec3(1.0), stepVoxel, leapMoving);
    leapForward = greaterThan(stepVoxel, vec3(0.0));
    leapSamples = samples;
    leapNextCheck = 0;
    leapStartLevel = empty_space_levels - 1;
    return empty_space_brick > 0 && empty_space_levels > 0;
}

// The leap from sample i at pTexture over the bricks around it that are
// empty: below `threshold` (byOpacity false) or transparent (byOpacity true).
int nextSample(int i, vec3 pTexture, float threshold, bool byOpacity)
{
    if (i < leapNextCheck)
        return i;
    // The largest empty brick from the start level down around the position
    // the lookup reads (half a voxel in from the box faces), or the level-0
    // brick when none is.
    vec3 q = clamp(pTexture, leapLowestCentre, leapHighestCentre) * leapVoxels;
    int level = leapStartLevel;
    float size = float(empty_space_brick);
    ivec3 b = ivec3(0);
    bool empty = false;
    for (; level >= 0; --level)
    {
        size = float(empty_space_brick << level);
        b = min(ivec3(floor(q / size)), (empty_space_counts >> level) - 1);
        vec2 brick = texelFetch(empty_space, b, level).rg;
        // The margin covers the rounding of a linear lookup.
        if (byOpacity ? brick.g > 0.5 : brick.r + 1e-6 < threshold)
        {
            empty = true;
            break;
        }
    }
    if (!empty)
    {
        size = float(empty_space_brick);
        b = ivec3(floor(q / size));
    }
    // The last sample index inside the brick's box.
    vec3 bound = mix(vec3(b) * size, vec3(b) * size + size, leapForward);
    vec3 t = mix(vec3(1e30), (bound - leapEntryVoxel) * leapInverseStep, leapMoving);
    int last = int(floor(min(min(t.x, min(t.y, t.z)), leapSamples)));
    if (empty)
    {
        leapStartLevel = min(level + 1, empty_space_levels - 1);
        return max(i + 1, last + 1); // the first sample beyond the box
    }
    leapStartLevel = min(1, empty_space_levels - 1);
    leapNextCheck = last + 1; // sample this brick; look again beyond it
    return i;
}

int nextSampleToRead(int i, vec3 pTexture, float threshold)
{
    return nextSample(i, pTexture, threshold, false);
}

void beginCompositing()
{
    leapNextCheck = 0;
    leapStartLevel = min(1, empty_space_levels - 1);
}

int nextSampleToComposite(int i, vec3 pTexture)
{
    return nextSample(i, pTexture, 0.0, true);
}
