"""Binding between modules: exact class sizes, operation tables, exported functions and variables."""
import pytest

from conftest import run_python

binder = pytest.importorskip("vorn_probes.binder")
provider = pytest.importorskip("vorn_probes.provider")

SHAPE_SIZE = provider.Shape.__basicsize__


@pytest.mark.parametrize("delta", [-8, -1, 1, 8])
def test_class_of_another_size_is_refused_both_ways(delta):
    with pytest.raises(ValueError) as error:
        binder.import_class("vorn_probes.provider", "Shape", SHAPE_SIZE + delta)
    assert str(error.value) == (f"vorn_probes.provider.Shape has the wrong size, try recompiling. "
                                f"Expected {SHAPE_SIZE + delta}, got {SHAPE_SIZE}")


def test_class_import_exact_size_and_table():
    assert binder.import_class("vorn_probes.provider", "Shape", SHAPE_SIZE) is provider.Shape
    assert binder.fetch_table(provider.Shape) != 0


@pytest.mark.parametrize("module, name, error, text", [
    ("vorn_probes.provider", "call_area", TypeError, "vorn_probes.provider.call_area is not a type object"),
    ("vorn_probes.provider", "Missing", AttributeError, None),
    ("vorn_probes.no_such_module", "Shape", ImportError, None),
])
def test_class_import_failures(module, name, error, text):
    with pytest.raises(error) as raised:
        binder.import_class(module, name, SHAPE_SIZE)
    if text:
        assert str(raised.value) == text


def test_operation_table_missing_or_not_a_table():
    class NoTable:
        pass

    with pytest.raises(KeyError):
        binder.fetch_table(NoTable)

    class NamedCapsule:
        __vorn_vtable__ = provider.__vorn_capi__["twice"]

    with pytest.raises(ValueError):
        binder.fetch_table(NamedCapsule)


@pytest.mark.parametrize("kind", ["function", "variable"])
def test_missing_export(kind):
    importer = getattr(binder, f"import_{kind}")
    with pytest.raises(ImportError) as error:
        importer("vorn_probes.provider", "absent", "int (int, int)")
    assert str(error.value) == f"vorn_probes.provider does not export expected C {kind} absent"


@pytest.mark.parametrize("kind, name, expected, actual", [
    ("function", "twice", "int (int,int)", "int (int, int)"),
    ("function", "twice", "int (int, int) ", "int (int, int)"),
    ("variable", "counter", "PyObject*", "PyObject *"),
])
def test_wrong_signature(kind, name, expected, actual):
    importer = getattr(binder, f"import_{kind}")
    with pytest.raises(TypeError) as error:
        importer("vorn_probes.provider", name, expected)
    assert str(error.value) == (f"C {kind} vorn_probes.provider.{name} has wrong signature "
                                f"(expected {expected}, got {actual})")


def test_module_without_export_table():
    with pytest.raises(AttributeError):
        binder.import_function("vorn_probes.binder", "parse", "x")


def test_consumer_binds_class_function_and_variable():
    import vorn_probes.consumer as consumer

    assert consumer.twice(2, 3) == 10
    # The variable is read through its address: the value the provider's body stored after exporting.
    assert consumer.counter() == 41
    assert consumer.area_of(provider.Shape(2, 3)) == 6.0


def test_failed_load_leaves_nothing_importable_and_reruns():
    run_python("""
        import sys, traceback
        import vorn_probes.control as control
        control.FAIL_CONSUMER_BODY = True
        try:
            import vorn_probes.consumer
        except RuntimeError as error:
            entries = traceback.extract_tb(error.__traceback__)
            assert [e.name for e in entries][-1] == "init vorn_probes.consumer", entries
            assert entries[-1].filename == "vorn_probes\\\\consumer.cpp" and entries[-1].lineno == 30
        else:
            raise AssertionError("load should fail")
        assert "vorn_probes.consumer" not in sys.modules
        control.FAIL_CONSUMER_BODY = False
        import vorn_probes.consumer as consumer
        assert consumer.loaded_once and consumer.twice(1, 1) == 4
        import importlib
        assert importlib.import_module("vorn_probes.consumer") is consumer
    """)


def test_version_mismatch_warns_and_loads():
    result = run_python("""
        import warnings
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            import vorn_probes.oldbuild
        import sys
        v = "%d.%d" % sys.version_info[:2]
        assert [str(w.message) for w in caught] == [
            f"compiletime version 3.6 of module 'vorn_probes.oldbuild' does not match runtime version {v}"], caught
        assert caught[0].category is RuntimeWarning
    """)
    assert result.returncode == 0


def test_version_mismatch_as_error_fails_the_load():
    run_python("""
        import sys, traceback
        try:
            import vorn_probes.oldbuild
        except RuntimeWarning as error:
            names = [e.name for e in traceback.extract_tb(error.__traceback__)]
            assert not any(n.startswith("init ") for n in names), names
        else:
            raise AssertionError("load should fail")
        assert "vorn_probes.oldbuild" not in sys.modules
    """, args=("-W", "error::RuntimeWarning"))


def test_matching_version_is_silent(recwarn):
    import sys
    binder.check_version(*sys.version_info[:2])
    assert not recwarn.list
    with pytest.warns(RuntimeWarning, match=r"compiletime version 3\.1 of module 'vorn_probes.binder'"):
        binder.check_version(3, 1)
