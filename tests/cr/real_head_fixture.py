# Writes a real head for the painting tests: Colin27 (Debian's mricron-data,
# ch2.nii.gz) averaged over blocks of f x f x f voxels and put in LPS voxel
# order, as one text line "nx ny nz sx sy sz" followed by the voxels as
# little-endian uint16, x fastest.
# Usage: /usr/bin/python3 real_head_fixture.py input.nii.gz output.raw f
import sys

import nibabel as nib
import numpy as np

source, target, f = sys.argv[1], sys.argv[2], int(sys.argv[3])
image = nib.load(source)
data = np.asanyarray(image.dataobj).astype(np.float32)
n = [s // f for s in data.shape[:3]]
data = data[: n[0] * f, : n[1] * f, : n[2] * f].reshape(n[0], f, n[1], f, n[2], f).mean(axis=(1, 3, 5))
to_lps = nib.orientations.ornt_transform(nib.orientations.io_orientation(image.affine),
                                         nib.orientations.axcodes2ornt(("L", "P", "S")))
data = nib.orientations.apply_orientation(data, to_lps)
spacing = np.zeros(3)
for axis, (new_axis, _) in enumerate(to_lps):
    spacing[int(new_axis)] = image.header.get_zooms()[axis] * f
with open(target, "wb") as out:
    out.write(("%d %d %d %g %g %g\n" % (tuple(data.shape) + tuple(spacing))).encode())
    out.write(np.round(data).astype("<u2").transpose(2, 1, 0).tobytes())
