#version 330 core
// Empty-space leaping of the ray casters, linked into each caster's fragment
// program. "empty_space" holds per brick of empty_space_brick^3 voxels two
// Chebyshev distances, in bricks: red to the nearest brick in which a lookup
// can read a value at or above the noise threshold "empty_space_threshold",
// green to the nearest brick that a lookup can find not fully transparent
// under the current transfer function. A ray in a brick of distance d > 0
// lies in a box of (2d - 1)^3 bricks of which none is such a brick, and goes
// on to the first sample beyond it in one step. Until a ray meets the noise
// threshold it leaps by the red distance; while it composites, by the green.
// Either way the samples leapt over are exactly those that would have been
// passed over or would have added nothing, so the picture is the same.
//
// A caster calls beginLeaping once per ray with the ray's entry, step and
// sample count in texture coordinates, then asks nextSampleToRead for each
// sample index i it reaches before the ray has started: it gives i when
// sample i has to be read, or the index of the first sample beyond the empty
// bricks found around it. Once the ray has started, the caster calls
// beginCompositing and then asks nextSampleToComposite the same way. A
// caster may instead call leapOver itself, leaping in a loop of its own and
// reading the samples of a brick that is not empty in another.

uniform usampler3D empty_space;
uniform int empty_space_brick; // voxels per brick edge; 0 without bricks
uniform float empty_space_threshold; // the threshold of the red distances
uniform ivec3 empty_space_counts; // bricks per axis

vec3 leapVoxels;
vec3 leapLowestCentre;
vec3 leapHighestCentre;
vec3 leapEntryVoxel;
vec3 leapInverseStep;
bvec3 leapMoving;
bvec3 leapForward;
float leapSamples;
int leapNextCheck;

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
    return empty_space_brick > 0;
}

// The leap from sample i at pTexture over the box of empty bricks around the
// brick of the position the lookup reads (half a voxel in from the box
// faces): below the threshold (byOpacity false) or transparent (true). Gives
// the first sample beyond the box, or i when the brick is not empty, and
// then sets `end` to the first sample beyond that brick (at least i + 1).
int leapOver(int i, vec3 pTexture, bool byOpacity, out int end)
{
    vec3 q = clamp(pTexture, leapLowestCentre, leapHighestCentre) * leapVoxels;
    float size = float(empty_space_brick);
    ivec3 b = min(ivec3(floor(q / size)), empty_space_counts - 1);
    uvec2 distances = texelFetch(empty_space, b, 0).rg;
    float d = float(byOpacity ? distances.g : distances.r);
    // The bricks closer than d to brick b (b alone when d is 0).
    float reach = max(d - 1.0, 0.0);
    vec3 low = (vec3(b) - reach) * size;
    vec3 high = (vec3(b) + (reach + 1.0)) * size;
    // The last sample index inside that box.
    vec3 bound = mix(low, high, leapForward);
    vec3 t = mix(vec3(1e30), (bound - leapEntryVoxel) * leapInverseStep, leapMoving);
    int last = int(floor(min(min(t.x, min(t.y, t.z)), leapSamples)));
    end = max(i + 1, last + 1);
    return d > 0.0 ? end : i;
}

int nextSample(int i, vec3 pTexture, bool byOpacity)
{
    if (i < leapNextCheck)
        return i;
    int end;
    int next = leapOver(i, pTexture, byOpacity, end);
    if (next == i)
        leapNextCheck = end; // sample this brick; look again beyond it
    return next;
}

// Distances for another threshold than the caster's say nothing.
bool leapsBelow(float threshold)
{
    return threshold == empty_space_threshold;
}

int nextSampleToRead(int i, vec3 pTexture, float threshold)
{
    if (!leapsBelow(threshold))
        return i;
    return nextSample(i, pTexture, false);
}

void beginCompositing()
{
    leapNextCheck = 0;
}

int nextSampleToComposite(int i, vec3 pTexture)
{
    return nextSample(i, pTexture, true);
}
