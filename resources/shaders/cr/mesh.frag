#version 330 core
// One flat colour per kind of CR surface.
uniform int type;
out vec4 color;

void main()
{
    if (type == -6)
        color = vec4(1.0, 0.647, 0.0, 1.0);
    else if (type == -5)
        color = vec4(1.0, 1.0, 1.0, 1.0);
    else if (type == -4)
        color = vec4(0.0, 0.0, 0.0, 1.0);
    else if (type == -3)
        color = vec4(0.0, 1.0, 1.0, 1.0);
    else if (type == -2)
        color = vec4(1.0, 0.0, 1.0, 1.0);
    else if (type == -1)
        color = vec4(0.0, 0.0, 1.0, 1.0);
    else if (type == 0)
        color = vec4(0.0, 1.0, 0.0, 1.0);
    else
        color = vec4(1.0, 0.0, 0.0, 1.0);
}
