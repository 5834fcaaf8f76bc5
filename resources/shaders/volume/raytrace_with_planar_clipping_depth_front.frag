#version 330 core
// Front-to-back ray casting between the entry (front-face) and exit (back-face)
// points of the proxy cube, with noise threshold, oblique clipping plane and
// highlighted slice planes. Writes the window depth of the first contributing
// sample, which depth picking reads back. Until a ray meets the noise
// threshold it leaps over empty space, and while it composites over what the
// transfer function leaves transparent (empty_space_leap.glsl, linked in).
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
uniform vec3 highlighted_planes;
uniform bool highlight_plane_activated;

out vec4 fragColor;

const vec4 BACKGROUND = vec4(0.5, 0.5, 0.5, 1.0);

bool beginLeaping(ivec3 dims, vec3 entryTexture, vec3 stepTexture, float samples);
int leapOver(int i, vec3 pTexture, bool byOpacity, out int end);
bool leapsBelow(float threshold);
// crop_box_reads.glsl, linked in.
void keptVoxelCentres(vec3 voxels, out vec3 lowest, out vec3 highest);

// Window depth of a point given in texture coordinates. Only orthographic
// projections are used by the 3D view, so there is no division by w.
float sampleDepth(vec3 p)
{
    vec4 q = vec4(2.0 * p - 1.0, 1.0) * scaleFactors;
    vec4 f = mvp_matrix * q;
    return (f.z + 1.0) * 0.5;
}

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

    // Highlighted planes: every sample not cut away is read, and the first
    // one near a plane is shown opaque; nothing is composited.
    if (highlight_plane_activated)
    {
        for (int i = 0; float(i) < samples; ++i)
        {
            vec3 p = entry + float(i) * stepVector;
            if (planeOn && dot(clipping_plane, vec4(p, 1.0)) > 0.0)
                continue;
            if (any(lessThan(abs(highlighted_planes - p), vec3(0.005))))
            {
                // Level 0 explicitly: the volume and the transfer function
                // have no mipmaps and the same filter both ways, so a lookup
                // needs no derivatives (which the loop's varying control flow
                // would leave undefined anyway).
                float v = textureLod(volumetexture, insideVolume(p), 0.0).r;
                fragColor = vec4(textureLod(transferfunction, v, 0.0).rgb, 1.0);
                gl_FragDepth = sampleDepth(p);
                return;
            }
        }
        fragColor = BACKGROUND;
        return;
    }

    bool bricks = beginLeaping(ivec3(width, height, depth), entry, stepVector, samples);

    // The first sample that starts the ray: the first one not cut away by
    // the plane that meets the noise threshold (any, with the threshold off).
    // Until then the ray leaps over bricks below the threshold.
    int first = 0;
    if (state_noise_threshold || planeOn)
    {
        bool leap = state_noise_threshold && bricks && leapsBelow(noise_threshold);
        bool found = false;
        int next = 0;
        while (float(next) < samples && !found)
        {
            // Over the bricks below the threshold, reading only their
            // distances, up to the first brick that is not (its samples up
            // to `end`); without leaping, every sample is in that brick.
            int end = int(samples) + 1;
            while (leap && float(next) < samples)
            {
                int to = leapOver(next, insideVolume(entry + float(next) * stepVector), false, end);
                if (to == next)
                    break;
                next = to;
            }
            for (; next < end && float(next) < samples; ++next)
            {
                vec3 p = entry + float(next) * stepVector;
                if (planeOn && dot(clipping_plane, vec4(p, 1.0)) > 0.0)
                    continue;
                if (!state_noise_threshold || textureLod(volumetexture, insideVolume(p), 0.0).r >= noise_threshold)
                {
                    first = next;
                    found = true;
                    break;
                }
            }
        }
        if (!found)
        {
            fragColor = BACKGROUND;
            return;
        }
        // Behind the oblique plane the first sample is shown opaque.
        if (planeOn)
        {
            vec3 p = entry + float(first) * stepVector;
            float v = textureLod(volumetexture, insideVolume(p), 0.0).r;
            fragColor = vec4(textureLod(transferfunction, v, 0.0).rgb, 1.0);
            gl_FragDepth = sampleDepth(p);
            return;
        }
    }

    // Front-to-back "under" compositing from the first sample on: each
    // sample's colour is weighted by its own opacity, so fully transparent
    // material changes nothing, and the ray leaps over the bricks the
    // transfer function leaves transparent. The depth is that of the first
    // sample.
    vec3 color = vec3(0.0);
    float alpha = 0.0;
    float previousAlpha = 0.0;
    float firstDepth = sampleDepth(entry + float(first) * stepVector);
    int i = first;
    while (float(i) < samples)
    {
        // Over the transparent bricks, reading only their distances: what
        // the samples leapt over would have left, the opacity before the
        // last of them being the opacity there is. Then the samples of the
        // brick that is not transparent, up to `end`.
        int end = int(samples) + 1;
        while (bricks && float(i) < samples)
        {
            int to = leapOver(i, insideVolume(entry + float(i) * stepVector), true, end);
            if (to == i)
                break;
            previousAlpha = alpha;
            i = to;
        }
        for (; i < end && float(i) < samples; ++i)
        {
            vec4 tf = textureLod(transferfunction,
                                 textureLod(volumetexture, insideVolume(entry + float(i) * stepVector), 0.0).r, 0.0);
            color += (1.0 - alpha) * tf.a * tf.rgb;
            previousAlpha = alpha;
            alpha += (1.0 - alpha) * tf.a;
            // Early ray termination: the ray stops at the sample after the
            // one that made it opaque, whose depth it takes.
            if (alpha >= 0.99 && float(i + 1) < samples)
            {
                fragColor = vec4(color, 1.0);
                gl_FragDepth = sampleDepth(entry + float(i + 1) * stepVector);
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
