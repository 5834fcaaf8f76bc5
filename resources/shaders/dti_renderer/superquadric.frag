#version 330 core
// One directional light, with a weak specular highlight.
in vec4 v_color;
in vec3 v_normal;

uniform vec3 Ambient;
uniform vec3 LightColor;
uniform vec3 LightDirection;
uniform vec3 HalfVector;
uniform float Shininess;
uniform float Strength;

out vec4 fragColor;

void main()
{
    vec3 n = normalize(v_normal);
    float diffuse = max(0.0, dot(n, LightDirection));
    float specular = max(0.0, dot(n, HalfVector));
    if (diffuse == 0.0)
        specular = 0.0;
    else
        specular = pow(specular, Shininess);
    vec3 scattered = Ambient + LightColor * diffuse;
    vec3 reflected = LightColor * specular * Strength;
    fragColor = vec4(min(v_color.rgb * scattered + reflected, vec3(1.0)), v_color.a);
}
