#version 330

// One directional light from the viewer; opaque glyphs.
in vec3 vo_vertex;
in vec3 vo_normal;
in vec3 material_color;

layout(location = 0) out vec4 out_color;

void main()
{
    vec3 L = vec3(0.0, 0.0, 1.0);
    vec3 n = normalize(vo_normal);
    float lambert = dot(L, n);
    vec3 ambient = material_color * 0.05;
    vec3 diffuse = max(lambert, 0.0) * material_color * 0.7;
    vec3 R = -L + 2.0 * lambert * n;
    vec3 V = normalize(vec3(0.0, 0.0, 1.0) - vo_vertex);
    vec3 specular = lambert > 0.0 ? vec3(pow(max(dot(R, V), 0.0), 10.0)) : vec3(0.0);
    out_color = vec4(min(ambient + diffuse + specular, vec3(1.0)), 1.0);
}
