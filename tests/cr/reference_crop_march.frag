#version 330 core
// Test oracle for the cropping ray caster: the same rules applied sample by
// sample along the whole ray, with each sample's depth computed and compared
// with the depth maps, no leap over empty space and no jump over the removed
// slab. The application's program must draw the same frames.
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

void main()
{
    gl_FragDepth = 1.0;
    keptVoxelCentres(vec3(width, height, depth), lowestCentre, highestCentre);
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
    int next = 0;
    while (float(next) < samples)
    {
        int i = next;
        next = i + 1;
        vec3 p = entry + float(i) * stepVector;
        if (planeOn && dot(clipping_plane, vec4(p, 1.0)) > 0.0)
            continue;
        // Level 0 explicitly: the volume and the transfer function have no
        // mipmaps and the same filter both ways, so a lookup needs no
        // derivatives (which the loop's varying control flow would leave
        // undefined anyway).
        float v = textureLod(volumetexture, insideVolume(p), 0.0).r;
        if (!state_noise_threshold || (!started && v >= noise_threshold))
            started = true;
        if (!started)
            continue;
        vec4 tf = textureLod(transferfunction, v, 0.0);

        if (planeOn)
        {
            fragColor = vec4(tf.rgb, 1.0);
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
                    color += (1.0 - alpha) * crystalLayerAlpha * tf.rgb;
                    previousAlpha = alpha;
                    alpha += (1.0 - alpha) * crystalLayerAlpha;
                    ++crystal;
                }
                if (cross == 0 && d > front)
                {
                    // Into the removed slab: compositing stops.
                    cross = 1;
                    sum = false;
                }
                else if (cross == 1 && sum && d > back)
                {
                    if (d > backBack)
                        discard;
                    if (singleLayer)
                    {
                        // The selected layer's surface, opaque.
                        fragColor = vec4(tf.rgb, 1.0);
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
            gl_FragDepth = composited ? firstDepth : d;
            return;
        }
        // Front-to-back "under" compositing: each sample's colour is weighted
        // by its own opacity, so fully transparent material changes nothing.
        color += (1.0 - alpha) * tf.a * tf.rgb;
        previousAlpha = alpha;
        alpha += (1.0 - alpha) * tf.a;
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
                gl_FragDepth = firstDepth;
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
