"""Writes the DICOM files a test describes, with pydicom.

Reads one JSON document from standard input:
  {"files": [{"path": ..., "elements": [...], "pixels": {...}}, ...]}
An element is [tag, VR, value]: tag as eight hexadecimal digits, value a
number, a text, a list of them, or for VR "SQ" a list of items, each item a
list of elements. "pixels" holds rows, columns, frames, bits_allocated (8 or
16), bits_stored, signed and values (x fastest, frame after frame); it writes
the image pixel module (MONOCHROME2 unless the elements give a Photometric
Interpretation) and Pixel Data. Files are Explicit VR Little Endian.
Prints nothing on success; a failure ends with a message and exit code 1.
"""
import json
import sys

import numpy
import pydicom
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

DEFAULT_SOP_CLASS = "1.2.840.10008.5.1.4.1.1.4"  # MR Image Storage


def element_value(vr, value):
    if vr == "SQ":
        return [make_dataset(item) for item in value]
    return value


def make_dataset(elements):
    dataset = Dataset()
    fill(dataset, elements)
    return dataset


def fill(dataset, elements):
    for tag, vr, value in elements:
        dataset.add_new(int(tag, 16), vr, element_value(vr, value))


def add_pixels(dataset, pixels):
    bits = pixels["bits_allocated"]
    signed = bool(pixels["signed"])
    kinds = {(8, False): "<u1", (8, True): "<i1", (16, False): "<u2", (16, True): "<i2"}
    samples = numpy.array(pixels["values"], dtype=numpy.int64)
    stored_bits = pixels.get("bits_stored", bits)
    # Values are written as their low bits_allocated bits.
    mask = (1 << bits) - 1
    words = (samples & mask).astype(kinds[(bits, False)])
    data = words.view(kinds[(bits, signed)]).tobytes()
    if len(data) % 2:
        data += b"\0"
    dataset.SamplesPerPixel = 1
    if "PhotometricInterpretation" not in dataset:
        dataset.PhotometricInterpretation = "MONOCHROME2"
    dataset.Rows = pixels["rows"]
    dataset.Columns = pixels["columns"]
    if pixels.get("frames", 1) > 1 and "NumberOfFrames" not in dataset:
        dataset.NumberOfFrames = pixels["frames"]
    dataset.BitsAllocated = bits
    dataset.BitsStored = stored_bits
    dataset.HighBit = stored_bits - 1
    dataset.PixelRepresentation = 1 if signed else 0
    dataset.add_new(0x7FE00010, "OB" if bits == 8 else "OW", data)


def write(description):
    dataset = make_dataset(description.get("elements", []))
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = dataset.get("SOPClassUID", DEFAULT_SOP_CLASS)
    if "SOPClassUID" not in dataset:
        dataset.SOPClassUID = meta.MediaStorageSOPClassUID
    if "SOPInstanceUID" not in dataset:
        dataset.SOPInstanceUID = generate_uid()
    meta.MediaStorageSOPInstanceUID = dataset.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    if "pixels" in description:
        add_pixels(dataset, description["pixels"])
    output = FileDataset(description["path"], dataset, file_meta=meta, preamble=b"\0" * 128)
    output.is_little_endian = True
    output.is_implicit_VR = False
    output.save_as(description["path"], write_like_original=False)


def main():
    try:
        for description in json.load(sys.stdin)["files"]:
            write(description)
    except Exception as error:  # the test shows the reason
        print("pydicom_writer: %s: %s" % (type(error).__name__, error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
