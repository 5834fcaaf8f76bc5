#version 330 core
// The ray caster of the normal 3D view (front-to-back compositing between the
// proxy cube's entry and exit points, noise threshold, oblique clipping
// plane, empty-space leaping before the first sample meets the threshold)
// cropped by curvilinear reformatting: where the ray enters the slab
// between the outermost layer and the selected layer (depth maps of the
// slab: front, back, inner back), compositing stops, and it resumes where
// the ray leaves the slab through the selected layer. A ray that then passes
// the far side of the selected layer before it is opaque shows nothing.
// Optional: only the selected layer's surface (single layer), the red band
// of the dividing axial slice (fast CR) and a translucent outer shell
// (crystal effect). Writes the window depth of the first composited sample.
//
// The march runs in two loops: the first leaps over empty space to the
// first sample that meets the threshold, the second composites from there.
// Sample depth grows by the same amount at every step (orthographic views),
// so the samples where the ray passes each depth map are found once per ray
// (on the exact depths of the samples), the loop compares sample indices and
// jumps straight over the removed slab, and the depth written is computed
// only for the sample that ends the ray. Every sample is treated as a march
// that computes each sample's depth would treat it.
in vec2 v_texCoord;

uniform sampler2D backface_fbo;
uniform sampler2D frontface_fbo;
uniform sampler3D volumetexture;
uniform sampler1D transferfunction;

uniform int width;
uniform int height;
uniform int depth;
uniform int steps_mode;
uniform float noise_threshold;
uniform bool state_noise_threshold;
uniform vec4 scaleFactors;
uniform vec4 clipping_plane;
uniform mat4 mvp_matrix;
uniform bool enableCrop;
uniform bool enableFastCR;
uniform vec4 planeAxialCR;
uniform bool singleLayer;
uniform bool crystalEffectEnabled;
uniform int crystalEffectThickness;
uniform float crystalLayerAlpha;
uniform sampler2D depth_mesh_back;
uniform sampler2D depth_mesh_front;
uniform sampler2D depth_mesh_back_back;
// Per brick, the Chebyshev distance in bricks to the nearest brick that a
// lookup can read at or above the threshold "empty_space_threshold" (red).
uniform usampler3D empty_space;
uniform int empty_space_brick; // voxels per brick edge; 0 without bricks
uniform float empty_space_threshold;
uniform ivec3 empty_space_counts; // bricks per axis

out vec4 fragColor;

const vec4 BACKGROUND = vec4(0.5, 0.5, 0.5, 1.0);

// How the compositing loop ended.
const int RAN_OUT = 0;
const int OPAQUE = 1;
const int LAYER_SURFACE = 2;
const int SLICE_BAND = 3;
const int BEYOND_LAYER = 4;

// Window depth of a point given in texture coordinates. Only orthographic
// projections are used by the 3D view, so there is no division by w.
float sampleDepth(vec3 p)
{
    vec4 q = vec4(2.0 * p - 1.0, 1.0) * scaleFactors;
    vec4 f = mvp_matrix * q;
    return (f.z + 1.0) * 0.5;
}

// crop_box_reads.glsl, linked in.
void keptVoxelCentres(vec3 voxels, out vec3 lowest, out vec3 highest);

// The box faces lie on the outer faces of the voxels it keeps; a lookup there
// would blend them half with the voxels beyond (cut away, or the texture's
// zero border). Inside the box the volume is read up to the centres of the
// voxels next to its faces instead.
vec3 lowestCentre; // set once per ray
vec3 highestCentre;

vec3 insideVolume(vec3 p)
{
    return clamp(p, lowestCentre, highestCentre);
}

vec3 entry; // the ray, set once per ray
vec3 stepVector;

vec3 samplePoint(int i)
{
    return entry + float(i) * stepVector;
}

float depthOfSample(int i)
{
    return sampleDepth(samplePoint(i));
}

// The first sample index whose depth lies beyond `limit`, or `count` when no
// sample of the ray does. Estimated from the depth step, then settled on the
// samples' own depths (which grow with the index).
int firstSampleBeyond(float limit, float entryDepth, float depthStep, int count)
{
    int k = 0;
    if (depthStep > 0.0)
        k = int(clamp(floor((limit - entryDepth) / depthStep), 0.0, float(count)));
    while (k > 0 && depthOfSample(k - 1) > limit)
        --k;
    while (k < count && depthOfSample(k) <= limit)
        ++k;
    return k;
}

void main()
{
    gl_FragDepth = 1.0;
    keptVoxelCentres(vec3(width, height, depth), lowestCentre, highestCentre);
    entry = texture(frontface_fbo, v_texCoord).xyz;
    vec3 exit = texture(backface_fbo, v_texCoord).xyz;
    if (entry == exit)
    {
        fragColor = BACKGROUND;
        return;
    }

    vec3 ray = exit - entry;
    float lengthVoxels = length(ray * vec3(width, height, depth));
    float samples = (steps_mode == 0) ? 2.0 * lengthVoxels : float(steps_mode);
    stepVector = ray / samples;
    bool planeOn = any(notEqual(clipping_plane, vec4(0.0)));
    // Sample indices run while float(index) < samples.
    int count = int(ceil(samples));

    // First loop: the first sample that meets the threshold (any sample off
    // the clipping plane's cut side without the threshold).
    vec3 voxels = vec3(width, height, depth);
    bool leap = empty_space_brick > 0 && state_noise_threshold && noise_threshold == empty_space_threshold;
    vec3 entryVoxel = entry * voxels;
    vec3 stepVoxel = stepVector * voxels;
    bvec3 moving = notEqual(stepVoxel, vec3(0.0));
    vec3 inverseStep = 1.0 / mix(vec3(1.0), stepVoxel, moving);
    bvec3 forward = greaterThan(stepVoxel, vec3(0.0));
    int nextCheck = 0;

    // The sample index is advanced at the top of each pass, so that a leap
    // only has to set the index to go on from.
    int start = -1;
    float startValue = 0.0;
    int next = 0;
    while (float(next) < samples)
    {
        int i = next;
        next = i + 1;
        vec3 p = samplePoint(i);
        if (leap && i >= nextCheck)
        {
            // The box of the bricks closer than the distance d of the brick
            // of the position the lookup reads, none of which reaches the
            // threshold (when d > 0).
            vec3 q = insideVolume(p) * voxels;
            float size = float(empty_space_brick);
            ivec3 b = min(ivec3(floor(q / size)), empty_space_counts - 1);
            float d = float(texelFetch(empty_space, b, 0).r);
            float reach = max(d - 1.0, 0.0);
            vec3 low = (vec3(b) - reach) * size;
            vec3 high = (vec3(b) + (reach + 1.0)) * size;
            // The last sample index inside the box.
            vec3 bound = mix(low, high, forward);
            vec3 t = mix(vec3(1e30), (bound - entryVoxel) * inverseStep, moving);
            int last = int(floor(min(min(t.x, min(t.y, t.z)), samples)));
            if (d > 0.0)
            {
                next = max(next, last + 1); // the first sample beyond the box
                continue;
            }
            nextCheck = last + 1; // sample this brick; look again beyond it
        }
        if (planeOn && dot(clipping_plane, vec4(p, 1.0)) > 0.0)
            continue;
        // Level 0 explicitly: the volume and the transfer function have no
        // mipmaps and the same filter both ways, so a lookup needs no
        // derivatives (which the loop's varying control flow would leave
        // undefined anyway).
        float v = textureLod(volumetexture, insideVolume(p), 0.0).r;
        if (!state_noise_threshold || v >= noise_threshold)
        {
            start = i;
            startValue = v;
            break;
        }
    }
    if (start < 0)
    {
        fragColor = BACKGROUND;
        return;
    }
    if (planeOn)
    {
        // The clipped view shows the first sample opaque, at its depth.
        fragColor = vec4(textureLod(transferfunction, startValue, 0.0).rgb, 1.0);
        gl_FragDepth = depthOfSample(start);
        return;
    }

    // Where the ray passes the slab's depths at this pixel (read once; 1
    // where nothing was drawn), as sample indices.
    float entryDepth = sampleDepth(entry);
    float depthStep = sampleDepth(entry + stepVector) - entryDepth;
    // cross 0: before the slab; 1: in or after it (after it once sum is set
    // again), or a ray that meets no layer surface.
    int cross = 1;
    bool sum = true;
    bool crystalShell = false;
    bool layerSurface = false;
    int enterAt = count;  // first sample deeper than the front map
    int resumeAt = count; // first sample deeper than the back map
    int beyondAt = count; // first sample deeper than the inner back map
    if (enableCrop)
    {
        float front = textureLod(depth_mesh_front, v_texCoord, 0.0).x;
        float back = textureLod(depth_mesh_back, v_texCoord, 0.0).x;
        float backBack = textureLod(depth_mesh_back_back, v_texCoord, 0.0).x;
        beyondAt = firstSampleBeyond(backBack, entryDepth, depthStep, count);
        if (front < 1.0 || back < 1.0)
        {
            cross = 0;
            crystalShell = crystalEffectEnabled;
            layerSurface = singleLayer;
            enterAt = firstSampleBeyond(front, entryDepth, depthStep, count);
            resumeAt = firstSampleBeyond(back, entryDepth, depthStep, count);
        }
    }

    // Second loop: compositing from the first sample that met the threshold.
    vec3 color = vec3(0.0);
    float alpha = 0.0;
    float previousAlpha = 0.0;
    int firstComposited = -1;
    int crystal = 0;
    int ended = RAN_OUT;
    int k = start;
    vec4 tf = vec4(0.0);
    next = start;
    while (float(next) < samples)
    {
        k = next;
        next = k + 1;
        vec3 p = samplePoint(k);
        float v = textureLod(volumetexture, insideVolume(p), 0.0).r;
        tf = textureLod(transferfunction, v, 0.0);
        if (crystalShell && crystal <= crystalEffectThickness)
        {
            // The outer shell, at its own opacity.
            color += (1.0 - alpha) * crystalLayerAlpha * tf.rgb;
            previousAlpha = alpha;
            alpha += (1.0 - alpha) * crystalLayerAlpha;
            ++crystal;
        }
        if (cross == 0)
        {
            if (k >= enterAt)
            {
                // Into the removed slab: compositing stops. Nothing in it
                // counts until a sample lies deeper than the back map, so
                // the ray goes on from that sample (the shell, when shown,
                // reads the samples on the way).
                cross = 1;
                sum = false;
                if (!crystalShell)
                    next = max(next, resumeAt);
            }
        }
        else if (sum)
        {
            // Beyond the selected layer (or anywhere on a ray that meets no
            // layer surface): nothing is shown past the inner back map.
            if (k >= beyondAt)
            {
                ended = BEYOND_LAYER;
                break;
            }
            if (layerSurface)
            {
                // The selected layer's surface, opaque.
                ended = LAYER_SURFACE;
                break;
            }
        }
        else if (k >= resumeAt)
        {
            // Out of the slab through the selected layer: compositing resumes.
            sum = true;
        }
        if (!sum)
            continue;
        if (alpha >= 0.99)
        {
            ended = OPAQUE;
            break;
        }
        // Front-to-back "under" compositing: each sample's colour is weighted
        // by its own opacity, so fully transparent material changes nothing.
        color += (1.0 - alpha) * tf.a * tf.rgb;
        previousAlpha = alpha;
        alpha += (1.0 - alpha) * tf.a;
        if (firstComposited < 0)
            firstComposited = k;
        if (enableFastCR)
        {
            float band = dot(planeAxialCR, vec4(p, 1.0));
            if (band > 0.0 && band < 0.01)
            {
                ended = SLICE_BAND;
                break;
            }
        }
    }

    if (ended == BEYOND_LAYER)
        discard;
    if (ended == LAYER_SURFACE)
    {
        fragColor = vec4(tf.rgb, 1.0);
        gl_FragDepth = depthOfSample(k);
        return;
    }
    if (ended == OPAQUE || ended == SLICE_BAND)
    {
        // The depth of what the ray shows first: its first composited sample,
        // not the deeper one where it became opaque.
        fragColor = ended == OPAQUE ? vec4(color, 1.0) : vec4(0.7, 0.0, 0.0, 1.0);
        gl_FragDepth = depthOfSample(firstComposited >= 0 ? firstComposited : k);
        return;
    }
    if (previousAlpha == 0.0)
    {
        fragColor = BACKGROUND;
        gl_FragDepth = 1.0;
        return;
    }
    // A ray that only drew the shell keeps the far depth.
    fragColor = vec4(color, 1.0);
    gl_FragDepth = firstComposited >= 0 ? depthOfSample(firstComposited) : 1.0;
}
