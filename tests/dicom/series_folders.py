"""Writes DICOM folders made from pydicom's own CT_small.dcm and MR_small.dcm.

Usage: series_folders.py TEMPLATES OUTPUT
TEMPLATES holds copies of CT_small.dcm and MR_small.dcm; every case becomes a
folder OUTPUT/<case>, and OUTPUT/manifest.json describes every image written,
read back from the files with pydicom:
  {"<case>": {"coding": [K, Kc, Kr], "images": [{"file": relative path,
     "index": f, "frame": frame, "position": [3] or null, "orientation": [6],
     "spacing": [row, column], "location": value or null, "rows": R,
     "columns": C}, ...]}, ...}
Each voxel holds 1 + f K + c Kc + r Kr for pixel (column c, row r) of image
f, so a loaded voxel names its image and pixel. Positions, orientations and
locations are written as scanners write them: decimal strings of a few digits.
"""
import copy
import json
import math
import os
import sys

import numpy
import pydicom
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence
from pydicom.uid import generate_uid

ROWS, COLUMNS = 5, 6
# The column code 8 keeps the row code (0..4) below it; the tilted
# case interpolates along rows and needs a finer row code.
FINE = (6000, 1024, 200)
PLAIN = (48, 8, 1)


def ds(value, decimals):
    return ("%." + str(decimals) + "f") % value


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return [c / n for c in v]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def rotate(v, axis, degrees):
    """v turned about a unit axis (Rodrigues)."""
    t = math.radians(degrees)
    k = unit(axis)
    kv = cross(k, v)
    dot = sum(a * b for a, b in zip(k, v))
    return [v[i] * math.cos(t) + kv[i] * math.sin(t) + k[i] * dot * (1 - math.cos(t)) for i in range(3)]


def plus(p, v, s=1.0):
    return [p[i] + s * v[i] for i in range(3)]


class Writer:
    def __init__(self, templates, output):
        self.templates = {name: pydicom.dcmread(os.path.join(templates, name + "_small.dcm")) for name in ("CT", "MR")}
        self.output = output
        self.manifest = {}

    def base(self, kind):
        d = copy.deepcopy(self.templates[kind])
        d.remove_private_tags()
        for keyword in ("PixelPaddingValue", "SmallestImagePixelValue", "LargestImagePixelValue", "WindowCenter",
                        "WindowWidth", "DataSetTrailingPadding", "SliceLocation"):
            if keyword in d:
                delattr(d, keyword)
        d.RescaleIntercept = "0"
        d.RescaleSlope = "1"
        return d

    def pixels(self, d, codes, frames=1):
        d.Rows, d.Columns = ROWS, COLUMNS
        d.BitsAllocated, d.BitsStored, d.HighBit, d.PixelRepresentation = 16, 16, 15, 0
        d.SamplesPerPixel = 1
        if "PhotometricInterpretation" not in d:
            d.PhotometricInterpretation = "MONOCHROME2"
        d.PixelData = numpy.array(codes, dtype="<u2").tobytes()
        d["PixelData"].VR = "OW"
        if frames > 1:
            d.NumberOfFrames = frames

    def codes(self, coding, index):
        K, Kc, Kr = coding
        return [1 + index * K + c * Kc + r * Kr for r in range(ROWS) for c in range(COLUMNS)]

    def case(self, name, kind, slices, coding=PLAIN, series_uid=None, common=None):
        """slices: list of dicts with optional keys name, position, orientation,
        spacing, number, location, echo, series, image_type, tags (keyword:
        value), sub (sub-folder), kind."""
        folder = os.path.join(self.output, name)
        os.makedirs(folder, exist_ok=True)
        study = generate_uid()
        series = series_uid or generate_uid()
        images = []
        for f, s in enumerate(slices):
            d = self.base(s.get("kind", kind))
            d.StudyInstanceUID = study
            d.SeriesInstanceUID = s.get("series", series)
            d.SOPInstanceUID = generate_uid()
            d.file_meta.MediaStorageSOPInstanceUID = d.SOPInstanceUID
            d.InstanceNumber = str(s.get("number", f + 1))
            for keyword in ("ImagePositionPatient", "ImageOrientationPatient", "PixelSpacing"):
                if keyword in d:
                    delattr(d, keyword)
            if s.get("position") is not None:
                d.ImagePositionPatient = s["position"]
            d.ImageOrientationPatient = s.get("orientation", ["1", "0", "0", "0", "1", "0"])
            d.PixelSpacing = s.get("spacing", ["1.3", "0.7"])
            if s.get("location") is not None:
                d.SliceLocation = s["location"]
            if s.get("echo") is not None:
                d.EchoNumbers = s["echo"]
            if s.get("image_type") is not None:
                d.ImageType = s["image_type"]
            for keyword, value in (common or {}).items():
                setattr(d, keyword, value)
            for keyword, value in s.get("tags", {}).items():
                setattr(d, keyword, value)
            for tag, vr, value in s.get("private", []):
                d.add_new(tag, vr, value)
            self.pixels(d, self.codes(coding, f))
            relative = os.path.join(s.get("sub", ""), s.get("name", "IM%d" % (f + 1)))
            path = os.path.join(folder, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            d.save_as(path, write_like_original=False)
            images.append(self.describe(path, relative, f, 0))
        self.manifest[name] = {"coding": list(coding), "images": images}

    def describe(self, path, relative, index, frame, position=None):
        d = pydicom.dcmread(path, stop_before_pixels=True)
        if position is None and "ImagePositionPatient" in d:
            position = [float(v) for v in d.ImagePositionPatient]
        orientation = d.get("ImageOrientationPatient")
        spacing = d.get("PixelSpacing")
        if "PerFrameFunctionalGroupsSequence" in d:
            shared = d.SharedFunctionalGroupsSequence[0]
            orientation = shared.PlaneOrientationSequence[0].ImageOrientationPatient
            spacing = shared.PixelMeasuresSequence[0].PixelSpacing
        return {"file": relative, "index": index, "frame": frame, "position": position,
                "orientation": [float(v) for v in orientation], "spacing": [float(v) for v in spacing],
                "location": float(d.SliceLocation) if "SliceLocation" in d else None,
                "rows": int(d.Rows), "columns": int(d.Columns)}

    def enhanced(self, name, positions, orientation, spacing, thickness):
        """One enhanced MR file whose frame f lies at positions[f]."""
        folder = os.path.join(self.output, name)
        os.makedirs(folder, exist_ok=True)
        d = self.base("MR")
        for keyword in ("ImagePositionPatient", "ImageOrientationPatient", "PixelSpacing", "SliceThickness"):
            if keyword in d:
                delattr(d, keyword)
        d.SOPClassUID = "1.2.840.10008.5.1.4.1.1.4.1"
        d.file_meta.MediaStorageSOPClassUID = d.SOPClassUID
        d.SOPInstanceUID = generate_uid()
        d.file_meta.MediaStorageSOPInstanceUID = d.SOPInstanceUID
        d.SeriesInstanceUID = generate_uid()
        d.ImageType = ["ORIGINAL", "PRIMARY", "M", "NONE"]
        d.ContentQualification = "PRODUCT"
        d.AcquisitionContrast = "T1"
        shared = Dataset()
        plane = Dataset()
        plane.ImageOrientationPatient = orientation
        measures = Dataset()
        measures.PixelSpacing = spacing
        measures.SliceThickness = thickness
        measures.SpacingBetweenSlices = thickness
        shared.PlaneOrientationSequence = Sequence([plane])
        shared.PixelMeasuresSequence = Sequence([measures])
        d.SharedFunctionalGroupsSequence = Sequence([shared])
        frames = []
        for f, p in enumerate(positions):
            item = Dataset()
            content = Dataset()
            content.InStackPositionNumber = f + 1
            content.StackID = "1"
            position = Dataset()
            position.ImagePositionPatient = p
            item.FrameContentSequence = Sequence([content])
            item.PlanePositionSequence = Sequence([position])
            frames.append(item)
        d.PerFrameFunctionalGroupsSequence = Sequence(frames)
        codes = []
        for f in range(len(positions)):
            codes += self.codes(PLAIN, f)
        self.pixels(d, codes, len(positions))
        path = os.path.join(folder, "enhanced.dcm")
        d.save_as(path, write_like_original=False)
        self.manifest[name] = {"coding": list(PLAIN), "images": [
            self.describe(path, "enhanced.dcm", f, f, [float(v) for v in p]) for f, p in enumerate(positions)]}


def stack(first, normal, step, count, decimals=4, orientation=None, spacing=None, numbers=None, **extra):
    slices = []
    for k in range(count):
        s = {"position": [ds(c, decimals) for c in plus(first, normal, step * k)]}
        if orientation is not None:
            s["orientation"] = orientation
        if spacing is not None:
            s["spacing"] = spacing
        if numbers is not None:
            s["number"] = numbers[k]
        s.update(extra)
        slices.append(s)
    return slices


def write_all(templates, output):
    w = Writer(templates, output)
    axial = ["1", "0", "0", "0", "1", "0"]

    # Near-axial, near-sagittal and near-coronal stacks whose orientations and
    # positions are rounded to 4 decimals, numbered from the top (or the far
    # end): turned so little that the rounded positions of some neighbours
    # differ in one coordinate, of others in two.
    for name, row, column, step, count in (("near_axial_from_top", [1, 0, 0], [0, 1, 0], 1.0, 24),
                                           ("near_sagittal_from_end", [0, 1, 0], [0, 0, -1], 3.0, 12),
                                           ("near_coronal_from_end", [1, 0, 0], [0, 0, -1], 3.0, 12)):
        degrees = math.degrees(3e-5 / step)
        r = rotate(row, [0.3, 0.5, 0.8], degrees)
        c = rotate(column, [0.3, 0.5, 0.8], degrees)
        n = cross(r, c)
        slices = stack([-80.2, -92.5, 17.3], n, step, count, 4, [ds(v, 4) for v in r + c],
                       numbers=list(range(count, 0, -1)))
        w.case(name, "MR", slices)

    # Axial, numbers out of order (no harm done today).
    w.case("axial_numbers_shuffled", "CT",
           stack([-20, -15, -75.7], [0, 0, 1], 5.0, 6, 2, axial, ["0.661468", "0.661468"], numbers=[3, 6, 1, 5, 2, 4]))

    # Two echoes of one series at six positions 3 mm apart.
    slices = []
    for k in range(6):
        for echo in (1, 2):
            slices.append({"position": [ds(c, 4) for c in [-30, -20, 3.0 * k]], "orientation": axial,
                           "echo": str(echo), "number": str(2 * k + echo), "tags": {"EchoTime": str(20 * echo)}})
    w.case("echo_pair", "MR", slices)

    # A work folder of the dialog left inside the folder: copies of the series.
    slices = stack([-30, -20, 0], [0, 0, 1], 1.25, 4, 4, axial)
    copies = [dict(s, sub=os.path.join("TempFolder", "1_work"), name="IM%d" % (k + 1)) for k, s in enumerate(slices)]
    w.case("work_folder_inside", "MR", slices + copies)
    open(os.path.join(output, "work_folder_inside", "TempFolder", ".feln-work-folder"), "w").write("copies\n")

    # A per-slice diffusion series whose b-values stand in Siemens' private
    # element only: read as structural MR, 7 volumes of 3 slices.
    slices = []
    for v in range(7):
        for k in range(3):
            b = 0 if v == 0 else 1000
            slices.append({"position": [ds(c, 4) for c in [-30, -20, 4.0 * k]], "orientation": axial,
                           "number": str(1 + v * 3 + k), "image_type": ["ORIGINAL", "PRIMARY", "DIFFUSION", "NONE"],
                           "private": [(0x00190010, "LO", "SIEMENS MR HEADER"), (0x0019100C, "IS", str(b)),
                                       (0x0019100E, "FD", [math.cos(v), math.sin(v), 0.0])]})
    w.case("private_diffusion", "MR", slices)

    # A CT of 10 slices with a gantry tilt of 15 degrees and table steps of 5 mm.
    tilt = 15.0
    column = [0, math.cos(math.radians(tilt)), math.sin(math.radians(tilt))]
    w.case("gantry_tilt", "CT",
           stack([-2.0, -3.0, -60.0], [0, 0, 1], 5.0, 10, 4, ["1", "0", "0"] + [ds(v, 6) for v in column],
                 ["1.3", "0.7"], tags={"GantryDetectorTilt": "15"}), coding=FINE)

    # Slice Location but no Image Position (Patient): 6 slices 3 mm apart.
    slices = [{"position": None, "location": ds(-12.0 + 3.0 * k, 2), "orientation": axial, "number": str(6 - k),
               "tags": {"SliceThickness": "3"}} for k in range(6)]
    w.case("slice_location_only", "MR", slices)

    # Eight axial slices and a sagittal localizer of the same Image Type.
    slices = stack([-30, -20, 0], [0, 0, 1], 2.5, 8, 4, axial)
    slices.insert(3, {"name": "LOCALIZER", "position": ["0", "-40", "30"], "orientation": ["0", "1", "0", "0", "0", "-1"]})
    w.case("stray_localizer", "CT", slices)

    # Two series interleaved in one folder (the smaller UID is read).
    a = stack([-30, -20, 0], [0, 0, 1], 2.0, 4, 4, axial, series="1.2.826.0.1.3680043.10.60.1")
    b = stack([-30, -20, 1], [0, 0, 1], 2.0, 4, 4, axial, series="1.2.826.0.1.3680043.10.60.2")
    w.case("two_series", "MR", [s for pair in zip(a, b) for s in pair])

    # Enhanced MR: frames from the top, 3 mm apart; and oblique, ascending, 4 mm apart.
    w.enhanced("enhanced_from_top", [[ds(c, 4) for c in [-30, -20, 9.0 - 3.0 * f]] for f in range(4)],
               axial, ["1.3", "0.7"], "3")
    r = rotate([1, 0, 0], [0.2, 0.9, 0.4], 25)
    c = rotate([0, 1, 0], [0.2, 0.9, 0.4], 25)
    n = cross(r, c)
    w.enhanced("enhanced_oblique", [[ds(v, 4) for v in plus([-30, -20, 5], n, 4.0 * f)] for f in range(5)],
               [ds(v, 6) for v in r + c], ["1.3", "0.7"], "4")

    with open(os.path.join(output, "manifest.json"), "w") as out:
        json.dump(w.manifest, out)


if __name__ == "__main__":
    try:
        write_all(sys.argv[1], sys.argv[2])
    except Exception as error:  # the test shows the reason
        print("series_folders: %s: %s" % (type(error).__name__, error), file=sys.stderr)
        sys.exit(1)
