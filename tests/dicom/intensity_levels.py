"""Writes the files of the intensity-level tests and what independent tools read from them.

Usage: intensity_levels.py FOLDER KIND   (KIND: structural, pair, geometry or diffusion)

Into FOLDER it writes, for the cases of KIND, DICOM files made from pydicom's CT_small.dcm and
MR_small.dcm with other pixel data and rescale values, NIfTI files written by
nibabel in the ways other tools write them, a CT series beside the NIfTI file
dcm2niix makes of it, and dipy's small_64D series stored in several ways. For
every case the real voxel values as the reference tool gives them (pydicom's
apply_modality_lut, nibabel's scaled data) are written as float64 in file
order (x fastest), and FOLDER/cases.json lists the cases:

  structural: {name, path, reference, dims, [window], [nonfinite]}
  pair:       {name, dicom, nifti}             (the same series twice)
  geometry:   {name, path, ras}                (voxel-to-RAS 3 x 3, mm)
  diffusion:  {name, path, fa, index, usable}  (dipy's FA and its voxel map)

Files are written with argument lists only; a failure ends with a message
and exit code 1.
"""
import json
import os
import shutil
import subprocess
import sys

import numpy
import nibabel
import pydicom
from pydicom.pixel_data_handlers.util import apply_modality_lut
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

PYDICOM_FILES = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
PET_STORAGE = "1.2.840.10008.5.1.4.1.1.128"
# Voxel-to-RAS of an LPS-aligned grid: the loaders neither reverse nor permute it.
LPS_ALIGNED = numpy.diag([-1.0, -1.0, 1.0, 1.0])

folder, kind = sys.argv[1], sys.argv[2]
cases = {"structural": [], "pair": [], "geometry": [], "diffusion": []}


def save_reference(values):
    path = os.path.join(folder, "reference%d.real" % len(os.listdir(folder)))
    numpy.asarray(values, dtype="<f8").tofile(path)
    return path


def dicom_from(template, path, stored, signed, modality, slope, intercept, window=None, z=0.0, instance=1,
               series_uid=None):
    """template's file with `stored` (rows x columns, x fastest) as its pixels."""
    ds = pydicom.dcmread(os.path.join(PYDICOM_FILES, template))
    ds.Modality = modality
    if modality == "PT":
        ds.SOPClassUID = PET_STORAGE
        ds.file_meta.MediaStorageSOPClassUID = PET_STORAGE
    ds.SOPInstanceUID = generate_uid()
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    if series_uid is not None:
        ds.SeriesInstanceUID = series_uid
    ds.InstanceNumber = instance
    position = [float(v) for v in ds.ImagePositionPatient]
    ds.ImagePositionPatient = [position[0], position[1], z]
    for tag in ("SliceLocation", "WindowCenter", "WindowWidth"):
        if tag in ds:
            delattr(ds, tag)
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 1 if signed else 0
    ds.RescaleSlope = slope
    ds.RescaleIntercept = intercept
    if window is not None:
        ds.WindowCenter, ds.WindowWidth = window
    ds.PixelData = numpy.asarray(stored, dtype="<i2" if signed else "<u2").tobytes()
    ds.save_as(path, write_like_original=False)
    written = pydicom.dcmread(path)
    return apply_modality_lut(written.pixel_array, written).astype(numpy.float64).ravel()


def spread(count, levels, first, step):
    """count stored values taking `levels` distinct values first + step k, mixed over the image."""
    k = (numpy.arange(count) * 7919) % levels
    return first + step * k


def add_structural(name, path, reference, dims, window=None, per_slice=False):
    case = {"name": name, "path": path, "reference": save_reference(reference), "dims": list(dims),
            "perSlice": per_slice}
    if window is not None:
        case["window"] = [float(window[0]), float(window[1])]
    finite = numpy.isfinite(reference)
    case["nonfinite"] = int((~finite).sum())
    cases["structural"].append(case)


def dicom_cases():
    mr_voxels = 64 * 64
    # Single PET files: 1024 distinct stored values, three slopes; the window in
    # rescaled units.
    for slope in ("0.001", "0.37", "2"):
        stored = spread(mr_voxels, 1024, 0, 17)
        path = os.path.join(folder, "pet_slope_%s.dcm" % slope)
        real = dicom_from("MR_small.dcm", path, stored, False, "PT", slope, "0",
                          window=(float(slope) * 6000, float(slope) * 9000))
        add_structural("PET slope " + slope, path, real, (64, 64, 1), (float(slope) * 6000, float(slope) * 9000))
    # A PET series whose files carry their own slopes (as scanners write them,
    # slice by slice): one map for the whole series.
    series = os.path.join(folder, "pet_series")
    os.makedirs(series)
    uid = generate_uid()
    parts = []
    for k, slope in enumerate(("0.001", "0.0013", "0.00071")):
        stored = spread(mr_voxels, 1024, 3 * k, 17 + k)
        parts.append(dicom_from("MR_small.dcm", os.path.join(series, "slice%d.dcm" % k), stored, False, "PT", slope,
                                "0", window=(8.0, 12.0), z=2.0 * k, instance=k + 1, series_uid=uid))
    # Values of two files may lie closer than one level of the series: every
    # file keeps its own levels.
    add_structural("PET series with a slope per file", series, numpy.concatenate(parts), (64, 64, 3), (8.0, 12.0),
                   per_slice=True)
    # MR: a fractional slope, slope 1, and slope 2 past 16 bits.
    mr = [("0.3", "-50", spread(mr_voxels, 1024, 0, 3)),
          ("1", "0", spread(mr_voxels, 1024, 100, 2)),
          ("2", "0", spread(mr_voxels, 1024, 100, 37))]
    for slope, intercept, stored in mr:
        path = os.path.join(folder, "mr_slope_%s.dcm" % slope)
        real = dicom_from("MR_small.dcm", path, stored, False, "MR", slope, intercept, window=(300.0, 400.0))
        add_structural("MR slope " + slope, path, real, (64, 64, 1), (300.0, 400.0))
    # A CT series whose files give their own intercepts: one map of the real values.
    series = os.path.join(folder, "ct_intercepts")
    os.makedirs(series)
    uid = generate_uid()
    parts = []
    for k, intercept in enumerate(("-1024", "-1000", "-8192")):
        stored = spread(128 * 128, 2048, 0, 3)
        parts.append(dicom_from("CT_small.dcm", os.path.join(series, "slice%d.dcm" % k), stored, True, "CT", "1",
                                intercept, window=(40.0, 400.0), z=2.0 * k, instance=k + 1, series_uid=uid))
    add_structural("CT series with an intercept per file", series, numpy.concatenate(parts), (128, 128, 3),
                   (40.0, 400.0), per_slice=True)
    # CT keeps its stored values: a signed file whose values go below 0.
    ct_voxels = 128 * 128
    path = os.path.join(folder, "ct_signed.dcm")
    real = dicom_from("CT_small.dcm", path, spread(ct_voxels, 4096, -2000, 1), True, "CT", "1", "-1024",
                      window=(40.0, 400.0))
    add_structural("CT signed below 0", path, real, (128, 128, 1), (40.0, 400.0))


def pet_pair():
    """A PET series whose files carry their own slopes (each slice's maximum
    at 32767, as scanners write them) and dcm2niix's float32 file of it."""
    series = os.path.join(folder, "pet_ring")
    os.makedirs(series)
    uid = generate_uid()
    y, x = numpy.mgrid[0:64, 0:64]
    ring = numpy.exp(-((numpy.hypot(x - 32, y - 32) - 16) / 4.0) ** 2) * 10.0 + x / 32.0
    for k in range(6):
        activity = ring * (1.0 + k * k / 4.0)
        slope = activity.max() / 32767.0
        stored = numpy.round(activity / slope).ravel()
        dicom_from("MR_small.dcm", os.path.join(series, "slice%d.dcm" % k), stored, False, "PT", "%.8g" % slope, "0",
                   z=3.0 * k, instance=k + 1, series_uid=uid)
    cases["pair"].append({"name": "PET series and its float32 dcm2niix file", "dicom": series,
                          "nifti": dcm2niix(series, "pet")})


def dcm2niix(series, name):
    out = os.path.join(folder, name + "_dcm2niix")
    os.makedirs(out)
    done = subprocess.run(["dcm2niix", "-z", "n", "-b", "n", "-f", name, "-o", out, series],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    nifti = os.path.join(out, name + ".nii")
    if done.returncode != 0 or not os.path.exists(nifti):
        raise RuntimeError("dcm2niix failed: " + done.stdout.decode(errors="replace"))
    return nifti


def ct_pair():
    """A CT series from CT_small and the NIfTI file dcm2niix writes of it."""
    series = os.path.join(folder, "ct_series")
    os.makedirs(series)
    uid = generate_uid()
    parts = []
    for k in range(3):
        stored = spread(128 * 128, 3000, -1000 + 10 * k, 1)
        parts.append(dicom_from("CT_small.dcm", os.path.join(series, "slice%d.dcm" % k), stored, True, "CT", "1", "-1024",
                   z=-75.7 + 5.0 * k, instance=k + 1, series_uid=uid))
    add_structural("CT series", series, numpy.concatenate(parts), (128, 128, 3))
    cases["pair"].append({"name": "CT series and its dcm2niix file", "dicom": series, "nifti": dcm2niix(series, "ct")})


def nifti(name, data, dtype=None, cal=None, slope=None):
    path = os.path.join(folder, name + ".nii")
    image = nibabel.Nifti1Image(data, LPS_ALIGNED)
    if dtype is not None:
        image.set_data_dtype(dtype)
    if cal is not None:
        image.header["cal_min"], image.header["cal_max"] = cal
    if slope is not None:
        image.header.set_slope_inter(*slope)
    nibabel.save(image, path)
    return path, nibabel.load(path)


def nifti_cases():
    shape = (16, 8, 8)
    count = 16 * 8 * 8
    order = (numpy.arange(count) * 7919) % count
    # Whole numbers past 16 bits: 1024 distinct values 0, 300, ..., 306900.
    values = (order * 300).reshape(shape, order="F").astype(numpy.int32)
    path, image = nifti("int32_wide", values)
    add_structural("int32 whole numbers past 16 bits", path, image.get_fdata().ravel(order="F"), shape)
    # Fractional values over a range wider than 16 bits.
    values = (order * 291.7 - 100000.25).reshape(shape, order="F").astype(numpy.float32)
    path, image = nifti("float32_wide", values)
    add_structural("float32 fractional and wide", path, image.get_fdata().ravel(order="F"), shape)
    # BrainVoyager writes cal_min 0 and cal_max 255 whatever the data: 1..1680.
    bv = (numpy.arange(1680) * 7919) % 1680 + 1
    path, image = nifti("brainvoyager", bv.reshape((20, 12, 7), order="F").astype(numpy.int16), cal=(0, 255))
    add_structural("BrainVoyager cal 0/255", path, image.get_fdata().ravel(order="F"), (20, 12, 7))
    # An SPM t-map: NaN background, infinities, fractional values of both signs.
    t = (order % 512) / 37.0 - 5.0
    t[order % 9 == 0] = numpy.nan
    t[order % 97 == 1] = numpy.inf
    t[order % 101 == 2] = -numpy.inf
    path, image = nifti("tmap_nan", t.reshape(shape, order="F").astype(numpy.float32))
    add_structural("float t-map with NaN and infinities", path, image.get_fdata().ravel(order="F"), shape)
    # Whole numbers in float with NaN: NaN is not 0.
    w = (order % 101).astype(numpy.float64)
    w[order % 13 == 0] = numpy.nan
    path, image = nifti("whole_nan", w.reshape(shape, order="F").astype(numpy.float32))
    add_structural("whole float values with NaN", path, image.get_fdata().ravel(order="F"), shape)
    # A phase map keeps its sign; scl_slope and scl_inter as a scanner writes them.
    phase = ((order % 8192) - 4096).reshape(shape, order="F").astype(numpy.int16)
    path, image = nifti("phase", phase, slope=(1.0, 0.0))
    add_structural("int16 phase map", path, image.get_fdata().ravel(order="F"), shape)
    path, image = nifti("scaled_phase", phase, slope=(0.0015339808, -3.1415927))
    add_structural("int16 phase map scaled to radians", path, image.get_fdata().ravel(order="F"), shape)


def patch_header(path, qform_code=None, sform_code=None, pixdim=None):
    raw = bytearray(open(path, "rb").read())
    if qform_code is not None:
        raw[252:254] = numpy.int16(qform_code).tobytes()
    if sform_code is not None:
        raw[254:256] = numpy.int16(sform_code).tobytes()
    if pixdim is not None:
        raw[80:92] = numpy.asarray(pixdim, dtype="<f4").tobytes()
    open(path, "wb").write(raw)


def mrtrix_ras(path):
    """MRtrix's voxel-to-RAS linear part (its transform times its voxel sizes)."""
    done = subprocess.run(["mrinfo", "-quiet", "-config", "RealignTransform", "false", "-transform", "-spacing",
                           path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    lines = done.stdout.decode().split("\n")
    spacing = [float(v) for v in lines[0].split()]
    transform = numpy.array([[float(v) for v in line.split()] for line in lines[1:4]])
    return transform[:, :3] * numpy.asarray(spacing)[numpy.newaxis, :3]


def geometry_cases():
    data = numpy.arange(24, dtype=numpy.int16).reshape((4, 3, 2), order="F")
    oblique = numpy.array([[0.9, 0.2, 0.0, 5.0], [-0.1, 1.8, 0.3, -7.0], [0.0, 0.2, -2.5, 3.0], [0, 0, 0, 1]])
    # Both codes 0 with the srow rows of an earlier write left in the header:
    # NIfTI-1 then gives the voxel axes by pixdim alone.
    path = os.path.join(folder, "codes_zero.nii")
    image = nibabel.Nifti1Image(data, oblique)
    nibabel.save(image, path)
    patch_header(path, qform_code=0, sform_code=0, pixdim=(1.5, 2.0, 2.5))
    cases["geometry"].append({"name": "both codes 0 with a leftover srow", "path": path,
                              "ras": mrtrix_ras(path).tolist()})
    # pixdim unlike the sform's column lengths: the sform holds.
    path = os.path.join(folder, "pixdim_unlike_sform.nii")
    nibabel.save(nibabel.Nifti1Image(data, oblique), path)
    patch_header(path, qform_code=0, sform_code=1, pixdim=(1.0, 1.0, 1.0))
    ras = nibabel.load(path).affine[:3, :3]
    if not numpy.allclose(ras, mrtrix_ras(path), atol=1e-5):
        raise RuntimeError("nibabel and MRtrix read %s differently" % path)
    cases["geometry"].append({"name": "pixdim unlike the sform", "path": path, "ras": ras.tolist()})


def diffusion_cases():
    from dipy.core.gradients import gradient_table
    from dipy.data import get_fnames
    from dipy.reconst.dti import TensorModel

    image_path, bval_path, bvec_path = get_fnames("small_64D")
    original = nibabel.load(image_path)
    data = numpy.asarray(original.dataobj)
    affine = original.affine
    # The voxel map: a 3-D volume of the grid whose values are the voxels'
    # indices in file order, loaded by the same reorientation.
    index = numpy.arange(numpy.prod(data.shape[:3])).reshape(data.shape[:3], order="F").astype(numpy.int16)
    index_path = os.path.join(folder, "small_64D_index.nii")
    nibabel.save(nibabel.Nifti1Image(index, affine), index_path)
    # The acquisition holds whole b-values (small_64D lists 992.88 and the
    # like): dipy fits with the same ones.
    bvals = numpy.trunc(numpy.loadtxt(bval_path))
    gtab = gradient_table(bvals, numpy.loadtxt(bvec_path))
    variants = [
        ("int16", data.astype(numpy.int16), None, None),
        ("float32", data.astype(numpy.float32), None, None),
        ("float32 / max", (data / data.max()).astype(numpy.float32), None, None),
        ("float32 x 100", (data * 100.0).astype(numpy.float32), None, None),
        # nibabel chooses slope and intercept to store the fractions in int16.
        ("nibabel's scaled int16", (data / data.max()).astype(numpy.float32), numpy.int16, None),
        ("int16 with slope 0.01, intercept 100", data.astype(numpy.int16), None, (0.01, 100.0)),
    ]
    # The last series' values sit in 100..117: 16 bits without an offset
    # (which would change every ratio) give its differences one part in 9000.
    tolerances = [1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 5e-3]
    model = TensorModel(gtab, fit_method="LS")
    for k, (name, values, dtype, scaling) in enumerate(variants):
        path = os.path.join(folder, "dwi%d.nii" % k)
        image = nibabel.Nifti1Image(values, affine)
        if dtype is not None:
            image.set_data_dtype(dtype)
        if scaling is not None:
            image.header.set_slope_inter(*scaling)
        nibabel.save(image, path)
        shutil.copyfile(bval_path, os.path.join(folder, "dwi%d.bval" % k))
        shutil.copyfile(bvec_path, os.path.join(folder, "dwi%d.bvec" % k))
        real = nibabel.load(path).get_fdata()
        fit = model.fit(real)
        # Where the two definitions agree: every sample positive and a
        # positive definite tensor (dipy clips eigenvalues below 0).
        usable = (real > 0).all(axis=3) & (fit.evals.min(axis=-1) > 1e-7)
        fa = numpy.where(usable, fit.fa, 0.0)
        cases["diffusion"].append({"name": name, "path": path, "index": index_path, "tolerance": tolerances[k],
                                   "fa": save_reference(fa.ravel(order="F")),
                                   "usable": save_reference(usable.ravel(order="F"))})


def main():
    try:
        writers = {"structural": (dicom_cases, ct_pair, nifti_cases), "pair": (ct_pair, pet_pair),
                   "geometry": (geometry_cases,), "diffusion": (diffusion_cases,)}
        for write_cases in writers[kind]:
            write_cases()
        with open(os.path.join(folder, "cases.json"), "w") as out:
            json.dump(cases, out)
    except Exception as error:  # the test shows the reason
        print("intensity_levels: %s: %s" % (type(error).__name__, error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
