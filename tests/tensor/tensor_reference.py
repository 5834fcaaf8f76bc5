# Reference results for the tensor tests, from tools written apart from the
# program: dipy's TensorModel (Debian's python3-dipy) and MRtrix3's dwi2tensor,
# tensor2metric and mrconvert. Run with /usr/bin/python3 (Debian's numpy,
# nibabel and dipy).
#
#   dipy SERIES.nii BVAL BVEC OUT METHOD...
#       For each method (OLS, WLS, NLLS, RESTORE:sigma), OUT.METHOD.f64 with
#       three float64 per file voxel (x fastest): FA and MD of the eigenvalue
#       magnitudes of dipy's tensor, and its smallest eigenvalue; NaN for the
#       voxels left out (any sample at or below 0, where the two programs'
#       logarithms differ).
#   mrtrix SERIES.nii BVAL BVEC OUT
#       dwi2tensor -ols -iter 0 -fslgrad (ordinary least squares), then tensor2metric -vector -modulate none:
#       OUT.f64 with the principal eigenvector in world RAS (three float64 per
#       file voxel, x fastest), NaN for the voxels left out as above.
#   Both also write OUT.ids.nii: three int16 volumes on SERIES' grid and
#   header, holding i + 1, j + 1 and k + 1 of every voxel (i, j, k) of the
#   file, with b = 0 gradient files beside it; loaded by the program, it tells
#   where each file voxel went.
#   phantom OUT_STEM
#       A tensor phantom on an oblique grid of 2.0 x 2.4 x 3.0 mm voxels,
#       noise-free, float32, with its gradient table in world RAS; mrconvert
#       stores it as OUT_STEM_pos.nii (voxel-to-world determinant above 0) and
#       OUT_STEM_neg.nii (x reversed, below 0), each with the FSL .bvec and
#       .bval that MRtrix writes for it; OUT_STEM_truth.f64 holds the world
#       RAS fibre direction of every voxel of the positive copy (x fastest).

import subprocess
import sys
import tempfile

import nibabel as nib
import numpy as np


def fortran_flat(a):
    """Voxels x fastest, then y, then z; trailing axis kept."""
    return a.reshape((-1,) + a.shape[3:], order='F') if a.ndim > 3 else a.ravel(order='F')


def write_ids(series, out):
    img = nib.load(series)
    shape = img.shape[:3]
    i, j, k = np.meshgrid(*[np.arange(n) for n in shape], indexing='ij')
    ids = np.stack([i + 1, j + 1, k + 1], axis=-1).astype(np.int16)
    header = img.header.copy()
    header.set_data_dtype(np.int16)
    header['scl_slope'] = 1
    header['scl_inter'] = 0
    nib.Nifti1Image(ids, None, header).to_filename(out)
    stem = out[:-len('.nii')]
    with open(stem + '.bval', 'w') as f:
        f.write('0 0 0\n')
    with open(stem + '.bvec', 'w') as f:
        f.write('0 0 0\n0 0 0\n0 0 0\n')


def usable(data):
    return np.all(data > 0, axis=-1)


def run_dipy(series, bval, bvec, out, methods):
    write_ids(series, out + '.ids.nii')
    from dipy.core.gradients import gradient_table
    from dipy.io.gradients import read_bvals_bvecs
    from dipy.reconst.dti import TensorModel
    import warnings
    warnings.simplefilter('ignore')
    data = np.asanyarray(nib.load(series).dataobj).astype(np.float64)
    bvals, bvecs = read_bvals_bvecs(bval, bvec)
    gtab = gradient_table(bvals, bvecs)
    mask = usable(data)
    for method in methods:
        name, _, sigma = method.partition(':')
        kwargs = {'sigma': float(sigma)} if sigma else {}
        fit = TensorModel(gtab, fit_method=name, **kwargs).fit(data, mask=mask)
        evals = np.linalg.eigvalsh(fit.quadratic_form)
        magnitudes = np.abs(evals)
        mean = magnitudes.mean(axis=-1)
        spread = ((magnitudes - mean[..., None]) ** 2).sum(axis=-1)
        squares = (magnitudes ** 2).sum(axis=-1)
        with np.errstate(invalid='ignore', divide='ignore'):
            fa = np.where(squares > 0, np.sqrt(1.5 * spread / squares), 0.0)
        result = np.stack([fa, mean, evals.min(axis=-1)], axis=-1)
        result[~mask] = np.nan
        fortran_flat(result).astype('<f8').tofile(out + '.' + name + '.f64')


def run_mrtrix(series, bval, bvec, out):
    write_ids(series, out + '.ids.nii')
    img = nib.load(series)
    data = np.asanyarray(img.dataobj)
    with tempfile.TemporaryDirectory() as folder:
        tensor = folder + '/dt.mif'
        vector = folder + '/v1.nii'
        quiet = ['-quiet', '-nthreads', '1']
        subprocess.run(['dwi2tensor', series, tensor, '-fslgrad', bvec, bval, '-ols', '-iter', '0'] + quiet, check=True)
        subprocess.run(['tensor2metric', tensor, '-vector', vector, '-modulate', 'none'] + quiet, check=True)
        v = nib.load(vector)
        values = np.asanyarray(v.dataobj).astype(np.float64)
        # The vector image's grid may be stored in another voxel order: each
        # file voxel of the series is found by its world position.
        shape = img.shape[:3]
        i, j, k = np.meshgrid(*[np.arange(n) for n in shape], indexing='ij')
        voxels = np.stack([i.ravel(), j.ravel(), k.ravel(), np.ones(i.size)])
        world = img.affine @ voxels
        inside = np.rint(np.linalg.inv(v.affine) @ world).astype(int)[:3]
        result = values[inside[0], inside[1], inside[2]].reshape(shape + (3,))
    result[~usable(data)] = np.nan
    fortran_flat(result).astype('<f8').tofile(out + '.f64')


def spiral(count):
    golden = np.pi * (3.0 - np.sqrt(5.0))
    z = 1.0 - (np.arange(count) + 0.5) / count
    r = np.sqrt(1.0 - z * z)
    t = golden * np.arange(count)
    return np.stack([r * np.cos(t), r * np.sin(t), z], axis=1)


def rotation(axis, angle):
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k


def write_phantom(stem):
    shape = (9, 8, 5)
    spacing = np.array([2.0, 2.4, 3.0])
    affine = np.eye(4)
    affine[:3, :3] = rotation([0.3, -0.5, 0.8], 0.45) @ np.diag(spacing)
    affine[:3, 3] = [-8.0, -9.5, -6.0]
    i, j, k = np.meshgrid(*[np.arange(n) for n in shape], indexing='ij')
    world = np.einsum('rc,cijk->ijkr', affine[:3, :3], np.stack([i, j, k])) + affine[:3, 3]
    # A bundle that bends in the world: along x at the left, turning up and
    # forward toward the right, never along a voxel axis.
    angle = 0.9 * (world[..., 0] - world[..., 0].min()) / np.ptp(world[..., 0])
    fibre = np.stack([np.cos(angle), 0.45 * np.sin(angle) + 0.2, np.sin(angle) + 0.1], axis=-1)
    fibre /= np.linalg.norm(fibre, axis=-1, keepdims=True)
    g = spiral(30)
    b = np.full(len(g) + 2, 1000.0)
    b[:2] = 0.0
    g = np.vstack([np.zeros((2, 3)), g])
    l1, l2 = 1.7e-3, 0.3e-3
    projection = np.einsum('ijkr,gr->ijkg', fibre, g)
    adc = l2 * (g ** 2).sum(axis=1) + (l1 - l2) * projection ** 2
    signal = (4000.0 * np.exp(-b * adc)).astype(np.float32)
    with tempfile.TemporaryDirectory() as folder:
        source = folder + '/source.nii'
        table = folder + '/grad.b'
        nib.Nifti1Image(signal, affine).to_filename(source)
        np.savetxt(table, np.column_stack([g, b]), fmt='%.9f')
        for name, strides in (('pos', '1,2,3,4'), ('neg', '-1,2,3,4')):
            subprocess.run(['mrconvert', source, stem + '_' + name + '.nii', '-grad', table, '-strides', strides,
                            '-export_grad_fsl', stem + '_' + name + '.bvec', stem + '_' + name + '.bval',
                            '-quiet', '-force'], check=True)
    fortran_flat(fibre).astype('<f8').tofile(stem + '_truth.f64')


def main(argv):
    command = argv[1]
    if command == 'dipy':
        run_dipy(argv[2], argv[3], argv[4], argv[5], argv[6:])
    elif command == 'mrtrix':
        run_mrtrix(argv[2], argv[3], argv[4], argv[5])
    elif command == 'phantom':
        write_phantom(argv[2])
    else:
        raise SystemExit('unknown command ' + command)


if __name__ == '__main__':
    main(sys.argv)
