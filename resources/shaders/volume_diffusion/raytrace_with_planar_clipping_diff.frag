#version 330 core
// Ray caster of a diffusion module: the structural caster (noise threshold,
// oblique clipping plane, highlighted slice planes, first-hit depth) with
// three ways of colouring the samples (raw intensities through the transfer
// function, scalar maps as grey levels, colour-coded maps in their own
// colours). Output 1 receives the volume coordinate of the sample the pixel
// shows, which the glyph passes read back: the first sample the clipping
// plane keeps or, while the slice planes are shown (3D slicing), the sample
// on a plane; (-1, -1, -1, -1) where the ray misses the volume, meets no
// shown plane or nothing was composited.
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
uniform bool is_grayscale = true;
uniform bool use_transfer_function = true;
uniform bool save_tex_coord = false;
uniform bool state_cursor3D;

layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 fragTexCoord;

const vec4 BACKGROUND = vec4(0.5, 0.5, 0.5, 1.0);
const vec4 NO_COORDINATE = vec4(-1.0);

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

// Inside the box the volume is read up to the centres of the voxels next to
// its faces, never blended with the voxels beyond (cut away by the box, or
// the texture's zero border).
vec3 lowestCentre; // set once per ray
vec3 highestCentre;

vec3 insideVolume(vec3 p)
{
    return clamp(p, lowestCentre, highestCentre);
}

void main()
{
    fragTexCoord = NO_COORDINATE;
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
    bool firstKept = false;
    float firstDepth = 1.0;

    for (int i = 0; float(i) < samples; ++i)
    {
        vec3 p = entry + float(i) * stepVector;
        if (dot(clipping_plane, vec4(p, 1.0)) > 0.0)
            continue;
        if (!firstKept)
        {
            // Where the sample is read: on a face of the box that is inside
            // the voxel the box keeps there, not the one beyond it.
            firstKept = true;
            fragTexCoord = vec4(insideVolume(p), 0.0);
        }
        vec4 voxel = texture(volumetexture, insideVolume(p));

        if (!is_grayscale)
        {
            if (highlight_plane_activated)
            {
                if (any(lessThan(abs(highlighted_planes - p), vec3(0.004))))
                {
                    gl_FragDepth = sampleDepth(p);
                    fragColor = vec4(voxel.rgb, 1.0);
                    fragTexCoord = vec4(insideVolume(p), 0.0);
                    return;
                }
                continue;
            }
            // With the threshold on, colours whose magnitude (the FA of a
            // colour-coded FA map) is at or under it are looked through.
            if (state_noise_threshold && noise_threshold > 0.0 && length(voxel.rgb) <= noise_threshold)
                continue;
            gl_FragDepth = sampleDepth(p);
            fragColor = vec4(voxel.rgb, 1.0);
            fragTexCoord = vec4(insideVolume(p), 0.0);
            if (noise_threshold <= 0.0)
                return;
            if (voxel.r + voxel.g + voxel.b > 0.0)
                return;
            // A black voxel above a positive threshold goes on as a grey sample.
        }

        float density = voxel.r;
        // Strictly above the threshold, unlike the structural caster.
        if (!state_noise_threshold || (!started && density > noise_threshold) || highlight_plane_activated)
            started = true;
        if (!started)
            continue;
        vec4 sampleColor = use_transfer_function ? texture(transferfunction, density)
                                                 : vec4(density, density, density, 1.0);

        if (highlight_plane_activated)
        {
            if (any(lessThan(abs(highlighted_planes - p), vec3(0.005))))
            {
                fragColor = vec4(sampleColor.rgb, 1.0);
                gl_FragDepth = sampleDepth(p);
                fragTexCoord = vec4(insideVolume(p), 0.0);
                return;
            }
            continue;
        }
        if (planeOn)
        {
            fragColor = vec4(sampleColor.rgb, 1.0);
            gl_FragDepth = sampleDepth(p);
            return;
        }
        if (alpha >= 0.99)
        {
            fragColor = vec4(color, 1.0);
            gl_FragDepth = sampleDepth(p);
            return;
        }
        // Front-to-back "under" compositing, each sample weighted by its opacity.
        color += (1.0 - alpha) * sampleColor.a * sampleColor.rgb;
        previousAlpha = alpha;
        alpha += (1.0 - alpha) * sampleColor.a;
        if (!composited)
        {
            composited = true;
            firstDepth = sampleDepth(p);
        }
    }

    if (previousAlpha == 0.0)
    {
        fragColor = BACKGROUND;
        fragTexCoord = NO_COORDINATE;
        gl_FragDepth = 1.0;
        return;
    }
    fragColor = vec4(color, 1.0);
    gl_FragDepth = firstDepth;
}
