#version 430 core

// Casts a ray from the box face into the volume and writes the depth of the
// first sample brighter than the noise value, or 1 when there is none.
in vec3 texCoord;

uniform mat4 viewMatrix;
uniform mat4 projMatrix;
uniform mat4 viewMatrixInv;
uniform vec2 fparam; // step along the ray (box units), noise value
uniform vec4 scaleFactors;
uniform sampler3D VOLUME;

out vec4 colour;

void main()
{
    vec3 start = texCoord * scaleFactors.xyz;
    vec3 direction = normalize((viewMatrixInv * vec4(0.0, 0.0, -1.0, 0.0)).xyz);
    int steps = int(floor(1.0 / fparam.x + 0.5));
    for (int i = 0; i <= steps; ++i)
    {
        vec3 point = start + (float(i) * fparam.x) * direction;
        vec3 coordinate = point / scaleFactors.xyz;
        if (all(greaterThanEqual(coordinate, vec3(0.0))) && all(lessThanEqual(coordinate, vec3(1.0))) &&
            texture(VOLUME, coordinate).r > fparam.y)
        {
            vec4 clip = projMatrix * viewMatrix * vec4(point, 1.0);
            float depth = 0.5 * clip.z / clip.w + 0.5;
            colour = vec4(depth, depth, depth, 1.0);
            return;
        }
    }
    colour = vec4(1.0);
}
