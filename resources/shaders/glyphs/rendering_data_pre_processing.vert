#version 400

// Ten points without attributes: one per lane of the reduction.
void main()
{
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
