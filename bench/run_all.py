"""Runs every benchmark of this folder in one process and prints one table: each metric, the baseline it is
measured against in the same run, and their ratio.

    python bench/run_all.py            (with the package and the probe modules installed, as the test
                                        command installs them)

Each bench_*.py file also runs alone and then prints its own, more detailed lines.
"""
import importlib
import pathlib
import sys
import time
import traceback

FOLDER = pathlib.Path(__file__).resolve().parent


def quantity(value, unit):
    return f"{value:,.3g} {unit}" if value < 100 else f"{value:,.0f} {unit}"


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
    widths = (max(len(row.metric) for _, row in table), max(len(row.baseline) for _, row in table))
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
