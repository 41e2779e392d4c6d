"""Build time of a rounded SensorVolumeMesh beside a NumPy-vectorised computation of the same vertex
positions, and the vertex upload beside a plain copy of the same bytes, in one run.

    python bench/bench_meshes.py
"""
import ctypes
import time

import numpy

from vorn.opengl.headless import HeadlessContext
from vorn.scene.geometry.sensor_volume_mesh import SensorVolumeMesh

from timing import Row

LIMITS = (0.2, 1.0, 0.1, 0.6, 1.0, 2.0)  # az_min, az_max, el_min, el_max, near, far


def best_ns(function, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter_ns()
        function()
        times.append(time.perf_counter_ns() - start)
    return min(times)


def rounded_parameters(n):
    """(a, e, r) of every vertex of the rounded mesh, in the builders' order (no zenith, near cap present)."""
    az_min, az_max, el_min, el_max, near, far = LIMITS
    k = numpy.arange(n, dtype=numpy.float64)
    step_az, step_el = (az_max - az_min) / n, (el_max - el_min) / n
    a0, a1 = step_az * k + az_min, step_az * (k + 1) + az_min
    e0, e1 = step_el * k + el_min, step_el * (k + 1) + el_min
    ones = numpy.ones(n)
    # Elevation surfaces: per azimuth step, the el_min quad then the el_max quad.
    surfaces = numpy.stack([
        numpy.stack([a0, a0, a1, a1], -1),
        numpy.stack([a0, a0, a1, a1], -1),
    ], 1)
    surface_e = numpy.stack([numpy.full((n, 4), el_min), numpy.full((n, 4), el_max)], 1)
    surface_r = numpy.broadcast_to(numpy.array([near, far, near, far]), (n, 2, 4))
    # Walls: per elevation step, the az_min quad then the az_max quad.
    walls_a = numpy.stack([numpy.full((n, 4), az_min), numpy.full((n, 4), az_max)], 1)
    walls_e = numpy.broadcast_to(numpy.stack([e0, e0, e1, e1], -1)[:, None, :], (n, 2, 4))
    walls_r = numpy.broadcast_to(numpy.array([near, far, near, far]), (n, 2, 4))
    # Caps: per azimuth step (outer) and elevation step (inner), the near quad then the far quad.
    caps_a = numpy.broadcast_to(numpy.stack([a0, a0, a1, a1], -1)[:, None, None, :], (n, n, 2, 4))
    caps_e = numpy.broadcast_to(numpy.stack([e0, e1, e0, e1], -1)[None, :, None, :], (n, n, 2, 4))
    caps_r = numpy.broadcast_to(numpy.array([near, far])[:, None] * ones[:1], (n, n, 2, 4))
    a = numpy.concatenate([surfaces.ravel(), walls_a.ravel(), caps_a.ravel()])
    e = numpy.concatenate([surface_e.ravel(), walls_e.ravel(), caps_e.ravel()])
    r = numpy.concatenate([surface_r.ravel(), walls_r.ravel(), caps_r.ravel()])
    return a, e, r


def numpy_records(a, e, r):
    """Positions by the point formula, split into float32 hi and lo, interleaved as 24-byte records."""
    cos_e = numpy.cos(e)
    x = -((numpy.cos(a) * cos_e) * r)
    y = numpy.sin(e) * r
    z = (numpy.sin(a) * cos_e) * r
    position = numpy.stack([x, y, z], -1)
    hi = position.astype(numpy.float32)
    lo = (position - hi).astype(numpy.float32)
    return numpy.concatenate([hi, lo], -1)


def measure():
    """(n, vertices, mesh ns, NumPy ns, max |difference|) per size, then the upload's bytes and the ns of
    buffer_data, numpy.copyto and ctypes.memmove."""
    context = HeadlessContext(16, 16)
    builds = []
    largest = None
    for n in (16, 64, 256):
        mesh = SensorVolumeMesh(*LIMITS, n, n, True)
        count = len(mesh.vertex_buffer.raw) // 6
        records = None

        def vectorised():
            nonlocal records
            records = numpy_records(*rounded_parameters(n))

        # Alternating rounds, best of each: the shared machine's load and the first touches of the large
        # buffers vary from round to round, alike for both.
        build = vector = float("inf")
        for _ in range(7):
            build = min(build, best_ns(lambda: SensorVolumeMesh(*LIMITS, n, n, True), 1))
            vector = min(vector, best_ns(vectorised, 1))
        stored = numpy.asarray(mesh.vertex_buffer.raw).reshape(-1, 6)
        assert records.shape == stored.shape
        difference = numpy.max(numpy.abs(records.astype(numpy.float64) - stored))
        builds.append((n, count, build, vector, difference))
        largest = mesh

    buffer = largest.vertex_buffer
    raw = numpy.asarray(buffer.raw)
    size = raw.nbytes
    target = numpy.empty_like(raw)
    upload = best_ns(buffer.buffer_data, 10)
    copy = best_ns(lambda: numpy.copyto(target, raw), 10)
    move = best_ns(lambda: ctypes.memmove(target.ctypes.data, raw.ctypes.data, size), 10)
    del raw
    context.close()
    return builds, (size, upload, copy, move)


def rows():
    builds, (size, upload, copy, _) = measure()
    table = [Row(f"rounded SensorVolumeMesh, {count:,} vertices", build / count, "ns/vtx",
                 "NumPy: positions, hi/lo split, interleave", vector / count) for _, count, build, vector, _ in builds]
    table.append(Row(f"vertex upload, {size / 1e6:.1f} MB", upload / 1e6, "ms", "numpy.copyto of the same bytes",
                     copy / 1e6))
    return table


def main():
    builds, (size, upload, copy, move) = measure()
    print("rounded SensorVolumeMesh, az_precision = el_precision = n")
    print(f"{'n':>5s} {'vertices':>9s} {'mesh ns/vertex':>15s} {'numpy ns/vertex':>16s} {'ratio':>6s}"
          f" {'max |diff|':>11s}")
    for n, count, build, vector, difference in builds:
        print(f"{n:5d} {count:9d} {build / count:15.1f} {vector / count:16.1f} {build / vector:6.2f}"
              f" {difference:11.3g}")
    print(f"\nupload of {size / 1e6:.1f} MB of vertex records")
    for name, ns in (("buffer_data (glBufferData)", upload), ("numpy.copyto", copy), ("ctypes.memmove", move)):
        print(f"{name:28s} {size / ns:6.2f} GB/s  {ns / 1e6:7.2f} ms")


if __name__ == "__main__":
    main()
