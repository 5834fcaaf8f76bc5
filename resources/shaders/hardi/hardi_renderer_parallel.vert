#version 330

// One ODF glyph per instance: the level's sphere with each vertex pushed out
// along its direction to the voxel's ODF value (row gl_InstanceID of the ODF
// map), placed at the voxel's centre and lit with the normal of the deformed
// surface from the vertex's ring of neighbours. Only the centre goes through
// the reorientation matrix (normalized volume coordinates to view
// coordinates, whose axes are scaled by the volume's extents); the shape is
// scaled alike along every axis, since view units are the same length in
// millimetres along each axis and the ODF's directions are physical.

in vec3 position;
in int voxel_index;
in uvec3 adjVertex1;
in uvec3 adjVertex2;

uniform sampler2D u_ODFMap;
uniform sampler1D u_sphereVertex;
uniform ivec3 u_volRes;
uniform vec3 u_voxelDim;
uniform float voxel_factor; // view units of an ODF value of 1, along every axis
uniform mat4 u_reorientMatrix;
uniform mat4 modelViewMatrix;
uniform mat4 projectionMatrix;

out vec3 vo_vertex;
out vec3 vo_normal;
out vec3 material_color;

float radiusOf(int w)
{
    vec4 texel = texelFetch(u_ODFMap, ivec2(w / 8, gl_InstanceID), 0);
    return texel[(w % 8) / 2];
}

vec3 directionOf(int w)
{
    return 2.0 * texelFetch(u_sphereVertex, w, 0).rgb - 1.0;
}

vec3 outward(vec3 p, vec3 c)
{
    float w = dot(p, c);
    return w == 0.0 ? vec3(0.0) : c * sign(w);
}

void main()
{
    int v = gl_VertexID;
    int X = u_volRes.x, Y = u_volRes.y;
    ivec3 voxel = ivec3(voxel_index % X, (voxel_index % (X * Y)) / X, voxel_index / (X * Y));
    vec3 centre = (vec3(voxel) + 0.5) * u_voxelDim;
    vec3 placed = (u_reorientMatrix * vec4(centre, 1.0)).xyz;

    float r = radiusOf(v);
    // The deformed surface: this vertex and its neighbours at their radii.
    vec3 P = directionOf(v) * r;
    int q[6] = int[6](int(adjVertex1.x), int(adjVertex1.y), int(adjVertex1.z), int(adjVertex2.x),
                      int(adjVertex2.y), int(adjVertex2.z));
    vec3 a[6];
    int ring = v < 12 ? 5 : 6;
    for (int m = 0; m < ring; ++m)
        a[m] = directionOf(q[m]) * radiusOf(q[m]);
    vec3 normal = vec3(0.0);
    for (int m = 0; m < ring; ++m)
        normal += outward(P, cross(P - a[m], P - a[(m + 1) % ring]));
    normal = length(normal) > 0.0 ? normalize(normal) : normalize(position);

    gl_Position = projectionMatrix * modelViewMatrix * vec4(placed + voxel_factor * r * position, 1.0);
    vo_vertex = gl_Position.xyz;
    vo_normal = normalize(transpose(inverse(mat3(modelViewMatrix))) * normal);
    material_color = abs(position);
}
