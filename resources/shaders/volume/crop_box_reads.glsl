#version 330 core
// Where the ray casters read the volume inside the crop box, linked into
// every caster's fragment program. The box (texture coordinates of its
// faces, set by the caster each frame from the proxy cube) holds the voxels
// it keeps whole, so its faces are their outer faces; a lookup there would
// blend those voxels half with the ones beyond, cut away by the box or the
// texture's zero border. Lookups are kept between the centres of the voxels
// next to the faces instead, as the 2D views show each voxel.

uniform vec3 crop_box_low;
uniform vec3 crop_box_high;

// The centres of the first and last voxels the box keeps along each axis of
// a volume of `voxels` voxels, in texture coordinates. A face inside a voxel
// (a box carried from another volume's grid) keeps the voxel it cuts.
void keptVoxelCentres(vec3 voxels, out vec3 lowest, out vec3 highest)
{
    vec3 halfVoxel = 0.5 / voxels;
    lowest = max((floor(crop_box_low * voxels + 1e-3) + 0.5) / voxels, halfVoxel);
    highest = min((ceil(crop_box_high * voxels - 1e-3) - 0.5) / voxels, 1.0 - halfVoxel);
    highest = max(highest, lowest);
}
