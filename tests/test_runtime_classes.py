"""Extension classes: typed operations with Python overrides, never-raising operations, tracebacks,
pickling refusal and attribute rules."""
import copy
import gc
import pickle
import sys
import traceback
import weakref

import pytest

from conftest import run_python

provider = pytest.importorskip("vorn_probes.provider")
Shape = provider.Shape


@pytest.fixture
def unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    return seen


def test_native_calls_reach_python_override_through_the_table():
    class Square(Shape):
        def area(self):
            return 99.5

    assert provider.call_area(Shape(2, 3)) == 6.0
    assert provider.call_area(Square(2, 3)) == 99.5
    assert Square(2, 3).area() == 99.5


def test_fixed_slots_subclass_runs_the_builtin_body():
    class Slotted(Shape):
        __slots__ = ()

        def area(self):
            return 99.5

    assert provider.call_area(Slotted(2, 3)) == 6.0


def test_override_calling_base_runs_body_once():
    calls = []

    class Logged(Shape):
        def area(self):
            calls.append(1)
            return super().area() + 1

    assert provider.call_area(Logged(2, 3)) == 7.0
    assert calls == [1]


def test_override_of_void_operation_is_called_with_converted_arguments():
    seen = []

    class Poked(Shape):
        def poke(self, times):
            seen.append(times)

    shape = Poked(1, 1)
    provider.call_poke(shape)
    assert seen == [1] and shape.pokes == 0
    provider.call_poke(Shape(1, 1))


def test_failing_override_of_never_raising_operation_is_reported(unraisable, capsys):
    class Broken(Shape):
        def poke(self, times):
            raise KeyError("boom")

    assert provider.call_poke(Broken(1, 1)) is None
    assert len(unraisable) == 1
    assert unraisable[0].object == "vorn_probes.provider.Shape.poke"
    assert isinstance(unraisable[0].exc_value, KeyError)
    assert "KeyError: 'boom'" in capsys.readouterr().err


def test_body_error_of_never_raising_operation_returns_neutral(unraisable):
    assert Shape(-1, 2).area() == 0.0
    assert unraisable[0].object == "vorn_probes.provider.Shape.area"
    names = [entry.name for entry in traceback.extract_tb(unraisable[0].exc_traceback)]
    assert names == ["vorn_probes.provider.Shape.area"]


def test_bad_override_result_is_reported(unraisable):
    class Wrong(Shape):
        def area(self):
            return "wide"

    assert provider.call_area(Wrong(1, 1)) == 0.0
    assert isinstance(unraisable[0].exc_value, TypeError)


def test_system_exit_inside_never_raising_operation_does_not_end_the_process():
    result = run_python("""
        import sys
        import vorn_probes.binder as binder
        seen = []
        sys.unraisablehook = seen.append
        binder.report(SystemExit(3), "vorn_probes.some.operation")
        assert seen[0].object == "vorn_probes.some.operation", seen
        print("still running")
    """)
    assert "still running" in result.stdout
    assert "SystemExit: 3" in result.stderr


def test_object_operation_override_errors_propagate():
    class Failing(Shape):
        def describe(self, prefix):
            raise ValueError("nope")

    with pytest.raises(ValueError):
        Failing(1, 1).describe("x")
    assert Shape(1, 2).describe("box") == "box 1x2"


def test_traceback_entry_names_and_lines():
    run_python(r"""
        import traceback
        import vorn_probes.provider as provider
        import _vorn_runtime
        assert not hasattr(_vorn_runtime, "cline_in_traceback")
        def last_entry():
            try:
                provider.fail_here()
            except RuntimeError as error:
                return traceback.extract_tb(error.__traceback__)[-1]
        entry = last_entry()
        assert (entry.name, entry.filename, entry.lineno) == (
            "vorn_probes.provider.fail_here", "vorn_probes\\provider.cpp", 77), entry
        assert _vorn_runtime.cline_in_traceback is False
        _vorn_runtime.cline_in_traceback = True
        entry = last_entry()
        assert entry.name == "vorn_probes.provider.fail_here (vorn_probes\\provider.cpp:4242)", entry.name
        assert entry.lineno == 77
    """)


def test_constructor_errors_name_cinit():
    with pytest.raises(TypeError, match=r"^__cinit__\(\) takes exactly 2 positional arguments \(1 given\)$"):
        Shape(1)
    with pytest.raises(TypeError) as error:
        Shape(1, "x")
    names = [entry.name for entry in traceback.extract_tb(error.value.__traceback__)]
    assert names[-1] == "vorn_probes.provider.Shape.__cinit__"


@pytest.mark.parametrize("action", [pickle.dumps, copy.copy, copy.deepcopy, lambda s: s.__setstate__(None)])
def test_pickling_is_refused(action):
    with pytest.raises(TypeError, match=r"^no default __reduce__ due to non-trivial __cinit__$"):
        action(Shape(1, 2))


def test_instances_have_no_dict_and_no_weakrefs():
    shape = Shape(1, 2)
    with pytest.raises(AttributeError) as error:
        shape.nothing
    assert str(error.value) == "'vorn_probes.provider.Shape' object has no attribute 'nothing'"
    with pytest.raises(AttributeError):
        shape.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(shape)


def test_properties_are_read_only_and_members_start_as_none():
    shape = Shape(1, 2)
    assert shape.label is None
    with pytest.raises(AttributeError):
        shape.pokes = 3
    with pytest.raises(AttributeError):
        del shape.label


def test_instances_take_part_in_cycle_collection():
    class Cyclic(Shape):
        pass

    shape = Cyclic(1, 1)
    shape.me = shape
    probe = weakref.ref(shape)
    del shape
    gc.collect()
    assert probe() is None
