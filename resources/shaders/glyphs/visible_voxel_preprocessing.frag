#version 400

in vec4 visible_voxel_cood;

layout(location = 0) out vec4 out_voxel;

void main()
{
    out_voxel = visible_voxel_cood;
}
