"""Runs the rows of tests/frame_edge_cases.py (one per way a frame ends) with installed builds of vorn, in a
compatibility-profile and a core-profile context, and lists every difference: per row and profile, the settings
each build did not give back (and whether its pick read was wrong), what the last build does worse or better
than each other one, and every setting whose value after the row differs between builds.

    python tools/compare_frame_builds.py LABEL=PYTHON [LABEL=PYTHON ...]

Each PYTHON is the interpreter of an environment with vorn installed, e.g. /work/base/b5d68c4a/.venv/bin/python;
the last one given is the build compared with the others. Each runs the rows of this checkout's tests in a
process of its own. Exits with 1 when the last build is worse than another anywhere.
"""
import json
import pathlib
import subprocess
import sys

TESTS = pathlib.Path(__file__).resolve().parent.parent / "tests"

COMMON = """
import ctypes, sys
sys.path.insert(0, {tests!r})
sys.unraisablehook = lambda report: None  # the rows' failing engines print through it
"""

COMPATIBILITY = COMMON + """
from vorn.opengl.headless import HeadlessContext
gl_context = HeadlessContext(64, 64)
gl = ctypes.CDLL("libGL.so.1")
gl.glGetError.restype = ctypes.c_uint
from scene_drawing import restore_gl_defaults
from test_application_state import ReadmeStack
from frame_cases import print_results
from frame_edge_cases import run
restore_gl_defaults(gl)
readme = ReadmeStack(gl)
gl.glBindFramebuffer(0x8D40, readme.target.framebuffer)
readme.expected = readme.frame()
restore_gl_defaults(gl)
print_results(run(readme, gl_context.make_current))
"""

CORE = COMMON + """
exec(__import__("frame_cases").CORE_PROFILE_README)
from frame_edge_cases import run
print_results(run(readme, current))
"""


def results(python, script):
    done = subprocess.run([python, "-c", script.format(tests=str(TESTS))], capture_output=True, text=True,
                          timeout=600)
    lines = [line for line in done.stdout.splitlines() if line.startswith("RESULTS ")]
    if not lines:
        raise SystemExit(f"{python} gave no results:\n{done.stdout}\n{done.stderr}")
    return json.loads(lines[0][len("RESULTS "):])


def wrong(outcome):
    """The names a row found wrong ("error" when the row raised)."""
    if "error" in outcome:
        return {"error": outcome["error"].strip().splitlines()[-1]}
    found = {name: values for name, values in outcome["settings"].items()}
    if outcome["pick"]:
        found["pick read"] = f"windows {outcome['pick']} read wrong"
    return found


def main():
    builds = dict(argument.split("=", 1) for argument in sys.argv[1:])
    if len(builds) < 2:
        raise SystemExit(__doc__)
    labels = list(builds)
    last = labels[-1]
    worse_anywhere = False
    for profile, script in (("compatibility", COMPATIBILITY), ("core", CORE)):
        found = {label: results(python, script) for label, python in builds.items()}
        print(f"=== {profile} profile")
        for row in found[last]:
            print(f"--- {row}")
            for label in labels:
                print(f"  {label}: not given back: {wrong(found[label][row]) or 'nothing'}")
            for label in labels[:-1]:
                old, new = wrong(found[label][row]), wrong(found[last][row])
                worse = sorted(set(new) - set(old))
                better = sorted(set(old) - set(new))
                worse_anywhere |= bool(worse)
                print(f"  {last} against {label}: worse {worse or 'nowhere'}; better {better or 'nowhere'}")
                snapshots = [found[label][row].get("snapshot"), found[last][row].get("snapshot")]
                if None not in snapshots:
                    differing = {name: (snapshots[0].get(name), value) for name, value in snapshots[1].items()
                                 if snapshots[0].get(name) != value}
                    print(f"  values after the row that differ from {label}'s: {differing or 'none'}")
    sys.exit(1 if worse_anywhere else 0)


if __name__ == "__main__":
    main()
