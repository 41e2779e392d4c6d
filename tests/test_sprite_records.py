"""The sprite record and its dict form, through the conversions the modules that hold records build in."""
import collections.abc
import math
import struct
import traceback

import pytest

records = pytest.importorskip("vorn_probes.sprite_records")

FIELDS = ["_pos_min", "_pos_max", "_tex_min", "_tex_max", "_color", "_outline_color", "_glow_color",
          "_depth", "_scale", "_layer", "_id"]
PAIRS, QUADS = FIELDS[:4], FIELDS[4:7]
ENTRY = "vorn_probes.sprite_records."
MISSING = object()


def record_dict(**changes):
    """A complete record with distinct values; `changes` replace fields or (MISSING) remove them."""
    values = iter(range(1, 100))
    record = {}
    for name in FIELDS:
        if name in PAIRS:
            record[name] = {"x": next(values) + 0.5, "y": -next(values)}
        elif name in QUADS:
            record[name] = {key: next(values) / 4 for key in "xyzw"}
        else:
            record[name] = float(next(values))
    for name, value in changes.items():
        if value is MISSING:
            del record[name]
        else:
            record[name] = value
    return record


def floats(data):
    return struct.unpack("24f", data)


def entries(error):
    return [frame.name for frame in traceback.extract_tb(error.__traceback__)]


def test_a_record_is_24_floats_in_field_order():
    data = records.from_dict(record_dict())
    assert len(data) == 96
    expected = []
    for name, value in record_dict().items():
        expected += [value[k] for k in "xyzw" if k in value] if isinstance(value, dict) else [value]
    assert floats(data) == pytest.approx(expected)


def test_the_dict_form_has_the_eleven_fields_in_order_and_nested_component_dicts():
    form = records.to_dict(records.from_dict(record_dict()))
    assert list(form) == FIELDS
    assert all(list(form[name]) == ["x", "y"] for name in PAIRS)
    assert all(list(form[name]) == ["x", "y", "z", "w"] for name in QUADS)
    assert all(type(form[name]) is float for name in FIELDS[7:])
    assert form == record_dict()


def test_record_to_dict_and_back_gives_the_same_bytes():
    data = struct.pack("24f", *[(-1) ** i * i / 7 for i in range(24)])
    assert records.from_dict(records.to_dict(data)) == data


def test_a_list_of_records_becomes_a_list_of_dicts_in_storage_order():
    first, second = records.from_dict(record_dict(_id=1.0)), records.from_dict(record_dict(_id=2.0))
    assert [item["_id"] for item in records.to_list(first + second)] == [1.0, 2.0]
    assert records.to_list(b"") == []


def test_extra_keys_are_ignored():
    assert records.from_dict(record_dict(extra=5, _tex_min={"x": 1, "y": 2, "q": 3})) == \
        records.from_dict(record_dict(_tex_min={"x": 1, "y": 2}))


def test_any_mapping_converts_through_item_access():
    class Record(collections.abc.Mapping):
        def __init__(self, items):
            self.items_ = items

        def __getitem__(self, key):
            return self.items_[key]

        def __iter__(self):
            return iter(self.items_)

        def __len__(self):
            return len(self.items_)

    class Defaults(dict):
        def __missing__(self, key):
            return 3.0

    assert records.from_dict(Record(record_dict())) == records.from_dict(record_dict())
    assert floats(records.from_dict(Defaults(record_dict(_id=MISSING))))[23] == 3.0


@pytest.mark.parametrize("record, text", [
    (record_dict(_color=MISSING, _id=MISSING), "No value specified for struct attribute '_color'"),
    (record_dict(_glow_color=MISSING), "No value specified for struct attribute '_glow_color'"),
    (record_dict(_id=MISSING), "No value specified for struct attribute '_id'"),
    (record_dict(_pos_min={"x": 1.0}), "No value specified for struct attribute 'y'"),
    (record_dict(_color={"x": 1, "y": 1, "z": 1}), "No value specified for struct attribute 'w'"),
], ids=["first-missing-field-named", "glow", "id", "float2-y", "float4-w"])
def test_a_missing_field_raises_value_error_with_the_key_error_as_context(record, text):
    with pytest.raises(ValueError) as caught:
        records.from_dict(record)
    assert str(caught.value) == text
    assert isinstance(caught.value.__context__, KeyError)


def test_each_conversion_that_fails_adds_its_traceback_entry():
    with pytest.raises(ValueError) as caught:
        records.from_dict(record_dict(_id=MISSING))
    assert entries(caught.value)[-1] == ENTRY + "sprite_vertex_from_dict"
    with pytest.raises(ValueError) as caught:
        records.from_dict(record_dict(_outline_color={"x": 1}))
    assert entries(caught.value)[-2:] == [ENTRY + "sprite_vertex_from_dict", ENTRY + "float4_from_dict"]
    with pytest.raises(TypeError) as caught:
        records.float2_from_dict(None)
    assert entries(caught.value)[-1] == ENTRY + "float2_from_dict"


@pytest.mark.parametrize("value, error, text", [
    (None, TypeError, "Expected a mapping, got NoneType"),
    (3.5, TypeError, "Expected a mapping, got float"),
    ([1, 2], TypeError, "list indices must be integers or slices, not str"),
    ("ab", TypeError, "string indices must be integers"),
], ids=["none", "number", "list", "str"])
def test_objects_without_the_fields_raise_the_mapping_or_item_access_error(value, error, text):
    with pytest.raises(error, match=f"^{text}"):
        records.from_dict(value)
    with pytest.raises(error, match=f"^{text}"):
        records.from_dict(record_dict(_pos_min=value))


def test_the_float_fields_take_numbers_through_their_float_conversion():
    class Half:
        def __float__(self):
            return 0.5

    data = floats(records.from_dict(record_dict(_scale=2, _layer=Half(), _id=True)))
    assert data[21:24] == (2.0, 0.5, 1.0)
    with pytest.raises(TypeError, match="must be real number, not str"):
        records.from_dict(record_dict(_scale="2"))
    with pytest.raises(TypeError):
        records.from_dict(record_dict(_pos_max={"x": "1", "y": 2}))


@pytest.mark.parametrize("value, stored", [
    (0.1, 0.10000000149011612),
    (1e40, math.inf),
    (-1e40, -math.inf),
    (3.4028235e38, 3.4028234663852886e38),
], ids=["nearest", "beyond-range", "beyond-range-negative", "rounds-to-max"])
def test_float_fields_are_narrowed_to_32_bits_by_rounding_to_nearest(value, stored):
    assert records.to_dict(records.from_dict(record_dict(_depth=value)))["_depth"] == stored


def test_the_float2_and_float4_conversions_on_their_own():
    assert records.float2_to_dict(records.float2_from_dict({"y": 2, "x": 1})) == {"x": 1.0, "y": 2.0}
    assert list(records.float4_to_dict(records.float4_from_dict(dict(w=4, z=3, y=2, x=1)))) == ["x", "y", "z", "w"]
    with pytest.raises(ValueError, match="^No value specified for struct attribute 'z'$"):
        records.float4_from_dict({"x": 1, "y": 2})


def test_the_first_failing_field_ends_the_conversion():
    class Watched(dict):
        def __init__(self, *args):
            super().__init__(*args)
            self.asked = []

        def __getitem__(self, key):
            self.asked.append(key)
            return super().__getitem__(key)

    record = Watched(record_dict(_tex_min=MISSING))
    with pytest.raises(ValueError):
        records.from_dict(record)
    assert record.asked == FIELDS[:3]
