"""Sprite records in dict form and GL buffer reads for the sprite batching tests."""
import ctypes
import math
import struct

FIELDS = ["_pos_min", "_pos_max", "_tex_min", "_tex_max", "_color", "_outline_color", "_glow_color", "_depth",
          "_scale", "_layer", "_id"]
WIDTHS = {"_pos_min": 2, "_pos_max": 2, "_tex_min": 2, "_tex_max": 2, "_color": 4, "_outline_color": 4,
          "_glow_color": 4}
GL_ARRAY_BUFFER_BINDING, GL_BUFFER_SIZE = 0x8894, 0x8764


def f2(x, y):
    return {"x": x, "y": y}


def f4(x, y, z, w):
    return {"x": x, "y": y, "z": z, "w": w}


def record(depth=1.0, pick_id=0.0, *, corners=(-0.5, -0.5, 0.5, 0.5), texture=(0.0, 1.0, 1.0, 0.0),
           color=(1.0, 1.0, 1.0, 1.0), outline=(0.0, 0.0, 0.0, 0.0), glow=(0.0, 0.0, 0.0, 0.0), scale=1.0,
           layer=0.0):
    """A record in dict form: a quad between two device corners, textured over the whole layer."""
    return {"_pos_min": f2(*corners[:2]), "_pos_max": f2(*corners[2:]), "_tex_min": f2(*texture[:2]),
            "_tex_max": f2(*texture[2:]), "_color": f4(*color), "_outline_color": f4(*outline),
            "_glow_color": f4(*glow), "_depth": depth, "_scale": scale, "_layer": layer, "_id": pick_id}


def flat(record_dict):
    """The 24 floats of a record in dict form, in memory order."""
    values = []
    for name in FIELDS:
        value = record_dict[name]
        values += [value[k] for k in "xyzw"[:WIDTHS[name]]] if name in WIDTHS else [value]
    return values


def as_float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def same_floats(a, b):
    """Equal as 32-bit floats, NaN equal to NaN."""
    return len(a) == len(b) and all(
        (math.isnan(x) and math.isnan(y)) or as_float32(x) == as_float32(y) for x, y in zip(a, b))


def buffer_size(gl, name):
    value = ctypes.c_int()
    gl.glGetNamedBufferParameteriv(name, GL_BUFFER_SIZE, ctypes.byref(value))
    return value.value


def uploaded_floats(gl, name):
    """Every float of the GL buffer `name`."""
    size = buffer_size(gl, name)
    data = (ctypes.c_float * (size // 4))()
    if size:
        gl.glGetNamedBufferSubData(name, ctypes.c_ssize_t(0), ctypes.c_ssize_t(size), data)
    return list(data)


def uploaded_records(gl, name):
    """The GL buffer `name` as records of 24 floats."""
    floats = uploaded_floats(gl, name)
    return [floats[i:i + 24] for i in range(0, len(floats), 24)]


def array_buffer_binding(gl):
    value = ctypes.c_int()
    gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, ctypes.byref(value))
    return value.value
