#version 430 core
// Segment colour, hidden behind the volume's visible surface (front depth
// only), or, with both depth textures, green and fading inside the volume and
// faint blue behind it. A disabled segment is not shown unless fixedAlpha is on.
in vec2 vTexCoord;
in vec3 vNormal;

uniform vec4 Color;
uniform bool StateTexImage;
uniform sampler2D TextureImage;
uniform bool StateDepthTex;
uniform sampler2D DepthTex;
uniform bool StateDepthTexBack;
uniform sampler2D DepthTexBack;
uniform bool fixedAlpha;
uniform bool EnableView;

layout(location = 0) out vec4 fragColor;

// Fading with the depth reached inside the volume: span / (20 (z - front)),
// kept within 0 .. 1 and never divided by a zero depth difference.
float fade(float span, float z, float front)
{
    return clamp(span / (20.0 * max(z - front, 1.0e-7)), 0.0, 1.0);
}

void main()
{
    vec3 colour = Color.rgb;
    float alpha = Color.a;
    float z = gl_FragCoord.z;
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    if (StateDepthTex)
    {
        float front = texelFetch(DepthTex, pixel, 0).r;
        if (!StateDepthTexBack)
        {
            if (front < z - 0.000001)
                alpha = 0.0;
        }
        else
        {
            float back = texelFetch(DepthTexBack, pixel, 0).r;
            if (back < z - 0.00001)
            {
                alpha = 0.1;
                colour = vec3(0.0, 0.0, 1.0);
            }
            else if (front < z + 0.00001)
            {
                colour = vec3(0.0, 1.0, 0.0);
                alpha = fade(back - front, z, front);
            }
            else
                alpha = 1.0;
        }
    }
    if (!EnableView)
        alpha = 0.0;
    if (fixedAlpha)
        alpha = 1.0;
    fragColor = vec4(colour, alpha);
}
