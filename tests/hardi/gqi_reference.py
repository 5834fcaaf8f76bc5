"""Generalized q-sampling of a few voxels, written apart from the program in
numpy (mode "formulas"), or by dipy's GeneralizedQSamplingModel (mode "dipy").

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
import sys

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
        mean = psi.mean()
        if abs(mean) < 1e-4:
            gfas.append(0.0)
        else:
            gfas.append(np.sqrt(R * np.sum((psi - mean) ** 2) / ((R - 1) * np.sum(psi ** 2))))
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


if __name__ == "__main__":
    data = read_input()
    if sys.argv[1] == "formulas":
        formulas(*data)
    else:
        dipy_odfs(*data)
