#version 430 core
// Compiles, but cannot link: shade() is declared and never defined.
vec4 shade();
layout(location = 0) out vec4 colour;
void main()
{
    colour = shade();
}
