#version 330 core
// A vertex of a tracked fiber: normalized volume coordinates with the signed
// step index in w, coloured by the absolute local direction. With painting
// on, the points beyond the step window are highlighted: white on the
// backward half, blue on the forward half.
in vec4 position;
in vec4 direction;

uniform mat4 modelViewMatrix;
uniform mat4 projectionMatrix;
uniform mat4 reorient_matrix;
uniform ivec2 step_range;
uniform bool is_paint_activated;

out vec4 v_color;

void main()
{
    gl_Position = projectionMatrix * modelViewMatrix * reorient_matrix * vec4(position.xyz, 1.0);
    if (is_paint_activated && position.w < 0.0 && position.w <= float(step_range[0]))
        v_color = vec4(1.0, 1.0, 1.0, 1.0);
    else if (is_paint_activated && position.w >= 0.0 && position.w >= float(step_range[1]))
        v_color = vec4(0.0, 0.0, 1.0, 1.0);
    else
        v_color = vec4(abs(direction.xyz), 1.0);
}
