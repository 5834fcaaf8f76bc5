#version 430 core
// Writes a different value to each of five colour attachments.
layout(location = 0) out vec4 target0;
layout(location = 1) out vec4 target1;
layout(location = 2) out vec4 target2;
layout(location = 3) out vec4 target3;
layout(location = 4) out vec4 target4;
void main()
{
    target0 = vec4(0.0, 0.25, 0.5, 1.0);
    target1 = vec4(1.0, 2.0, 3.0, 4.0);
    target2 = vec4(-1.5, 0.0, 0.0, 1.0);
    target3 = vec4(gl_FragCoord.xy, 0.0, 1.0);
    target4 = vec4(1000.0, 0.125, 7.0, 0.0);
}
