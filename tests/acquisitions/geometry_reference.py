"""Voxel-to-world placements of six grids as nibabel computes them.

Run by GeometryTest with Debian's /usr/bin/python3 (python3-nibabel,
python3-numpy). Argument: a folder, where grid K is also written as
gridK.nii (int16 voxels holding their own index i + nx * (j + ny * k)) and
as a diffusion series gridK_dwi.nii of three volumes (volume v holds the
index plus 1000 v) with gridK_dwi.bval and gridK_dwi.bvec.

For each grid it prints, one item per line (numbers with 17 digits):
  grid NAME NX NY NZ
  affine   the 16 numbers of the RAS affine, row by row
  det      the determinant of its 3 x 3 part
  point I J K X Y Z     apply_affine of continuous voxel indices (RAS mm)
  lps_affine  the affine of the image reoriented to L, P, S axes (as_reoriented)
  lps_shape   its shape
  lps_data    its voxels, axis 0 fastest
  lps_dwi_data  the voxels of the reoriented series, axis 0 fastest, volume last
"""

import os
import sys

import numpy as np
import nibabel as nib
from nibabel.affines import apply_affine
from nibabel.orientations import axcodes2ornt, io_orientation, ornt_transform


def rotation(axis, degrees):
    c, s = np.cos(np.radians(degrees)), np.sin(np.radians(degrees))
    i, j = [(1, 2), (2, 0), (0, 1)][axis]
    r = np.eye(3)
    r[i, i], r[i, j], r[j, i], r[j, j] = c, -s, s, c
    return r


def affine_of(columns, translation):
    a = np.eye(4)
    a[:3, :3] = columns
    a[:3, 3] = translation
    return a


# Columns: the RAS direction (times the voxel size) of voxel axes 0, 1, 2.
GRIDS = [
    ("aligned anisotropic", (5, 4, 3), affine_of(np.diag([0.9, 1.1, 2.5]), [-10.0, 20.0, 5.0])),
    ("radiological flip", (4, 5, 3), affine_of(np.diag([-1.2, 0.8, 3.0]), [30.0, -12.5, 7.0])),
    ("oblique", (5, 4, 4),
     affine_of(rotation(2, 20.0) @ rotation(0, 10.0) @ np.diag([0.7, 1.3, 2.2]), [3.0, -4.0, 11.0])),
    ("oblique flipped", (4, 4, 5),
     affine_of(rotation(1, -15.0) @ rotation(2, 25.0) @ np.diag([1.5, -0.6, 1.9]), [-7.5, 2.0, -3.0])),
    ("permuted axes", (3, 5, 4),
     affine_of(np.array([[0.0, 1.1, 0.0], [0.0, 0.0, -2.4], [0.8, 0.0, 0.0]]), [12.0, 40.0, -20.0])),
    ("permuted oblique", (4, 3, 5),
     affine_of(rotation(0, 15.0) @ np.array([[0.0, 0.0, -1.7], [-0.9, 0.0, 0.0], [0.0, 1.4, 0.0]]),
               [-1.0, 9.0, 14.0])),
]


def numbers(values):
    return " ".join("%.17g" % v for v in np.ravel(values))


def main():
    folder = sys.argv[1]
    for k, (name, shape, affine) in enumerate(GRIDS):
        nx, ny, nz = shape
        i, j, kk = np.meshgrid(np.arange(nx), np.arange(ny), np.arange(nz), indexing="ij")
        data = (i + nx * (j + ny * kk)).astype(np.int16)
        image = nib.Nifti1Image(data, affine)
        nib.save(image, os.path.join(folder, "grid%d.nii" % k))

        print("grid %s %d %d %d" % (name.replace(" ", "_"), nx, ny, nz))
        print("affine " + numbers(affine))
        print("det " + numbers([np.linalg.det(affine[:3, :3])]))
        indices = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (nx - 1, ny - 1, nz - 1), (1.5, 2.25, 0.75),
                   (-0.5, 0.5, 3.5)]
        for index in indices:
            print("point " + numbers(index) + " " + numbers(apply_affine(affine, index)))

        transform = ornt_transform(io_orientation(affine), axcodes2ornt(("L", "P", "S")))
        reoriented = image.as_reoriented(transform)
        print("lps_affine " + numbers(reoriented.affine))
        print("lps_shape " + " ".join(str(n) for n in reoriented.shape))
        print("lps_data " + " ".join(str(int(v)) for v in np.asarray(reoriented.dataobj).ravel(order="F")))

        series = np.stack([data + 1000 * v for v in range(3)], axis=-1).astype(np.int16)
        stem = os.path.join(folder, "grid%d_dwi" % k)
        dwi = nib.Nifti1Image(series, affine)
        nib.save(dwi, stem + ".nii")
        with open(stem + ".bval", "w") as f:
            f.write("0 1000 1000\n")
        with open(stem + ".bvec", "w") as f:
            f.write("0 1 0\n0 0 1\n0 0 0\n")
        reoriented_dwi = dwi.as_reoriented(transform)
        print("lps_dwi_data " +
              " ".join(str(int(v)) for v in np.asarray(reoriented_dwi.dataobj).ravel(order="F")))


if __name__ == "__main__":
    main()
