#version 430 core
// The atlas gives the coverage; the text colour gives the rest.
in vec2 texCoord;

uniform sampler2D Sampler;
uniform vec4 TextColor;

layout(location = 0) out vec4 fragColor;

void main()
{
    float coverage = texture(Sampler, texCoord).r;
    fragColor = vec4(TextColor.rgb, coverage * TextColor.a);
}
