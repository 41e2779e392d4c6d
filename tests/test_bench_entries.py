"""Every benchmark file offers what bench/run_all.py calls, and still runs alone; either README command installs
what the benchmarks run."""
import ast
import importlib.metadata
import pathlib
import re
import sys

import pytest

BENCH = pathlib.Path(__file__).resolve().parent.parent / "bench"


@pytest.mark.parametrize("path", sorted(BENCH.glob("bench_*.py")), ids=lambda path: path.stem)
def test_a_benchmark_file_has_rows_and_runs_alone(path):
    tree = ast.parse(path.read_text())
    functions = {node.name for node in tree.body if isinstance(node, ast.FunctionDef)}
    assert {"rows", "main"} <= functions
    last = tree.body[-1]
    assert isinstance(last, ast.If) and ast.unparse(last.test) == "__name__ == '__main__'"


ROOT = BENCH.parent
FOLDERS = (BENCH, ROOT / "tests", ROOT / "examples")  # where the benchmarks find their helpers
OURS = {"vorn", "tensik", "vorn_probes"}
# What a helper the benchmarks call runs besides Python, and the Debian package that brings it.
PROGRAMS = {("x_server", "virtual_display"): "xvfb"}


def imports_of(source):
    """(module, names imported from it) for every import in the source, and in the Python source of any string
    in it (a script a helper hands to a child process)."""
    tree = ast.parse(source)
    found = []
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            found += [(alias.name, ()) for alias in node.names]
        elif isinstance(node, ast.ImportFrom) and node.module and not node.level:
            found.append((node.module, tuple(alias.name for alias in node.names)))
        elif isinstance(node, (ast.Constant, ast.JoinedStr)):
            text = node.value if isinstance(node, ast.Constant) else "".join(
                part.value if isinstance(part, ast.Constant) else "None" for part in node.values)
            if isinstance(text, str) and "import " in text:
                found += imports_of_script(text)
    return found


def imports_of_script(text):
    """The imports of a script in a string, line by line (it may be a template for str.format)."""
    found = []
    for line in text.splitlines():
        if re.match(r"(import|from) [\w.]+", line):
            try:
                found += imports_of(line)
            except SyntaxError:
                pass
    return found


def shell_array(script, name):
    """The words of the bash array `name=(...)` that setup.sh sets first."""
    match = re.search(rf"^{name}=\((.*?)\)", script, re.S | re.M)
    return [word.strip('"') for word in match.group(1).split()]


def test_either_command_installs_what_the_benchmarks_run():
    # bench/run_all.py after the demo command alone: every package a benchmark imports, directly or through
    # the test helpers it takes from tests/ (and the scripts those run), and every program they start, must be
    # installed without --tests.
    setup = (ROOT / "scripts" / "setup.sh").read_text()
    python_packages = {re.split(r"[<>=]", word)[0].lower() for word in shell_array(setup, "python_packages")}
    debian_packages = set(shell_array(setup, "debian_packages"))
    distributions = importlib.metadata.packages_distributions()
    local = {path.stem for folder in FOLDERS for path in folder.glob("*.py")}
    seen, waiting, needed, programs = set(), sorted(BENCH.glob("*.py")), set(), set()
    while waiting:
        path = waiting.pop()
        for module, names in imports_of(path.read_text()):
            top = module.split(".")[0]
            programs.update(PROGRAMS[top, name] for name in names if (top, name) in PROGRAMS)
            if top in local and top not in seen:
                seen.add(top)
                waiting += [folder / f"{top}.py" for folder in FOLDERS if (folder / f"{top}.py").exists()]
            elif top not in local | OURS and top not in sys.stdlib_module_names:
                needed.update(name.lower() for name in distributions.get(top, [top]))
    assert "glfw" in needed and "xvfb" in programs  # the GLX windows benchmark's
    assert needed <= python_packages, needed - python_packages
    assert programs <= debian_packages, programs - debian_packages
