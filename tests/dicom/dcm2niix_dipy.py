"""dcm2niix's reading of diffusion DICOM series, and dipy's tensor FA.

Usage: dcm2niix_dipy.py JOBS
JOBS is a JSON file, a list of jobs, each an argument list:
  ["dcm2niix", DICOM, WORK]: DICOM a file or folder, WORK an empty folder of
      the caller's; answers {"bvals": [...], "directions": [[x, y, z], ...]},
      dcm2niix's b-values and b-vectors turned into world (LPS) directions;
  ["fit", NIFTI, MEASURES]: MEASURES a JSON file {"bvals": [...],
      "directions": [...]}, one per volume of the 4-D NIFTI, in any one
      orthonormal frame; answers {"affine": voxel to RAS, "shape": [X, Y, Z],
      "fa": [values, x fastest]} from dipy's least-squares tensor fit.
Prints the list of answers (one process for all jobs: dipy is imported once);
a failure ends with its message and exit code 1.
"""
import glob
import json
import os
import shutil
import subprocess
import sys

import nibabel
import numpy


def run_dcm2niix(source, work):
    folder = source
    if not os.path.isdir(source):
        # dcm2niix reads folders: the file alone in a folder of the caller's.
        folder = os.path.join(work, "input")
        os.makedirs(folder)
        shutil.copy(source, folder)
    output = os.path.join(work, "output")
    os.makedirs(output)
    run = subprocess.run(["dcm2niix", "-z", "n", "-f", "dwi", "-o", output, folder], capture_output=True, text=True)
    images = sorted(glob.glob(os.path.join(output, "dwi*.nii")))
    if run.returncode != 0 or not images:
        raise RuntimeError("dcm2niix failed:\n" + run.stdout + run.stderr)
    base = images[0][:-4]
    affine = nibabel.load(images[0]).affine
    bvals = numpy.loadtxt(base + ".bval", ndmin=1)
    bvecs = numpy.loadtxt(base + ".bvec", ndmin=2)
    rotation = affine[:3, :3] / numpy.linalg.norm(affine[:3, :3], axis=0)
    # FSL's b-vectors run along the image axes, x mirrored for a positive
    # determinant; RAS to LPS negates x and y.
    flip = numpy.array([-1.0 if numpy.linalg.det(affine[:3, :3]) > 0 else 1.0, 1.0, 1.0])
    world = (rotation @ (bvecs * flip[:, None])).T * numpy.array([-1.0, -1.0, 1.0])
    return {"bvals": bvals.tolist(), "directions": world.tolist()}


def fit(path, measures):
    from dipy.core.gradients import gradient_table
    from dipy.reconst.dti import TensorModel

    image = nibabel.load(path)
    with open(measures) as given:
        table = json.load(given)
    gradients = gradient_table(numpy.array(table["bvals"], dtype=float), numpy.array(table["directions"], dtype=float),
                               b0_threshold=50)
    fa = TensorModel(gradients, fit_method="LS").fit(numpy.asarray(image.dataobj, dtype=float)).fa
    return {"affine": image.affine.tolist(), "shape": list(fa.shape), "fa": fa.flatten(order="F").tolist()}


def answer(arguments):
    if arguments[0] == "dcm2niix":
        return run_dcm2niix(arguments[1], arguments[2])
    return fit(arguments[1], arguments[2])


def main():
    try:
        with open(sys.argv[1]) as jobs:
            print(json.dumps([answer(job) for job in json.load(jobs)]))
    except Exception as error:  # the test shows the reason
        print("dcm2niix_dipy: %s: %s" % (type(error).__name__, error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
