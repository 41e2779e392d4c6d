"""The upload of a frame's sprite records, in one run: DynamicSpriteVertexBuffer.buffer_data (the sort by
depth, largest first, and one glBufferData of the 9.6 MB of 100,000 records) beside a plain copy of the
same bytes in main memory (numpy.copyto), and beside the upload of records already in order.

Before every upload the depths are shuffled again through the raw view, so each sort starts unordered.
Needs the probe modules (VORN_BUILD_PROBES=ON, as the test command builds).

    python bench/bench_billboard_upload.py
"""
import time

import numpy

from vorn.opengl.headless import HeadlessContext
from vorn.scene.sprites.billboard_pass import DynamicSpriteVertexBuffer
from vorn_probes.sprite_client import set_count

RECORDS = 100_000
FLOATS = 24
DEPTH = 20  # float index of _depth in a record


def best_of(function, prepare=lambda: None, repeat=15):
    timings = []
    for _ in range(repeat):
        prepare()
        start = time.perf_counter()
        function()
        timings.append(time.perf_counter() - start)
    return min(timings)


def main():
    gl = HeadlessContext()
    buffer = DynamicSpriteVertexBuffer()
    record = {"_pos_min": {"x": -0.5, "y": -0.5}, "_pos_max": {"x": 0.5, "y": 0.5}, "_tex_min": {"x": 0, "y": 1},
              "_tex_max": {"x": 1, "y": 0}, "_color": {"x": 1, "y": 1, "z": 1, "w": 1},
              "_outline_color": {"x": 0, "y": 0, "z": 0, "w": 1}, "_glow_color": {"x": 0, "y": 0, "z": 0, "w": 0},
              "_depth": 1.0, "_scale": 1.0, "_layer": 0.0, "_id": 1.0}
    for _ in range(RECORDS):
        buffer.add_vertex(record)
    records = numpy.asarray(buffer.raw).reshape(RECORDS, FLOATS)
    random = numpy.random.default_rng(7)
    depths = random.uniform(1.0, 50_000.0, RECORDS).astype(numpy.float32)
    records[:, FLOATS - 1] = numpy.arange(RECORDS)

    def shuffle():
        records[:, DEPTH] = random.permutation(depths)

    upload_s = best_of(buffer.buffer_data, shuffle)
    in_order_s = best_of(buffer.buffer_data)
    target = numpy.empty_like(records)
    copy_s = best_of(lambda: numpy.copyto(target, records))
    set_count(buffer, 0)
    del records
    megabytes = RECORDS * FLOATS * 4 / 1e6
    print(f"upload of {RECORDS:,} sprite records ({megabytes:.1f} MB) on {gl.renderer}")
    print(f"  sort + buffer_data, shuffled depths {upload_s * 1e3:7.2f} ms  ({upload_s / copy_s:5.1f} x the copy)")
    print(f"  sort + buffer_data, already in order {in_order_s * 1e3:6.2f} ms  ({in_order_s / copy_s:5.1f} x the copy)")
    print(f"  numpy.copyto of the same bytes      {copy_s * 1e3:7.2f} ms")
    gl.close()


if __name__ == "__main__":
    main()
