#!/usr/bin/python3
"""VTK's ray-cast volume mapper on the rotation benchmark's scene.

The same 256^3 16-bit head phantom as FELN's benchmark (a shell of 60000
around a core of 20000 in a zero background), in a 600 x 600 window, turned
by 3 degrees about the view's vertical axis before each frame. Sampling
distance one voxel, linear interpolation, opacity and grey ramps from 0 at 0
to 1 at 65535 with everything below 1 fully transparent (FELN's noise
threshold). Prints one frame time in milliseconds per line after
"frames:" (and before it the process's CPU time per frame after
"cpu_ms_per_frame:"); the mapper is chosen by the first argument ("gpu", the OpenGL ray
caster, or "fixed", the CPU fixed-point ray caster), the number of frames by
the second, the sampling distance in voxels by the third (1 by default;
0.5 is FELN's own sampling, two samples per voxel) and the threads of VTK's
own thread pools (the fixed-point caster's) by the fourth (0, the default,
leaves VTK's count: every processor of the machine, whatever the process's
affinity; llvmpipe's threads are LP_NUM_THREADS's). With "--wait" after
them, the script prints "ready" once the volume is uploaded and waits for a
line on its standard input before the timed frames, so that a caller can
start other work beside the frames only.
"""
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support

N = 256
VIEW = 600


def phantom():
    c = (N - 1) / 2.0
    z, y, x = np.ogrid[0:N, 0:N, 0:N]
    r = np.sqrt((x - c) ** 2 + (y - c) ** 2 + (z - c) ** 2) / c
    v = np.zeros((N, N, N), dtype=np.uint16)
    v[r < 0.9] = 60000
    v[r < 0.8] = 20000
    return v


def main():
    wait = "--wait" in sys.argv[1:]
    args = [a for a in sys.argv[1:] if a != "--wait"]
    kind = args[0] if len(args) > 0 else "gpu"
    frames = int(args[1]) if len(args) > 1 else 60
    distance = float(args[2]) if len(args) > 2 else 1.0
    threads = int(args[3]) if len(args) > 3 else 0
    if threads > 0:
        vtk.vtkMultiThreader.SetGlobalMaximumNumberOfThreads(threads)
        vtk.vtkSMPTools.Initialize(threads)
    image = vtk.vtkImageData()
    image.SetDimensions(N, N, N)
    image.SetSpacing(1.0, 1.0, 1.0)
    array = numpy_support.numpy_to_vtk(phantom().ravel(), deep=True, array_type=vtk.VTK_UNSIGNED_SHORT)
    image.GetPointData().SetScalars(array)

    if kind == "fixed":
        mapper = vtk.vtkFixedPointVolumeRayCastMapper()
    else:
        mapper = vtk.vtkOpenGLGPUVolumeRayCastMapper()
    mapper.SetInputData(image)
    mapper.SetAutoAdjustSampleDistances(0)
    mapper.SetSampleDistance(distance)
    if kind == "fixed" and threads > 0:
        mapper.SetNumberOfThreads(threads)
    if kind == "gpu":
        mapper.SetUseJittering(0)

    opacity = vtk.vtkPiecewiseFunction()
    opacity.AddPoint(0.0, 0.0)
    opacity.AddPoint(0.999, 0.0)
    opacity.AddPoint(1.0, 1.0 / 65535.0)
    opacity.AddPoint(65535.0, 1.0)
    colour = vtk.vtkColorTransferFunction()
    colour.AddRGBPoint(0.0, 0.0, 0.0, 0.0)
    colour.AddRGBPoint(65535.0, 1.0, 1.0, 1.0)
    prop = vtk.vtkVolumeProperty()
    prop.SetScalarOpacity(opacity)
    prop.SetColor(colour)
    prop.SetInterpolationTypeToLinear()
    prop.ShadeOff()
    # Opacity per sample, as FELN composites it: the unit distance is the
    # sampling distance.
    prop.SetScalarOpacityUnitDistance(distance)

    volume = vtk.vtkVolume()
    volume.SetMapper(mapper)
    volume.SetProperty(prop)
    renderer = vtk.vtkRenderer()
    renderer.SetBackground(0.5, 0.5, 0.5)
    renderer.AddVolume(volume)
    window = vtk.vtkRenderWindow()
    window.SetSize(VIEW, VIEW)
    window.AddRenderer(renderer)
    renderer.ResetCamera()
    camera = renderer.GetActiveCamera()
    camera.ParallelProjectionOn()
    renderer.ResetCamera()
    # The cube fills 1 / 1.3 of the view, as in FELN's 3D view ([-1.3, 1.3]).
    camera.SetParallelScale(1.3 * N / 2.0)

    window.Render()  # uploads the volume, outside the timing
    window.WaitForCompletion()
    if wait:
        print("ready", flush=True)
        sys.stdin.readline()
    times = []
    cpu = 0.0
    for _ in range(frames):
        camera.Azimuth(3.0)
        start = time.perf_counter()
        start_cpu = time.process_time()
        window.Render()
        window.WaitForCompletion()
        cpu += time.process_time() - start_cpu
        times.append((time.perf_counter() - start) * 1000.0)
    print("mapper:", mapper.GetClassName(), "sample distance:", distance)
    if kind == "fixed":
        print("threads:", mapper.GetNumberOfThreads())
    # CPU time of every thread of the process (the fixed-point caster's
    # threads, llvmpipe's), per frame.
    print("cpu_ms_per_frame: %.3f" % (cpu * 1000.0 / frames))
    print("frames:")
    for t in times:
        print("%.3f" % t)


if __name__ == "__main__":
    main()
