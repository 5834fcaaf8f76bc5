#version 400

in ivec2 processing_start_coord;

flat out ivec2 block_origin;

void main()
{
    block_origin = processing_start_coord;
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
