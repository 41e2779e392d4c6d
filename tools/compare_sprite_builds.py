"""Draws the sprite case table of tests/sprite_cases.py with two installed builds of vorn and prints every case
where the second build is worse than the first; with --table, also a summary of each build's figures by icon,
kind and size; with --sheets, PNG contact sheets of each icon's cases, the first build left, the second right.

    python tools/compare_sprite_builds.py OLD_PYTHON NEW_PYTHON [--icons NAME ...] [--table] [--sheets DIR]
        [--also LABEL=PYTHON ...]

Each PYTHON is the interpreter of an environment with vorn installed, e.g. /work/base/b5d68c4a/.venv/bin/python
and .venv/bin/python; each draws in a process of its own. A figure is worse where it exceeds the first build's by
more than its tolerance (levels in 255; the figures are described in tests/sprite_cases.py).
"""
import argparse
import collections
import pathlib
import pickle
import subprocess
import sys
import tempfile

TESTS = pathlib.Path(__file__).resolve().parent.parent / "tests"

# Levels in 255 by which a figure may exceed the first build's before it counts as worse: single pixels round
# to whole levels, means over a few pixels less.
TOLERANCE = {"leak": 1.0, "checker": 1.0, "exact": 1.0, "border": 1.0, "outermost": 1.0, "ends": 1.0, "move max": 2.0, "move mean": 0.25,
             "ring": 0.5, "interior": 0.5, "mean": 0.5}

DRAW = """
import pickle, sys
sys.path.insert(0, {tests!r})
from vorn.opengl.headless import HeadlessContext
context = HeadlessContext(64, 64)
import sprite_cases
frames = {{}} if {sheets!r} else None
figures = sprite_cases.measure({icons!r} or None, frames)
text = sprite_cases.text_frames()
with open({out!r}, "wb") as file:
    pickle.dump((figures, frames, text), file)
context.close()
"""


def draw(python, icons, sheets, folder, label):
    out = str(pathlib.Path(folder) / f"{label}.pickle")
    script = DRAW.format(tests=str(TESTS), icons=icons, sheets=sheets, out=out)
    subprocess.run([python, "-c", script], check=True)
    with open(out, "rb") as file:
        return pickle.load(file)


def size_group(kind, size):
    if kind != "px":
        return kind
    return "1-6 px" if size <= 6 else "8-64 px"


def summary(builds):
    """Per icon, kind or size group and figure: the worst case and the mean over the cases, for each build."""
    labels = list(builds)
    groups = collections.defaultdict(lambda: collections.defaultdict(list))
    for label, figures in builds.items():
        for (name, kind, size, *_), values in figures.items():
            for figure, value in values.items():
                groups[(name, size_group(kind, size), figure)][label].append(value)
    print(f"{'icon':18s} {'drawn':8s} {'figure':10s} " + " ".join(f"{label:>16s}" for label in labels))
    print(f"{'':38s} " + " ".join(f"{'worst / mean':>16s}" for _ in labels))
    for key in sorted(groups):
        cells = []
        for label in labels:
            values = groups[key][label]
            cells.append(f"{max(values):7.1f} / {sum(values) / len(values):6.2f}" if values else " " * 16)
        print(f"{key[0]:18s} {key[1]:8s} {key[2]:10s} " + " ".join(f"{cell:>16s}" for cell in cells))


def averaged(figures):
    """Each figure's mean over the shifts and corner parities of each icon, kind and size."""
    groups = collections.defaultdict(list)
    for (name, kind, size, *_), values in figures.items():
        for figure, value in values.items():
            groups[(name, kind, size, figure)].append(value)
    return {key: sum(values) / len(values) for key, values in groups.items()}


def worse_on_average(old, new):
    before, after = averaged(old), averaged(new)
    return [(key, before[key], value) for key, value in sorted(after.items())
            if key in before and value > before[key] + TOLERANCE[key[3]] / 2]


def worse_cases(old, new):
    worse = []
    for case, values in new.items():
        before = old.get(case, {})
        for figure, value in values.items():
            if figure in before and value > before[figure] + TOLERANCE[figure]:
                worse.append((case, figure, before[figure], value))
    return worse


def contact_sheets(old_frames, new_frames, folder, labels):
    sys.path.insert(0, str(TESTS))
    import numpy
    from png_files import write_png

    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    for name, old in old_frames.items():
        new = new_frames[name]
        gap = numpy.full((old.shape[0], 8, 3), (255, 0, 255), numpy.uint8)
        sheet = numpy.ascontiguousarray(numpy.concatenate([old, gap, new], axis=1))
        path = folder / f"{name.replace(' ', '_')}_{labels[0]}_{labels[1]}.png"
        write_png(path, sheet.shape[1], sheet.shape[0], sheet.tobytes(), color_type=2)
        print(f"wrote {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("old_python")
    parser.add_argument("new_python")
    parser.add_argument("--icons", nargs="*", default=[])
    parser.add_argument("--table", action="store_true", help="print a summary of every build's figures")
    parser.add_argument("--sheets", metavar="DIR", help="write contact sheets of the first two builds")
    parser.add_argument("--also", nargs="*", default=[], metavar="LABEL=PYTHON",
                        help="more builds for the summary table")
    parser.add_argument("--labels", nargs=2, default=["old", "new"])
    parser.add_argument("--save", metavar="FILE", help="write every build's figures to FILE (a pickle)")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        pythons = {options.labels[0]: options.old_python, options.labels[1]: options.new_python}
        pythons.update(entry.split("=", 1) for entry in options.also)
        drawn = {label: draw(python, options.icons, bool(options.sheets), folder, label)
                 for label, python in pythons.items()}
    builds = {label: figures for label, (figures, _, _) in drawn.items()}
    if options.table:
        summary(builds)
    if options.sheets:
        contact_sheets(drawn[options.labels[0]][1], drawn[options.labels[1]][1], options.sheets, options.labels)
    old, new = builds[options.labels[0]], builds[options.labels[1]]
    if options.save:
        with open(options.save, "wb") as file:
            pickle.dump(builds, file)
    for (name, kind, size, figure), before, after in worse_on_average(old, new):
        where = f"{size} px" if kind == "px" else kind
        print(f"worse on average: {name:18s} {where:8s} {figure:10s} {before:7.2f} -> {after:7.2f}")
    worse = worse_cases(old, new)
    old_text, new_text = drawn[options.labels[0]][2], drawn[options.labels[1]][2]
    changed = sum(a != b for a, b in zip(old_text, new_text))
    print(f"text: {changed} of {len(new_text)} label frames differ in {options.labels[1]} from {options.labels[0]}")
    for (name, kind, size, px, py, shift), figure, before, after in sorted(worse):
        where = f"{size} px" if kind == "px" else kind
        print(f"worse: {name:18s} {where:8s} corner parity {px}{py} shift {shift:.3f}  {figure:10s} "
              f"{before:7.2f} -> {after:7.2f}")
    print(f"{len(worse)} cases worse in {options.labels[1]} than in {options.labels[0]} "
          f"({sum(len(v) for v in builds[options.labels[1]].values())} figures compared)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
