"""The whole GL state a frame may touch, as GL reports it: every setting a frame reads, forces or puts back,
per face, per draw buffer and per viewport index, the bindings, the pack and unpack state and the clear
values. Two snapshots compare with `differences`."""
import ctypes

# name -> (query, count)
CAPABILITIES = {
    "depth test": 0x0B71, "culling": 0x0B44, "stencil test": 0x0B90, "sRGB writes": 0x8DB9, "logic op": 0x0BF2,
    "polygon offset fill": 0x8037, "polygon offset line": 0x2A02, "polygon offset point": 0x2A01,
    "rasterizer discard": 0x8C89, "multisample": 0x809D, "alpha to coverage": 0x809E, "alpha to one": 0x809F,
    "sample coverage": 0x80A0, "sample shading": 0x8C36, "sample mask": 0x8E51, "line smooth": 0x0B20,
    "polygon smooth": 0x0B41, "primitive restart": 0x8F9D, "primitive restart fixed index": 0x8D69,
    "dither": 0x0BD0, "depth clamp": 0x864F, "program point size": 0x8642,
    **{f"clip distance {i}": 0x3000 + i for i in range(8)},
}
COMPATIBILITY_CAPABILITIES = {"alpha test": 0x0BC0, "polygon stipple": 0x0B42, "line stipple": 0x0B24}
INTEGERS = {
    "depth function": (0x0B74, 1), "depth writes": (0x0B72, 1), "cull face": (0x0B45, 1), "front face": (0x0B46, 1),
    "stencil function": (0x0B92, 1), "stencil reference": (0x0B97, 1), "stencil value mask": (0x0B93, 1),
    "stencil writes": (0x0B98, 1), "stencil fail": (0x0B94, 1), "stencil depth fail": (0x0B95, 1),
    "stencil depth pass": (0x0B96, 1), "stencil back function": (0x8800, 1), "stencil back reference": (0x8CA3, 1),
    "stencil back value mask": (0x8CA4, 1), "stencil back writes": (0x8CA5, 1), "stencil back fail": (0x8801, 1),
    "stencil back depth fail": (0x8802, 1), "stencil back depth pass": (0x8803, 1),
    "polygon mode": (0x0B40, 2), "provoking vertex": (0x8E4F, 1), "clip origin": (0x935C, 1),
    "clip depth mode": (0x935D, 1), "logic op mode": (0x0BF0, 1), "restart index": (0x8F9E, 1),
    "sample mask value": (0x8E52, 1, 0), "clear stencil": (0x0B91, 1), "program": (0x8B8D, 1),
    "vertex array": (0x85B5, 1), "element buffer": (0x8895, 1), "array buffer": (0x8894, 1),
    "uniform buffer": (0x8A28, 1), "active texture unit": (0x84E0, 1), "draw framebuffer": (0x8CA6, 1),
    "read framebuffer": (0x8CAA, 1), "renderbuffer": (0x8CA7, 1), "read buffer": (0x0C02, 1),
    "pixel pack buffer": (0x88ED, 1), "pixel unpack buffer": (0x88EF, 1), "clamp read colour": (0x891C, 1),
    "patch vertices": (0x8E72, 1), "point sprite origin": (0x8CA0, 1),
    **{f"draw buffer {i}": (0x8825 + i, 1) for i in range(8)},
    **{f"pack {name}": (query, 1) for name, query in (
        ("swap bytes", 0x0D00), ("lsb first", 0x0D01), ("row length", 0x0D02), ("skip rows", 0x0D03),
        ("skip pixels", 0x0D04), ("alignment", 0x0D05), ("image height", 0x806C), ("skip images", 0x806B))},
    **{f"unpack {name}": (query, 1) for name, query in (
        ("swap bytes", 0x0CF0), ("lsb first", 0x0CF1), ("row length", 0x0CF2), ("skip rows", 0x0CF3),
        ("skip pixels", 0x0CF4), ("alignment", 0x0CF5), ("image height", 0x806E), ("skip images", 0x806D))},
}
COMPATIBILITY_INTEGERS = {"alpha function": (0x0BC1, 1), "fragment colour clamping": (0x891B, 1),
                          "vertex colour clamping": (0x891A, 1), "polygon stipple pattern bytes": None}
FLOATS = {
    "line width": (0x0B21, 1), "point size": (0x0B11, 1), "blend colour": (0x8005, 4), "clear colour": (0x0C22, 4),
    "clear depth": (0x0B73, 1), "polygon offset factor": (0x8038, 1), "polygon offset units": (0x2A00, 1),
    "polygon offset clamp": (0x8E1B, 1), "sample coverage value": (0x80AA, 1), "min sample shading": (0x8C37, 1),
}
COMPATIBILITY_FLOATS = {"alpha reference": (0x0BC2, 1)}
PER_DRAW_BUFFER = {"blend equation rgb": (0x8009, 1), "blend equation alpha": (0x883D, 1),
                   "blend source rgb": (0x80C9, 1), "blend destination rgb": (0x80C8, 1),
                   "blend source alpha": (0x80CB, 1), "blend destination alpha": (0x80CA, 1),
                   "colour writes": (0x0C23, 4)}
GL_BLEND, GL_SCISSOR_TEST, GL_VIEWPORT, GL_DEPTH_RANGE, GL_SCISSOR_BOX = 0x0BE2, 0x0C11, 0x0BA2, 0x0B70, 0x0C10
GL_MAX_DRAW_BUFFERS, GL_MAX_VIEWPORTS, GL_CONTEXT_PROFILE_MASK, GL_ACTIVE_TEXTURE = 0x8824, 0x825B, 0x9126, 0x84E0
GL_TEXTURE0 = 0x84C0
UNIT_BINDINGS = {"2D": 0x8069, "2D array": 0x8C1D, "3D": 0x806A, "cube map": 0x8514, "rectangle": 0x84F6,
                 "sampler": 0x8919}
UNITS = 8
UNIFORM_BINDINGS = 8


def compatibility(gl):
    mask = ctypes.c_int()
    gl.glGetIntegerv(GL_CONTEXT_PROFILE_MASK, ctypes.byref(mask))
    return bool(mask.value & 0x2)


def _values(gl, kind, name, count=1, index=None):
    """`count` values of `name` (of viewport or draw buffer `index`) as int64 or double."""
    values = ((ctypes.c_int64 if kind == "integer" else ctypes.c_double) * count)()
    getter = {"integer": (gl.glGetInteger64v, gl.glGetInteger64i_v), "double": (gl.glGetDoublev, gl.glGetDoublei_v)}
    if index is None:
        getter[kind][0](name, values)
    else:
        getter[kind][1](name, index, values)
    return tuple(values)


def _integers(gl, name, count=1, index=None):
    return _values(gl, "integer", name, count, index)


def _doubles(gl, name, count=1, index=None):
    return _values(gl, "double", name, count, index)


def _stipple(gl):
    pattern = (ctypes.c_ubyte * 128)()
    gl.glGetPolygonStipple(pattern)
    return bytes(pattern)


def snapshot(gl):
    """name -> value for every setting; a query GL refuses reads as 'refused' (the same before and after)."""
    compat = compatibility(gl)
    state = {}

    def take(name, read):
        while gl.glGetError():
            pass
        value = read()
        state[name] = "refused" if gl.glGetError() else value

    capabilities = {**CAPABILITIES, **(COMPATIBILITY_CAPABILITIES if compat else {})}
    for name, capability in capabilities.items():
        take(name, lambda c=capability: bool(gl.glIsEnabled(c) & 0xFF))
    for name, query in {**INTEGERS, **(COMPATIBILITY_INTEGERS if compat else {})}.items():
        if query is None:
            take(name, lambda: _stipple(gl))
        else:
            take(name, lambda q=query: _integers(gl, *q))
    for name, query in {**FLOATS, **(COMPATIBILITY_FLOATS if compat else {})}.items():
        take(name, lambda q=query: _doubles(gl, *q))
    for buffer in range(_integers(gl, GL_MAX_DRAW_BUFFERS)[0]):
        take(f"blending {buffer}", lambda b=buffer: bool(gl.glIsEnabledi(GL_BLEND, b) & 0xFF))
        for name, (query, count) in PER_DRAW_BUFFER.items():
            take(f"{name} {buffer}", lambda q=query, c=count, b=buffer: _integers(gl, q, c, b))
    for index in range(_integers(gl, GL_MAX_VIEWPORTS)[0]):
        take(f"viewport {index}", lambda i=index: _doubles(gl, GL_VIEWPORT, 4, i))
        take(f"depth range {index}", lambda i=index: _doubles(gl, GL_DEPTH_RANGE, 2, i))
        take(f"scissor box {index}", lambda i=index: _integers(gl, GL_SCISSOR_BOX, 4, i))
        take(f"scissor test {index}", lambda i=index: bool(gl.glIsEnabledi(GL_SCISSOR_TEST, i) & 0xFF))
    for point in range(UNIFORM_BINDINGS):
        take(f"uniform buffer {point}",
             lambda p=point: tuple(_integers(gl, q, 1, p)[0] for q in (0x8A28, 0x8A29, 0x8A2A)))
    active = _integers(gl, GL_ACTIVE_TEXTURE)[0]
    for unit in range(UNITS):
        gl.glActiveTexture(GL_TEXTURE0 + unit)
        for name, query in UNIT_BINDINGS.items():
            take(f"unit {unit} {name}", lambda q=query: _integers(gl, q)[0])
    gl.glActiveTexture(active)
    return state


def differences(before, after):
    """The settings that differ: name -> (before, after)."""
    return {name: (before.get(name), value) for name, value in after.items() if before.get(name) != value}
