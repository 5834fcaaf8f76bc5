#version 330 core
// Depth of the farthest sample at or above the noise threshold, marching from
// the exit point back towards the entry point.
in vec2 v_texCoord;

uniform sampler3D volumetexture;
uniform sampler2D backface_fbo;
uniform sampler2D frontface_fbo;
uniform int width;
uniform int height;
uniform int depth;
uniform int steps_mode;
uniform float noise_threshold;
uniform mat4 mvp_matrix;
uniform vec4 scaleFactors;

out vec4 fragColor;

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
        fragColor = vec4(1.0);
        return;
    }
    vec3 ray = exit - entry;
    float lengthVoxels = length(ray * vec3(width, height, depth));
    float samples = (steps_mode == 0) ? 2.0 * lengthVoxels : float(steps_mode);
    vec3 stepVector = ray / samples;

    for (int i = 0; float(i) < samples; ++i)
    {
        vec3 p = exit - float(i) * stepVector;
        if (texture(volumetexture, insideVolume(p)).r >= noise_threshold)
        {
            float d = sampleDepth(p);
            fragColor = vec4(d, d, d, 1.0);
            gl_FragDepth = d;
            return;
        }
    }
    fragColor = vec4(1.0);
}
