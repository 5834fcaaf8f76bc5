#version 330 core
// Ray casting of a registered pair: each ray walks through the reference
// volume between the proxy cube's entry (front-face) and exit (back-face)
// points; every sample is also looked up in the floating volume where the
// inverse register carries it. Both samples are coloured through their own
// transfer functions and mixed by the blending factor (1 the reference alone,
// 0 the floating volume alone) before front-to-back compositing. Noise
// threshold, oblique clipping plane and highlighted planes work on the
// reference samples as in the single-volume caster; the depth of the first
// contributing sample is written for depth picking.
in vec2 v_texCoord;

uniform sampler2D backface_fbo;
uniform sampler2D frontface_fbo;
uniform sampler3D ref_volumetexture;
uniform sampler1D ref_transferfunction;
uniform sampler3D float_volumetexture;
uniform sampler1D float_transferfunction;

uniform int width;
uniform int height;
uniform int depth;
uniform vec4 ref_phyDimensions;
uniform vec4 float_phyDimensions;
// Reference voxel coordinates to floating voxel coordinates.
uniform mat4 inv_registration_matrix;
uniform float blending_factor;
uniform int steps_mode;
uniform float noise_threshold;
uniform bool state_noise_threshold;
uniform vec4 scaleFactors;
uniform vec4 clipping_plane;
uniform mat4 mvp_matrix;
uniform vec3 highlighted_planes;
uniform bool highlight_plane_activated;

out vec4 fragColor;

const vec4 BACKGROUND = vec4(0.5, 0.5, 0.5, 1.0);

// Empty-space leaping over the reference (empty_space_leap.glsl, linked in).
bool beginLeaping(ivec3 dims, vec3 entryTexture, vec3 stepTexture, float samples);
int nextSampleToRead(int i, vec3 pTexture, float threshold);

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

// The box faces lie on the outer faces of the reference voxels it keeps;
// inside the box the reference is read up to the centres of the voxels next
// to its faces, never blended with the voxels beyond (cut away, or the
// texture's zero border).
vec3 lowestCentre; // set once per ray
vec3 highestCentre;

vec3 insideReference(vec3 p)
{
    return clamp(p, lowestCentre, highestCentre);
}

// Reference texture coordinate -> floating texture coordinate. The register
// maps voxel indices (the centre of voxel i at index i); texture coordinates
// count from the volume's faces (that centre at (i + 0.5) / d).
vec3 floatingTexCoord(vec3 p)
{
    vec4 q = inv_registration_matrix * vec4(p * ref_phyDimensions.xyz - 0.5, 1.0);
    return (q.xyz + 0.5) / float_phyDimensions.xyz;
}

// The floating colour of reference texture coordinate p. Inside the floating
// box the volume is read up to the centres of its boundary voxels (as the
// reference is); a point carried outside it reads density 0.
vec4 floatingColour(vec3 p)
{
    vec3 q = floatingTexCoord(p);
    float f = 0.0;
    if (all(greaterThanEqual(q, vec3(0.0))) && all(lessThanEqual(q, vec3(1.0))))
    {
        vec3 halfVoxel = 0.5 / float_phyDimensions.xyz;
        f = textureLod(float_volumetexture, clamp(q, halfVoxel, 1.0 - halfVoxel), 0.0).r;
    }
    return textureLod(float_transferfunction, f, 0.0);
}

void main()
{
    keptVoxelCentres(vec3(width, height, depth), lowestCentre, highestCentre);
    gl_FragDepth = 1.0;
    vec3 entry = texture(frontface_fbo, v_texCoord).xyz;
    vec3 exit = texture(backface_fbo, v_texCoord).xyz;
    if (entry == exit)
    {
        fragColor = BACKGROUND;
        return;
    }

    vec3 ray = exit - entry;
    float lengthVoxels = length(ray * vec3(width, height, depth));
    float samples = (steps_mode == 0) ? 2.0 * lengthVoxels : float(steps_mode);
    vec3 stepVector = ray / samples;
    bool planeOn = any(notEqual(clipping_plane, vec4(0.0)));

    // The ray runs in two loops. The first finds the sample that starts it:
    // the first one the clipping plane keeps whose reference value meets the
    // noise threshold (any kept sample with the threshold off or the planes
    // highlighted), leaping over the reference's bricks that cannot reach
    // the threshold. The floating volume counts only from that sample on, so
    // the samples leapt over are those that would have been passed over. The
    // second loop blends and composites from there; each loop carries only
    // the work of its part of the ray.
    bool leap = state_noise_threshold && !highlight_plane_activated &&
                beginLeaping(ivec3(width, height, depth), entry, stepVector, samples);
    int start = -1;
    // The sample index is advanced at the top of each pass, so that a leap
    // only has to set the index to go on from.
    int next = 0;
    while (float(next) < samples)
    {
        int i = next;
        next = i + 1;
        vec3 p = entry + float(i) * stepVector;
        if (leap)
        {
            int read = nextSampleToRead(i, insideReference(p), noise_threshold); // the brick read
            if (read > i)
            {
                next = read;
                continue;
            }
        }
        if (planeOn && dot(clipping_plane, vec4(p, 1.0)) > 0.0)
            continue;
        // Level 0 explicitly: the textures have no mipmaps, and the loop's
        // varying control flow leaves derivatives undefined.
        float r = textureLod(ref_volumetexture, insideReference(p), 0.0).r;
        if (!state_noise_threshold || r >= noise_threshold || highlight_plane_activated)
        {
            start = i;
            break;
        }
    }

    vec3 color = vec3(0.0);
    float alpha = 0.0;
    float previousAlpha = 0.0;
    bool composited = false;
    float firstDepth = 1.0;

    for (int i = max(start, 0); start >= 0 && float(i) < samples; ++i)
    {
        vec3 p = entry + float(i) * stepVector;
        if (planeOn && dot(clipping_plane, vec4(p, 1.0)) > 0.0)
            continue;
        float r = textureLod(ref_volumetexture, insideReference(p), 0.0).r;
        vec4 referenceColour = textureLod(ref_transferfunction, r, 0.0);
        vec4 blended = mix(floatingColour(p), referenceColour, blending_factor);

        if (highlight_plane_activated)
        {
            if (any(lessThan(abs(highlighted_planes - p), vec3(0.005))))
            {
                fragColor = vec4(blended.rgb, 1.0);
                gl_FragDepth = sampleDepth(p);
                return;
            }
            continue;
        }
        if (planeOn)
        {
            fragColor = vec4(blended.rgb, 1.0);
            gl_FragDepth = sampleDepth(p);
            return;
        }
        if (alpha >= 0.99)
        {
            fragColor = vec4(color, 1.0);
            gl_FragDepth = sampleDepth(p);
            return;
        }
        // Front-to-back "under" compositing, each sample weighted by its own
        // opacity (as the single-volume caster does).
        color += (1.0 - alpha) * blended.a * blended.rgb;
        previousAlpha = alpha;
        alpha += (1.0 - alpha) * blended.a;
        if (!composited)
        {
            composited = true;
            firstDepth = sampleDepth(p);
        }
    }

    if (previousAlpha == 0.0)
    {
        fragColor = BACKGROUND;
        gl_FragDepth = 1.0;
        return;
    }
    fragColor = vec4(color, 1.0);
    gl_FragDepth = firstDepth;
}
