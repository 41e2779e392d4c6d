"""help() explains the package: every public module and class has a documentation string, and a class's
starts with its constructor's signature, whose every argument it explains and the constructor takes under
that name."""
import ast
import importlib
import inspect
import pathlib
import pkgutil
import re

import pytest

PACKAGES = ("tensik", "vorn")
RUN_ON_IMPORT = {"vorn.__main__"}  # importing it runs the demo: its documentation is read from its source

# Documentation fixed by the package's interface: these modules' definitions carry none, these shapes'
# classes carry none, and the sensor volume's classes carry the text their interface names.
CONE_TEXT = " Geometry for a cone defined by azimuth, elevation, and range limits.\n        Cone can be capped or rounded.\n    "
FIXED = {
    "vorn.opengl.buffers.pick_target": None,
    "vorn.opengl.buffers.element_store": None,
    "vorn.scene.geometry.sensor_volume_mesh": None,
    "vorn.scene.geometry.view_pyramid_mesh": None,
    "vorn.scene.geometry.cuboid_mesh": None,
    "vorn.scene.sprites.billboard_pass": None,
    "vorn.scene.ui.window": None,
    "vorn.scene.ui.pane_stack": None,
    "vorn.scene.display.frame_blit": None,
    "vorn.opengl.glsl.program": "This is a module which holds classes wrapping OpenGL Shader Programs.\n",
    "vorn.scene.renderable.frustum.Frustum": None,
    "vorn.scene.renderable.icosahedron.Icosahedron": None,
    "vorn.scene.renderable.clipped_ball.ClippedBall": None,
    "vorn.scene.renderable.sensor_volume.SensorVolume": CONE_TEXT,
    "vorn.scene.geometry.sensor_volume_mesh.SensorVolumeMesh": CONE_TEXT,
}


def module_names():
    """Every module of the package, as the installed package lists them."""
    names = []
    for top in PACKAGES:
        package = importlib.import_module(top)
        names.append(top)
        names += [info.name for info in pkgutil.walk_packages(package.__path__, top + ".")]
    return names


MODULES = module_names()


def module_doc(name):
    if name in RUN_ON_IMPORT:
        # Read from its file beside its package's, which importing the package does not run.
        package, _, last = name.rpartition(".")
        source = pathlib.Path(importlib.import_module(package).__path__[0], f"{last}.py").read_text()
        return ast.get_docstring(ast.parse(source), clean=False)
    return importlib.import_module(name).__doc__


def public_classes():
    """(dotted name, class) of every public class the package's modules define."""
    found = []
    for name in MODULES:
        if name in RUN_ON_IMPORT:
            continue
        module = importlib.import_module(name)
        for attribute, value in vars(module).items():
            if isinstance(value, type) and value.__module__ == name and not attribute.startswith("_"):
                found.append((f"{name}.{attribute}", value))
    return found


CLASSES = public_classes()


def test_the_lists_reach_every_part_of_the_package():
    # Not a hand list: the walk finds the extension modules and the Python ones, down to the last level.
    assert {"tensik.vector", "vorn.scene.ui.window", "vorn.opengl.glsl.uniform", "vorn.demo", "vorn.__main__",
            "vorn.scene.sprites.sprite_atlas"} <= set(MODULES)
    assert len(MODULES) > 45 and len(CLASSES) > 100
    assert set(FIXED) <= set(MODULES) | {name for name, _ in CLASSES}


@pytest.mark.parametrize("name", MODULES)
def test_every_module_says_what_it_holds(name):
    doc = module_doc(name)
    if name in FIXED:
        assert doc == FIXED[name]
    else:
        assert doc and doc.strip() and len(doc.split()) >= 4, name


ARGUMENT_REFUSAL = re.compile(r"unexpected keyword argument|invalid keyword argument|takes no keyword arguments|"
                              r"takes (exactly|at most|at least) \d+ (positional )?arguments?|missing required|"
                              r"required positional|multiple values for")


def signature_names(doc, class_name):
    """The argument names of the signature on the doc's first line, `Name(a, b=1, *values)`."""
    match = re.fullmatch(rf"{class_name}\((.*)\)(:.*)?", doc.splitlines()[0])
    assert match, f"{class_name}: the doc does not start with the constructor's signature: {doc[:80]!r}"
    return [part.split("=")[0].strip() for part in match.group(1).split(",") if part.strip()]


@pytest.mark.parametrize("name, cls", CLASSES, ids=[name for name, _ in CLASSES])
def test_every_class_says_what_it_is_and_explains_its_constructors_arguments(gl, name, cls):
    doc = cls.__doc__
    if name in FIXED:
        assert doc == FIXED[name]
        return
    assert doc and len(doc.split()) >= 6, name
    if issubclass(cls, BaseException):
        return  # an exception takes its message
    if importlib.import_module(cls.__module__).__file__.endswith(".py"):
        # A class written in Python: its doc names every parameter of its constructor.
        parameters = [p for p in inspect.signature(cls).parameters if p != "self"]
        for parameter in parameters:
            assert re.search(rf"\b{parameter}\b", doc), (name, parameter)
        return
    names = signature_names(doc, cls.__name__)
    explained = doc.split("\n", 1)[1] if "\n" in doc else ""
    for argument in names:
        assert re.search(rf"\b{argument.lstrip('*')}\b", explained), (name, argument)
    # The constructor takes the names the doc gives: by keyword, each with a value of no use to it, the
    # call is refused for its values (or made) but never for the names or their number.
    keywords = {argument: object() for argument in names if not argument.startswith("*")}
    try:
        cls(**keywords)
    except TypeError as error:
        assert not ARGUMENT_REFUSAL.search(str(error)), (name, str(error))
    except Exception:  # noqa: BLE001 - a refusal of the values, which the names reached
        pass


@pytest.mark.parametrize("cls, call, refusal", [
    # The probe above tells wrong names apart: a name the constructor does not take, or one too few.
    ("tensik.vector.Vector3", {"x": 0, "y": 0, "z": 0, "w": 0}, "unexpected keyword argument 'w'"),
    ("vorn.opengl.headless.HeadlessContext", {"depth": 0}, "invalid keyword argument"),
    ("vorn.scene.ui.window.Window", {"id": object()}, "positional argument"),
    ("tensik.matrix.Matrix4", {"values": object()}, "takes no keyword arguments"),
])
def test_the_probe_of_a_signature_tells_wrong_names(gl, cls, call, refusal):
    found = dict(CLASSES)[cls]
    with pytest.raises(TypeError, match=refusal):
        found(**call)


def test_window_explains_each_of_its_arguments(gl):
    from vorn.scene.ui.window import Window
    names = ["id", "position", "content", "application_window", "scene_state", "header", "margin", "is_fullscreen"]
    assert signature_names(Window.__doc__, "Window") == names
    for line_start in ("id:", "position:", "content:", "application_window:", "scene_state:", "header:",
                       "is_fullscreen:"):
        assert f"\n{line_start}" in Window.__doc__
