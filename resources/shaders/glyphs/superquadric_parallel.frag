#version 400

// Lit from the viewer's direction in eye space.
in vec3 frag_normal;
in vec4 frag_color;

uniform vec3 Ambient;
uniform vec3 LightColor;
uniform vec3 LightDirection;
uniform vec3 HalfVector;
uniform float Shininess;
uniform float Strength;

layout(location = 0) out vec4 out_color;

void main()
{
    vec3 n = normalize(frag_normal);
    float diffuse = max(0.0, dot(n, LightDirection));
    float specular = max(0.0, dot(n, HalfVector));
    if (diffuse == 0.0)
        specular = 0.0;
    else
        specular = pow(specular, Shininess);
    vec3 scattered = Ambient + LightColor * diffuse;
    vec3 reflected = LightColor * specular * Strength;
    out_color = vec4(min(frag_color.rgb * scattered + reflected, vec3(1.0)), frag_color.a);
}
