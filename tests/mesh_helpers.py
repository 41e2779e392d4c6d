"""Helpers of the mesh tests: GL read-back, double-single positions and a reference of the sensor faces."""
import ctypes
import math

GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE = 0x8892, 0x8893, 0x8764
GL_ARRAY_BUFFER_BINDING = 0x8894

EPSILON, HALF_PI, TWO_PI = 1e-7, 1.5707963267948966, 6.283185307179586


def buffer_bytes(gl, target, name):
    """The GPU copy of a GL buffer, read back."""
    gl.glBindBuffer(target, name)
    size = ctypes.c_int()
    gl.glGetBufferParameteriv(target, GL_BUFFER_SIZE, ctypes.byref(size))
    data = (ctypes.c_char * size.value)()
    if size.value:
        gl.glGetBufferSubData(target, ctypes.c_ssize_t(0), ctypes.c_ssize_t(size.value), data)
    gl.glBindBuffer(target, 0)
    return bytes(data)


def integer(gl, parameter):
    value = ctypes.c_int()
    gl.glGetIntegerv(parameter, ctypes.byref(value))
    return value.value


def positions(buffer):
    """hi + lo of every record, in double precision."""
    result = []
    for record in buffer.vertices:
        hi, lo = record["_position"]["hi"], record["_position"]["lo"]
        result.append(tuple(hi[k] + lo[k] for k in "xyz"))
    return result


def close(actual, expected):
    """hi + lo carries a double to about 48 bits."""
    return all(abs(a - e) <= 1e-13 * max(1.0, abs(e)) for a, e in zip(actual, expected))


def rounded_point(a, e, r):
    return (-((math.cos(a) * math.cos(e)) * r), math.sin(e) * r, (math.sin(a) * math.cos(e)) * r)


def flat_point(a, e, r, el_max):
    return (-((math.cos(a) * math.cos(e)) * r), math.sin(el_max) * r, (math.sin(a) * math.cos(e)) * r)


def sensor_primitives(az_min, az_max, el_min, el_max, near, far, n_az, n_el, rounded):
    """The corners of every primitive of a sensor volume, in the order the builders add them."""
    primitives = []
    upper = HALF_PI - el_max > EPSILON
    near_cap = near >= EPSILON
    walls = TWO_PI - (az_max - az_min) >= EPSILON

    def steps(lo, hi, n):
        step = (hi - lo) / n
        return [(step * k + lo, step * (k + 1) + lo) for k in range(n)]

    P = rounded_point
    Q = lambda a, e, r: flat_point(a, e, r, el_max)  # noqa: E731
    if n_az:
        first = P if rounded else Q
        for a0, a1 in steps(az_min, az_max, n_az):
            primitives.append([first(a0, el_min, near), first(a0, el_min, far), first(a1, el_min, near),
                               first(a1, el_min, far)])
            if upper:
                primitives.append([P(a0, el_max, near), P(a0, el_max, far), P(a1, el_max, near), P(a1, el_max, far)])
    if walls and rounded and n_el:
        for e0, e1 in steps(el_min, el_max, n_el):
            for a in (az_min, az_max):
                primitives.append([P(a, e0, near), P(a, e0, far), P(a, e1, near), P(a, e1, far)])
    if walls and not rounded:
        for a in (az_min, az_max):
            primitives.append([Q(a, el_min, near), Q(a, el_min, far), Q(a, el_max, near), Q(a, el_max, far)])
    if rounded and n_az and n_el:
        for a0, a1 in steps(az_min, az_max, n_az):
            for e0, e1 in steps(el_min, el_max, n_el):
                for r in ([near] if near_cap else []) + [far]:
                    primitives.append([P(a0, e0, r), P(a0, e1, r), P(a1, e0, r), P(a1, e1, r)])
    if not rounded and n_az:
        apex = EPSILON > HALF_PI - el_max
        for a0, a1 in steps(az_min, az_max, n_az):
            for r in ([near] if near_cap else []) + [far]:
                if apex:
                    primitives.append([Q(a0, el_min, r), (0.0, math.sin(el_max) * r, 0.0), Q(a1, el_min, r)])
                else:
                    primitives.append([Q(a0, el_min, r), Q(a0, el_max, r), Q(a1, el_min, r), Q(a1, el_max, r)])
    return primitives


def expected_indices(primitives):
    indices, base = [], 0
    for corners in primitives:
        offsets = (0, 1, 2, 1, 3, 2) if len(corners) == 4 else (0, 1, 2)
        indices.extend(base + k for k in offsets)
        base += len(corners)
    return indices
