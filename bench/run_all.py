"""Runs every benchmark of this folder in one process and prints one table: each metric, the baseline it is
measured against in the same run, and their ratio.

    .venv/bin/python bench/run_all.py  (with the package and the probe modules installed in .venv, as the
                                        demo and the test command install them)

Each bench_*.py file also runs alone and then prints its own, more detailed lines. The allocator settings
that bench_frustum_draw.py's notes give for steadier figures work for the whole run in the same way.
"""
import importlib
import pathlib
import sys
import time
import traceback

from vorn.opengl.headless import HeadlessContext

FOLDER = pathlib.Path(__file__).resolve().parent


def quantity(value, unit):
    """Three significant digits, or whole units from 100 on."""
    return f"{value:#.3g} {unit}" if value < 100 else f"{value:,.0f} {unit}"


def main():
    sys.path.insert(0, str(FOLDER))
    names = sorted(path.stem for path in FOLDER.glob("bench_*.py"))
    table, failed = [], []
    start = time.perf_counter()
    for name in names:
        began = time.perf_counter()
        try:
            rows = importlib.import_module(name).rows()
        except Exception:  # one broken benchmark must not hide the others' figures
            traceback.print_exc()
            failed.append(name)
            continue
        table.extend((name, row) for row in rows)
        print(f"{name}: {len(rows)} rows in {time.perf_counter() - began:.1f} s", file=sys.stderr)
    if not table:
        print("no benchmark gave a row")
        return 1
    widths = (max(len(row.metric) for _, row in table), max(len(row.baseline) for _, row in table))
    gl = HeadlessContext()
    print(f"Each figure beside its baseline, both measured in this run on {gl.renderer}")
    gl.close()
    print(f"{'metric':<{widths[0]}}  {'measured':>12}  {'baseline':<{widths[1]}}  {'measured':>12}  {'ratio':>6}")
    for _, row in table:
        print(f"{row.metric:<{widths[0]}}  {quantity(row.value, row.unit):>12}  {row.baseline:<{widths[1]}}  "
              f"{quantity(row.baseline_value, row.unit):>12}  {row.ratio:6.2f}")
    print(f"{len(table)} rows from {len(names) - len(failed)} benchmarks in {time.perf_counter() - start:.0f} s")
    if failed:
        print(f"failed: {', '.join(failed)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
