"""Generalized q-sampling of a few voxels, written apart from the program in
numpy (mode "formulas"), or by dipy's GeneralizedQSamplingModel (mode "dipy").

Two modes work on files instead of standard input:
    phantom STEM
        A tube of one fibre direction in an isotropic background on an oblique
        grid of 2.0 x 2.4 x 3.0 mm voxels (two b0 and 30 unevenly spread
        directions at b = 1000 s/mm^2, noise-free, float32); mrconvert stores it as
        STEM_pos.nii (voxel-to-world determinant above 0) and STEM_neg.nii
        (x reversed, below 0), each with the FSL .bvec and .bval it writes.
    gfa SERIES BVAL BVEC OUT SAMPLING_LENGTH
        dipy's standard GQI (sinc kernel, every volume, b0 at sinc(0) = 1) on
        321 directions of a subdivided icosahedron; OUT.f64 holds the GFA of
        each file voxel (x fastest), negative ODF values counted as 0, and
        OUT.ids.nii tells where the program puts each file voxel.

Reads from standard input:
    R G V lambda T
    R lines: sampling direction x y z
    T lines: triangle a b c (vertex indices; vertex v stands for direction v // 2)
    G lines: b gx gy gz
    V lines: G signal values
Writes to standard output (mode "formulas"): the R x G transform, the V ODFs,
the V GFA values before and after the normalisation over the voxels, then
per voxel the number of peaks and their direction indices. Mode "dipy": the
V ODFs of dipy's standard GQI on the same directions.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np


def read_input():
    words = sys.stdin.read().split()
    pos = 0

    def take(count):
        nonlocal pos
        values = words[pos:pos + count]
        pos += count
        return values

    R, G, V = (int(w) for w in take(3))
    sampling_length = float(take(1)[0])
    T = int(take(1)[0])
    directions = np.array(take(3 * R), dtype=np.float64).reshape(R, 3)
    triangles = np.array(take(3 * T), dtype=np.int64).reshape(T, 3)
    table = np.array(take(4 * G), dtype=np.float64).reshape(G, 4)
    signals = np.array(take(G * V), dtype=np.float64).reshape(V, G)
    return directions, triangles, table, signals, sampling_length


def formulas(directions, triangles, table, signals, sampling_length):
    R = directions.shape[0]
    b = table[:, 0].copy()
    g = table[:, 1:4].copy()
    length = np.sqrt(np.sum(g * g, axis=1))
    usable = (length > 0.5) & (b >= 5.0)   # NaN compares false
    g[usable] /= length[usable, None]
    # b |g|^2 below 5, or no direction: the kernel is sinc(0) = 1 there
    unweighted = np.where(np.isfinite(length) & (length > 0), b * length ** 2, 0.0) < 5.0
    x = np.sqrt(np.where(usable, b, 0.0) * 0.01506)[None, :] * sampling_length * (directions @ np.where(usable[:, None], g, 0.0).T)
    transform = np.where(usable[None, :], np.sinc(x / np.pi), 0.0)

    neighbours = [set() for _ in range(R)]
    for tri in triangles // 2:
        for e in range(3):
            a, c = tri[e], tri[(e + 1) % 3]
            if a != c:
                neighbours[a].add(c)
                neighbours[c].add(a)

    odfs, gfas, peak_lists = [], [], []
    for s in signals:
        p = transform @ s
        top = p[p > 0].max() if np.any(p > 0) else 0.0
        psi = np.where(p > 0, p / top if top > 0 else 0.0, 0.0)
        if psi.max() - psi.min() < 1e-4:
            psi = np.zeros(R)
        else:
            psi = (psi - psi.min()) / (psi.max() - psi.min())
        odfs.append(psi)
        # GFA of the ODF before the stretch, the unweighted volumes entering
        # at sinc(0) = 1 (dipy's standard GQI); negative values count as 0.
        q = np.clip(p + s[unweighted].sum(), 0.0, None)
        if not np.any(psi) or q.max() <= 0 or (q / q.max()).mean() < 1e-4:
            gfas.append(0.0)
        else:
            q = q / q.max()
            gfas.append(np.sqrt(R * np.sum((q - q.mean()) ** 2) / ((R - 1) * np.sum(q ** 2))))
        maxima = [i for i in range(R) if all(psi[k] <= psi[i] for k in neighbours[i])]
        if len(maxima) >= R // 2:
            peak_lists.append([])
            continue
        maxima.sort(key=lambda i: -psi[i])
        kept = [i for i in maxima if psi[i] >= 0.5 * psi[maxima[0]]]
        peak_lists.append(kept[:3])
    gfas = np.array(gfas)
    spread = gfas.max() - gfas.min()
    normalised = (gfas - gfas.min()) / spread if spread > 0 else gfas
    out = [" ".join("%.9g" % v for v in row) for row in transform]
    out += [" ".join("%.9g" % v for v in row) for row in odfs]
    out.append(" ".join("%.9g" % v for v in gfas))
    out.append(" ".join("%.9g" % v for v in normalised))
    for peaks in peak_lists:
        out.append(" ".join(str(v) for v in [len(peaks)] + peaks))
    print("\n".join(out))


def dipy_odfs(directions, triangles, table, signals, sampling_length):
    from dipy.core.gradients import gradient_table
    from dipy.core.sphere import Sphere
    from dipy.reconst.gqi import GeneralizedQSamplingModel
    b = table[:, 0]
    g = table[:, 1:4].copy()
    g[~np.isfinite(g)] = 0.0
    gtab = gradient_table(b, g)
    model = GeneralizedQSamplingModel(gtab, method="standard", sampling_length=sampling_length)
    fit = model.fit(signals)
    odfs = fit.odf(Sphere(xyz=directions))
    print("\n".join(" ".join("%.9g" % v for v in row) for row in odfs))


def tensor_tools():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tensor"))
    import tensor_reference
    return tensor_reference


# 30 unevenly spread gradient directions in world RAS, as a scanner's scheme
# may be: the ODF of an isotropic voxel then ripples with the scheme.
UNEVEN_30 = np.array([
    [0.046005, 0.861924, 0.504946], [-0.930746, 0.194971, 0.309353], [-0.807338, 0.337031, 0.484372],
    [0.429105, 0.048977, 0.901926], [-0.710833, -0.351992, -0.608948], [0.822533, 0.43325, -0.368418],
    [-0.785738, -0.610803, -0.097657], [-0.421991, 0.559325, 0.713497], [-0.574673, -0.795098, -0.19383],
    [-0.902265, 0.034123, 0.429829], [0.978856, -0.103307, -0.176549], [0.757216, 0.522254, 0.39227],
    [0.046508, -0.995902, -0.077564], [0.37065, -0.695885, -0.615111], [0.268142, -0.925374, -0.267922],
    [0.150168, 0.296275, -0.943223], [0.226449, 0.866796, 0.444282], [-0.844517, 0.404852, -0.350552],
    [0.718203, -0.514558, 0.468418], [0.31702, -0.860306, -0.399213], [-0.041595, 0.432233, -0.900802],
    [-0.910252, -0.088034, -0.404586], [-0.021015, 0.583714, -0.811688], [-0.139853, 0.988309, -0.060718],
    [-0.898217, 0.334035, 0.285706], [0.543663, 0.135701, -0.828261], [0.054495, -0.648386, 0.759358],
    [0.364197, -0.608746, -0.704832], [0.465107, 0.807271, -0.363303], [-0.237254, 0.511461, 0.825905]])


def write_phantom(stem):
    import nibabel as nib
    tools = tensor_tools()
    shape = (10, 9, 6)
    affine = np.eye(4)
    affine[:3, :3] = tools.rotation([0.2, 0.4, 0.9], 0.35) @ np.diag([2.0, 2.4, 3.0])
    affine[:3, 3] = [-9.0, -10.0, -7.5]
    i, j, k = np.meshgrid(*[np.arange(n) for n in shape], indexing="ij")
    world = np.einsum("rc,cijk->ijkr", affine[:3, :3], np.stack([i, j, k])) + affine[:3, 3]
    centre = world.reshape(-1, 3).mean(axis=0)
    axis = np.array([0.64, 0.75, 0.13])
    axis /= np.linalg.norm(axis)
    offset = world - centre
    distance = np.linalg.norm(offset - np.einsum("ijkr,r->ijk", offset, axis)[..., None] * axis, axis=-1)
    tube = distance < 3.5
    g = UNEVEN_30 / np.linalg.norm(UNEVEN_30, axis=1, keepdims=True)
    b = np.full(len(g) + 2, 1000.0)
    b[:2] = 0.0
    g = np.vstack([np.zeros((2, 3)), g])
    fibre_adc = 0.3e-3 + 1.4e-3 * (g @ axis) ** 2
    signal = np.where(tube[..., None], 1000.0 * np.exp(-b * fibre_adc), 1000.0 * np.exp(-b * 0.8e-3))
    with tempfile.TemporaryDirectory() as folder:
        source = folder + "/source.nii"
        table = folder + "/grad.b"
        nib.Nifti1Image(signal.astype(np.float32), affine).to_filename(source)
        np.savetxt(table, np.column_stack([g, b]), fmt="%.9f")
        for name, strides in (("pos", "1,2,3,4"), ("neg", "-1,2,3,4")):
            subprocess.run(["mrconvert", source, stem + "_" + name + ".nii", "-grad", table, "-strides", strides,
                            "-export_grad_fsl", stem + "_" + name + ".bvec", stem + "_" + name + ".bval",
                            "-quiet", "-force"], check=True)


def file_gfa(series, bval, bvec, out, sampling_length):
    import nibabel as nib
    from dipy.core.gradients import gradient_table
    from dipy.core.sphere import HemiSphere, unit_icosahedron
    from dipy.reconst.gqi import GeneralizedQSamplingModel
    from dipy.reconst.odf import gfa
    tools = tensor_tools()
    tools.write_ids(series, out + ".ids.nii")
    data = np.asarray(nib.load(series).dataobj, dtype=np.float64)
    b = np.loadtxt(bval)
    g = np.loadtxt(bvec)
    g = g.T if g.shape[0] == 3 and g.shape[1] != 3 else g
    g[~np.isfinite(g)] = 0.0
    model = GeneralizedQSamplingModel(gradient_table(b, g), method="standard", sampling_length=sampling_length)
    sphere = HemiSphere(xyz=unit_icosahedron.subdivide(3).vertices)
    odf = model.fit(data).odf(sphere)
    tools.fortran_flat(gfa(np.clip(odf, 0.0, None))).astype("<f8").tofile(out + ".f64")


if __name__ == "__main__":
    if sys.argv[1] == "phantom":
        write_phantom(sys.argv[2])
        sys.exit(0)
    if sys.argv[1] == "gfa":
        file_gfa(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], float(sys.argv[6]))
        sys.exit(0)
    data = read_input()
    if sys.argv[1] == "formulas":
        formulas(*data)
    else:
        dipy_odfs(*data)
