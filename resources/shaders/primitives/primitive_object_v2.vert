#version 430 core
// Instanced primitive: the instance's matrix (four texels, its columns) and
// colour and its enable value come from buffer textures indexed by the
// instance number.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec3 normal;

uniform mat4 ProjectionMatrix;
uniform samplerBuffer modelViewMatrixTexture;
uniform samplerBuffer colorTexture;
uniform isamplerBuffer enableViewTexture;

out vec2 vTexCoord;
out vec3 vNormal;
out vec4 vColor;
flat out int vEnable;

void main()
{
    int i = gl_InstanceID;
    mat4 modelView = mat4(texelFetch(modelViewMatrixTexture, 4 * i), texelFetch(modelViewMatrixTexture, 4 * i + 1),
                          texelFetch(modelViewMatrixTexture, 4 * i + 2), texelFetch(modelViewMatrixTexture, 4 * i + 3));
    vColor = texelFetch(colorTexture, i);
    vEnable = texelFetch(enableViewTexture, i).r;
    vTexCoord = texCoord;
    vNormal = normal;
    gl_Position = ProjectionMatrix * (modelView * vec4(position, 1.0));
}
