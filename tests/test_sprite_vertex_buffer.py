"""DynamicSpriteVertexBuffer on the real GL: appending, flushing, the depth-sorted upload, the record dict
forms, the raw float view and Python overrides reached through the table."""
import gc
import math
import pickle

import numpy
import pytest

from gl_drawing import entry_names
from sprite_records import (array_buffer_binding, buffer_size, f2, f4, flat, record, same_floats,
                            uploaded_floats, uploaded_records)
from tensik.vector import Vector2f, Vector4f

billboard_pass = pytest.importorskip("vorn.scene.sprites.billboard_pass")
sprite_client = pytest.importorskip("vorn_probes.sprite_client")
DynamicSpriteVertexBuffer = billboard_pass.DynamicSpriteVertexBuffer
PATH = "vorn.scene.sprites.billboard_pass.DynamicSpriteVertexBuffer"
CONVERSION = "vorn.scene.sprites.billboard_pass.sprite_vertex_from_dict"


@pytest.fixture
def buffer(gl):
    return DynamicSpriteVertexBuffer()


def filled(depths, buffer=None):
    buffer = buffer or DynamicSpriteVertexBuffer()
    for n, depth in enumerate(depths):
        buffer.add_vertex(record(depth, float(n)))
    return buffer


def add_arguments(**changes):
    arguments = dict(position=Vector2f(1, 2), extents=Vector2f(3, 4), texture=Vector2f(0.25, 0.75),
                     texture_extents=Vector2f(0.5, 0.125), color=Vector4f(1, 0.5, 0.25, 1),
                     outline_color=Vector4f(0, 0, 0, 1), glow_color=Vector4f(1, 1, 0, 0.5), depth=7.0, scale=2.0,
                     layer=3.0, id=42.0)
    arguments.update(changes)
    return arguments


# ---------------------------------------------------------------------------------------- a new buffer

def test_new_buffer_is_empty_and_uploads_nothing(gl, buffer):
    assert buffer.vertices == []
    assert buffer.get_stride_size() == 96
    assert sprite_client.count(buffer) == 0
    with pytest.raises(ValueError, match="cannot create an array from a null pointer") as error:
        buffer.raw
    assert entry_names(error.value)[-1] == f"{PATH}.raw.__get__"
    assert buffer.buffer_data() is None
    assert buffer_size(gl, buffer.gl_id) == 0
    assert array_buffer_binding(gl) == 0


def test_constructor_arguments_are_handed_on_and_ignored(gl):
    assert DynamicSpriteVertexBuffer(1, "two", three=3).vertices == []


def test_pickling_is_refused(gl, buffer):
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(buffer)
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        buffer.__setstate__(None)


# ---------------------------------------------------------------------------------- appending, flushing

def test_flush_keeps_the_stored_records_and_the_next_one_overwrites_the_first(gl, buffer):
    filled([1.0, 2.0, 3.0], buffer)
    buffer.flush()
    assert sprite_client.count(buffer) == 0
    buffer.add_vertex(record(9.0, 99.0))
    assert [v["_id"] for v in buffer.vertices] == [99.0, 1.0, 2.0]
    assert sprite_client.count(buffer) == 1
    assert len(buffer.raw) == 3 * 24


def test_add_stores_its_arguments_as_they_are(gl, buffer):
    assert buffer.add(**add_arguments()) is None
    (stored,) = buffer.vertices
    assert stored == {"_pos_min": f2(1.0, 2.0), "_pos_max": f2(3.0, 4.0), "_tex_min": f2(0.25, 0.75),
                      "_tex_max": f2(0.5, 0.125), "_color": f4(1.0, 0.5, 0.25, 1.0),
                      "_outline_color": f4(0.0, 0.0, 0.0, 1.0), "_glow_color": f4(1.0, 1.0, 0.0, 0.5),
                      "_depth": 7.0, "_scale": 2.0, "_layer": 3.0, "_id": 42.0}
    assert buffer.add(*add_arguments().values()) is None
    assert len(buffer.vertices) == 2


@pytest.mark.parametrize("changes, error, text", [
    ({"color": None}, TypeError, "Argument 'color' must not be None"),
    ({"extents": Vector4f(1, 2, 3, 4)}, TypeError,
     "Argument 'extents' has incorrect type (expected tensik.vector.Vector2f, got tensik.vector.Vector4f)"),
    ({"glow_color": Vector2f(1, 2)}, TypeError, "Argument 'glow_color' has incorrect type"),
    # The numbers are converted before any vector is tested.
    ({"color": None, "layer": "3"}, TypeError, "must be real number, not str"),
    ({"id": None}, TypeError, "must be real number, not NoneType"),
])
def test_add_refuses_bad_arguments_and_appends_nothing(gl, buffer, changes, error, text):
    with pytest.raises(error) as raised:
        buffer.add(**add_arguments(**changes))
    assert text in str(raised.value)
    assert entry_names(raised.value)[-1] == f"{PATH}.add"
    assert buffer.vertices == [] and sprite_client.count(buffer) == 0


def test_add_argument_count(gl, buffer):
    with pytest.raises(TypeError, match=r"add\(\) takes exactly 11 positional arguments \(10 given\)"):
        buffer.add(*list(add_arguments().values())[:10])


def test_add_narrows_the_numbers_to_32_bits(gl, buffer):
    buffer.add(**add_arguments(depth=0.1, scale=1e40, layer=2, id=2 ** 24 + 1))
    (stored,) = buffer.vertices
    assert stored["_depth"] == 0.10000000149011612
    assert stored["_scale"] == math.inf
    assert stored["_layer"] == 2.0 and stored["_id"] == 16777216.0


# ------------------------------------------------------------------------------------------ the upload

def test_upload_is_in_descending_depth(gl):
    buffer = filled([1.0, 3.0, 2.0])
    buffer.buffer_data()
    assert [r[20] for r in uploaded_records(gl, buffer.gl_id)] == [3.0, 2.0, 1.0]
    assert [r[23] for r in uploaded_records(gl, buffer.gl_id)] == [1.0, 2.0, 0.0]
    assert array_buffer_binding(gl) == 0


def test_upload_sorts_and_sends_only_the_records_in_use(gl):
    buffer = filled([1.0, 2.0, 3.0, 4.0, 5.0])
    buffer.flush()
    filled([10.0, 20.0], buffer)
    buffer.buffer_data()
    assert buffer_size(gl, buffer.gl_id) == 2 * 96
    assert [v["_depth"] for v in buffer.vertices] == [20.0, 10.0, 3.0, 4.0, 5.0]


def test_upload_sends_the_records_byte_for_byte(gl):
    buffer = DynamicSpriteVertexBuffer()
    sent = record(2.5, 7.0, corners=(-0.25, 0.125, 0.75, 1.5), color=(0.1, 0.2, 0.3, 0.4), scale=1.5, layer=2.0)
    buffer.add_vertex(sent)
    buffer.buffer_data()
    assert same_floats(uploaded_floats(gl, buffer.gl_id), flat(sent))


# Small batches and large ones are sorted differently; both orders are checked.
@pytest.mark.parametrize("repeat", [1, 40])
def test_depth_order_is_total_with_nan_infinities_and_signed_zeros(gl, repeat):
    nan, inf = math.nan, math.inf
    depths = [nan, 1.0, -inf, nan, 0.0, inf, -0.0, 5.0, nan, -3.0, 1.0, nan] * repeat
    buffer = filled(depths)
    buffer.buffer_data()
    records = uploaded_records(gl, buffer.gl_id)
    # Every record exactly once, numbers first from the largest, NaN depths after all of them.
    assert sorted(r[23] for r in records) == [float(n) for n in range(len(depths))]
    uploaded_depths = [r[20] for r in records]
    numbers = [d for d in uploaded_depths if not math.isnan(d)]
    assert numbers == sorted(numbers, reverse=True)
    assert all(math.isnan(d) for d in uploaded_depths[len(numbers):])
    assert len(numbers) == len([d for d in depths if not math.isnan(d)])


def test_a_large_batch_keeps_every_record_whole(gl):
    random = numpy.random.default_rng(11)
    depths = random.uniform(-1e4, 1e6, 5000).astype(numpy.float32)
    depths[::97] = numpy.nan
    depths[1::89] = depths[0]  # ties
    buffer = DynamicSpriteVertexBuffer()
    for n, depth in enumerate(depths):
        buffer.add_vertex(record(float(depth), float(n), corners=(n, -n, 2 * n, 0.5), layer=float(n % 7)))
    before = numpy.asarray(buffer.raw).reshape(-1, 24).copy()
    buffer.buffer_data()
    after = numpy.asarray(buffer.raw).reshape(-1, 24)
    uploaded = numpy.array(uploaded_records(gl, buffer.gl_id), dtype=numpy.float32)
    assert numpy.array_equal(after, uploaded, equal_nan=True)
    assert numpy.array_equal(before[after[:, 23].astype(int)], after, equal_nan=True)
    numbers = after[~numpy.isnan(after[:, 20]), 20]
    assert len(numbers) == numpy.count_nonzero(~numpy.isnan(depths))
    assert numpy.all(numbers[:-1] >= numbers[1:]) and numpy.all(numpy.isnan(after[len(numbers):, 20]))


# --------------------------------------------------------------------------------- record conversions

def test_the_dict_form_has_the_eleven_fields_in_order(gl, buffer):
    buffer.add_vertex(dict(record(), extra="ignored"))
    (stored,) = buffer.vertices
    assert list(stored) == ["_pos_min", "_pos_max", "_tex_min", "_tex_max", "_color", "_outline_color",
                            "_glow_color", "_depth", "_scale", "_layer", "_id"]
    assert list(stored["_pos_min"]) == ["x", "y"] and list(stored["_color"]) == ["x", "y", "z", "w"]


def test_record_round_trip_is_exact(gl, buffer):
    sent = record(0.1, 3.0, corners=(-1 / 3, 0.2, 0.7, 1 / 7), color=(0.9, 0.8, 0.7, 0.6), scale=0.3)
    buffer.add_vertex(sent)
    again = DynamicSpriteVertexBuffer()
    again.add_vertex(buffer.vertices[0])
    assert bytes(buffer.raw) == bytes(again.raw)
    assert buffer.vertices[0]["_depth"] == 0.10000000149011612


@pytest.mark.parametrize("change, error, text", [
    (lambda r: r.pop("_color") and r.pop("_id"), ValueError, "No value specified for struct attribute '_color'"),
    (lambda r: r.update(_pos_min={"x": 1.0}), ValueError, "No value specified for struct attribute 'y'"),
    (lambda r: r.update(_glow_color=f2(1, 2)), ValueError, "No value specified for struct attribute 'z'"),
    (lambda r: r.update(_scale="2"), TypeError, "must be real number, not str"),
    (lambda r: r.update(_pos_min=[1, 2]), TypeError, "list indices must be integers or slices, not str"),
    (lambda r: r.update(_tex_max=None), TypeError, "Expected a mapping, got NoneType"),
])
def test_conversion_errors(gl, buffer, change, error, text):
    bad = record()
    change(bad)
    with pytest.raises(error) as raised:
        buffer.add_vertex(bad)
    assert str(raised.value) == text or text in str(raised.value)
    names = entry_names(raised.value)
    assert names[names.index(f"{PATH}.add_vertex"):][:2] == [f"{PATH}.add_vertex", CONVERSION]
    assert buffer.vertices == []


def test_missing_field_error_has_the_key_error_as_context(gl, buffer):
    bad = record()
    del bad["_glow_color"]
    with pytest.raises(ValueError, match="'_glow_color'") as raised:
        buffer.add_vertex(bad)
    assert isinstance(raised.value.__context__, KeyError)


def test_a_nested_failure_adds_the_inner_conversion(gl, buffer):
    bad = record()
    bad["_pos_max"] = {"y": 1.0}
    with pytest.raises(ValueError) as raised:
        buffer.add_vertex(bad)
    assert entry_names(raised.value)[-3:] == [f"{PATH}.add_vertex", CONVERSION,
                                              "vorn.scene.sprites.billboard_pass.float2_from_dict"]


@pytest.mark.parametrize("value, stored", [(2, 2.0), (1e40, math.inf), (-1e40, -math.inf), (True, 1.0)])
def test_float_fields_convert_numbers(gl, buffer, value, stored):
    buffer.add_vertex(dict(record(), _scale=value))
    assert buffer.vertices[0]["_scale"] == stored


def test_a_mapping_that_is_not_a_dict_converts(gl, buffer):
    class Record(dict):
        def __getitem__(self, key):
            return super().__getitem__(key)

    buffer.add_vertex(Record(record(4.0)))
    assert buffer.vertices[0]["_depth"] == 4.0


@pytest.mark.parametrize("value, text", [(None, "Expected a mapping, got NoneType"),
                                         (5, "Expected a mapping, got int")])
def test_a_record_that_is_not_a_mapping(gl, buffer, value, text):
    with pytest.raises(TypeError, match=text):
        buffer.add_vertex(value)


# ------------------------------------------------------------------------------------------ raw views

def test_raw_is_a_writable_float_view_of_every_stored_record(gl):
    buffer = filled([1, 2, 3, 4, 5])
    view = buffer.raw
    assert (len(view), view.format, view.itemsize, view.readonly) == (120, "f", 4, False)
    view[20] = 9.5
    assert buffer.vertices[0]["_depth"] == 9.5
    array = numpy.asarray(buffer.raw)
    assert array.shape == (120,) and array[24 + 23] == 1.0


def test_an_open_view_keeps_the_buffer_and_its_storage(gl):
    buffer = filled([1.0])
    view = buffer.raw
    del buffer
    gc.collect()
    assert view[20] == 1.0


def test_a_buffer_with_open_views_refuses_to_move_its_storage(gl):
    buffer = filled([1.0])
    view = buffer.raw
    address = numpy.asarray(view).__array_interface__["data"][0]
    with pytest.raises(BufferError) as raised:
        for n in range(100):
            buffer.add_vertex(record(float(n)))
    assert entry_names(raised.value)[-1] == f"{PATH}.add_vertex"
    assert numpy.asarray(view).__array_interface__["data"][0] == address
    # Overwriting stale records never moves the storage.
    buffer.flush()
    for n in range(len(buffer.vertices)):
        buffer.add_vertex(record(float(n)))
    view.release()
    gc.collect()
    for n in range(100):
        buffer.add_vertex(record(float(n)))


# ------------------------------------------------------------------------------- stride and count limits

class Stride(DynamicSpriteVertexBuffer):
    stride = 96

    def get_stride_size(self):
        return self.stride


@pytest.mark.parametrize("stride, uploaded, raw_length", [(96, 96 * 3, 72), (48, 48 * 3, 36), (0, 0, 0),
                                                          (97, None, 72), (99.0, None, 72)])
def test_a_smaller_stride_reads_less(gl, stride, uploaded, raw_length):
    buffer = filled([1, 2, 3], Stride())
    buffer.stride = stride
    assert len(buffer.raw) == raw_length
    if uploaded is None:
        with pytest.raises((ValueError, TypeError)):
            buffer.buffer_data()
    else:
        buffer.buffer_data()
        assert buffer_size(gl, buffer.gl_id) == uploaded


@pytest.mark.parametrize("stride", [100, 128, -4, -1, 2 ** 40])
def test_a_stride_that_would_read_outside_the_records_is_refused(gl, stride):
    buffer = filled([1, 2, 3], Stride())
    buffer.buffer_data()
    buffer.stride = stride
    with pytest.raises(ValueError, match="get_stride_size") as raised:
        buffer.buffer_data()
    assert entry_names(raised.value)[-1] == f"{PATH}.buffer_data"
    assert buffer_size(gl, buffer.gl_id) == 3 * 96
    if stride < -4 or stride >= 100:
        with pytest.raises(ValueError, match="get_stride_size"):
            buffer.raw


def test_a_count_outside_the_stored_records_is_refused(gl):
    buffer = filled([1, 2])
    for count in (3, -1):
        sprite_client.set_count(buffer, count)
        with pytest.raises(ValueError, match="outside the 2 stored sprite records"):
            buffer.buffer_data()
        with pytest.raises(ValueError, match="outside the 2 stored sprite records"):
            buffer.add_vertex(record())
    sprite_client.set_count(buffer, 2)
    buffer.buffer_data()
    assert buffer_size(gl, buffer.gl_id) == 2 * 96


# ------------------------------------------------------------------------------ overrides through slots

def test_native_callers_reach_python_overrides(gl):
    calls = []

    class Recording(DynamicSpriteVertexBuffer):
        def add_vertex(self, v):
            calls.append(("add_vertex", v))
            return super().add_vertex(v)

        def add(self, *arguments):
            calls.append(("add", arguments))

        def flush(self):
            calls.append(("flush",))
            super().flush()

        def buffer_data(self):
            calls.append(("buffer_data",))
            super().buffer_data()

    buffer = Recording()
    sprite_client.add_vertex(buffer, record(3.0, 1.0))
    assert calls[0] == ("add_vertex", buffer.vertices[0]) and buffer.vertices[0]["_depth"] == 3.0
    sprite_client.add(buffer, *list(add_arguments().values()))
    assert calls[1][0] == "add" and calls[1][1][7:] == (7.0, 2.0, 3.0, 42.0)
    assert isinstance(calls[1][1][0], Vector2f)
    sprite_client.buffer_data(buffer)
    sprite_client.flush(buffer)
    assert [c[0] for c in calls[2:]] == ["buffer_data", "flush"]
    assert sprite_client.count(buffer) == 0
    assert sprite_client.get_stride_size(buffer) == 96


def test_a_failing_bind_stops_the_upload_after_the_sort(gl):
    class Unbindable(DynamicSpriteVertexBuffer):
        def bind(self):
            raise RuntimeError("no binding")

    buffer = filled([1.0, 2.0], Unbindable())
    with pytest.raises(RuntimeError, match="no binding") as raised:
        buffer.buffer_data()
    assert f"{PATH}.buffer_data" in entry_names(raised.value)
    assert [v["_depth"] for v in buffer.vertices] == [2.0, 1.0]
    assert sprite_client.count(buffer) == 2 and buffer_size(gl, buffer.gl_id) == 0
