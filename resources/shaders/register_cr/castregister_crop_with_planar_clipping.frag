#version 330 core
// The blended ray caster of a registered pair (reference samples gated by
// the noise threshold, the floating volume read where the inverse register
// carries each sample, the two transfer-function colours mixed by the
// blending factor, front-to-back compositing) cropped by curvilinear
// reformatting. The crop is the single-volume crop caster's: where the ray
// enters the slab between the outermost layer and the selected layer (depth
// maps of the slab: front, back, inner back) compositing stops, and it
// resumes where the ray leaves the slab through the selected layer; a ray
// that then passes the far side of the selected layer before it is opaque
// shows nothing. Optional: only the selected layer's surface (single layer),
// the red band of the dividing axial slice (fast CR) and a translucent outer
// shell (crystal effect). Where no layer lies the picture is the blended
// caster's. Writes the window depth of the first composited sample.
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

out vec4 fragColor;

const vec4 BACKGROUND = vec4(0.5, 0.5, 0.5, 1.0);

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

// The floating colour of reference texture coordinate p; a point carried
// outside the floating box reads density 0.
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

    vec3 color = vec3(0.0);
    float alpha = 0.0;
    float previousAlpha = 0.0;
    bool started = false;
    bool composited = false;
    float firstDepth = 1.0;

    // The slab's depths at this pixel, read once; 1 where nothing was drawn.
    float front = textureLod(depth_mesh_front, v_texCoord, 0.0).x;
    float back = textureLod(depth_mesh_back, v_texCoord, 0.0).x;
    float backBack = textureLod(depth_mesh_back_back, v_texCoord, 0.0).x;
    int cross = 0;
    bool sum = true;
    int crystal = 0;
    // Sample depth grows by the same amount at every step (orthographic
    // views): inside the slab the ray can go straight to where it may leave.
    float entryDepth = sampleDepth(entry);
    float depthStep = sampleDepth(entry + stepVector) - entryDepth;

    int next = 0;
    while (float(next) < samples)
    {
        int i = next;
        next = i + 1;
        vec3 p = entry + float(i) * stepVector;
        if (planeOn && dot(clipping_plane, vec4(p, 1.0)) > 0.0)
            continue;
        // Level 0 explicitly: the textures have no mipmaps, and the loop's
        // varying control flow leaves derivatives undefined.
        float r = textureLod(ref_volumetexture, insideReference(p), 0.0).r;
        if (!state_noise_threshold || (!started && r >= noise_threshold) || highlight_plane_activated)
            started = true;
        if (!started)
            continue;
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
        float d = sampleDepth(p);
        if (enableCrop)
        {
            if (front < 1.0 || back < 1.0)
            {
                if (crystalEffectEnabled && crystal <= crystalEffectThickness)
                {
                    // The outer shell, at its own opacity.
                    color += (1.0 - alpha) * crystalLayerAlpha * blended.rgb;
                    previousAlpha = alpha;
                    alpha += (1.0 - alpha) * crystalLayerAlpha;
                    ++crystal;
                }
                if (cross == 0 && d > front)
                {
                    // Into the removed slab: compositing stops until a sample
                    // lies deeper than the back map (one step short of it,
                    // for the rounding of the depths).
                    cross = 1;
                    sum = false;
                    if (!crystalEffectEnabled && depthStep > 0.0)
                        next = max(next, int(floor((back - entryDepth) / depthStep)) - 1);
                }
                else if (cross == 1 && sum && d > back)
                {
                    if (d > backBack)
                        discard;
                    if (singleLayer)
                    {
                        // The selected layer's surface, opaque.
                        fragColor = vec4(blended.rgb, 1.0);
                        gl_FragDepth = d;
                        return;
                    }
                }
                else if (cross == 1 && d > back)
                {
                    // Out of the slab through the selected layer: compositing resumes.
                    sum = true;
                }
            }
            else if (d > backBack)
            {
                discard;
            }
        }
        if (!sum)
            continue;
        if (alpha >= 0.99)
        {
            fragColor = vec4(color, 1.0);
            gl_FragDepth = d;
            return;
        }
        // Front-to-back "under" compositing, each sample weighted by its own
        // opacity (as the blended caster does).
        color += (1.0 - alpha) * blended.a * blended.rgb;
        previousAlpha = alpha;
        alpha += (1.0 - alpha) * blended.a;
        if (!composited)
        {
            composited = true;
            firstDepth = d;
        }
        if (enableFastCR)
        {
            float band = dot(planeAxialCR, vec4(p, 1.0));
            if (band > 0.0 && band < 0.01)
            {
                fragColor = vec4(0.7, 0.0, 0.0, 1.0);
                gl_FragDepth = d;
                return;
            }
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
