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

// The box faces lie on the outer edges of the boundary voxels; a lookup there
// would blend the voxel half with the texture's zero border. Inside the box
// the volume is read up to the centres of its boundary voxels instead.
vec3 insideVolume(vec3 p)
{
    vec3 halfVoxel = 0.5 / vec3(width, height, depth);
    return clamp(p, halfVoxel, 1.0 - halfVoxel);
}

void main()
{
    gl_FragDepth = 1.0;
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
