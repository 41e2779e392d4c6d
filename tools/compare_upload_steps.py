"""Steps the address space through every upload of tests/upload_steps.py with two installed builds of vorn and
prints a table of the outcomes side by side (first build / second build), then every step where the second
build is worse: an upload whole in the first refused in the second with 8 MB or more to spare, an upload the
first refused that the second neither refuses nor makes whole (checked), or any outcome of the second other
than whole or refused.

    python tools/compare_upload_steps.py OLD_PYTHON NEW_PYTHON [--cases NAME ...] [--jobs N]

Each PYTHON is the interpreter of an environment with vorn installed, e.g. /work/at-4db794b/.venv/bin/python
and .venv/bin/python; each case runs in a process of its own for each build.
"""
import argparse
import concurrent.futures
import pathlib
import subprocess
import sys

TESTS = pathlib.Path(__file__).resolve().parent.parent / "tests"
sys.path.insert(0, str(TESTS))

import upload_steps  # noqa: E402

SHORT = {"whole": "W", "refused": "R", "unnamed": "U", "changed": "C", "broken": "B", "crash": "X"}
REFUSALS = {"refused", "unnamed", "changed"}  # a MemoryError was raised


def outcomes(python, case, spares_kb):
    result = subprocess.run([python, str(TESTS / "upload_steps.py"), case, *map(str, spares_kb)],
                            capture_output=True, text=True, timeout=600, cwd=TESTS)
    lines = result.stdout.split()
    return lines + ["crash"] * (len(spares_kb) - len(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--cases", nargs="*", default=list(upload_steps.CASES))
    parser.add_argument("--jobs", type=int, default=4)
    arguments = parser.parse_args()
    spares_kb = upload_steps.SPARES_KB
    with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        runs = {(case, python): pool.submit(outcomes, python, case, spares_kb)
                for case in arguments.cases for python in (arguments.old, arguments.new)}
        table = {key: run.result() for key, run in runs.items()}
    width = max(map(len, arguments.cases))
    print(f"{'spare (MB)':<{width}}  " + " ".join(f"{kb / 1024:>4g}" for kb in spares_kb))
    worse = []
    for case in arguments.cases:
        old, new = table[case, arguments.old], table[case, arguments.new]
        print(f"{case:<{width}}  " + " ".join(f"{SHORT[a]}/{SHORT[b]:<2}" for a, b in zip(old, new)))
        for kb, a, b in zip(spares_kb, old, new):
            if a == "whole" and b != "whole" and kb >= 8192:
                worse.append(f"{case} at {kb // 1024} MB: whole in the first build, {b} in the second")
            elif a in REFUSALS and b not in ("refused", "whole"):
                worse.append(f"{case} at {kb // 1024} MB: refused in the first build, {b} in the second")
            elif b not in ("whole", "refused"):
                worse.append(f"{case} at {kb // 1024} MB: {b} in the second build")
    print("W whole, R refused naming it with nothing changed, U refused unnamed, C refused with something changed,\n"
          "B returned but not whole (or a GL error left), X crashed")
    print("\n".join(worse) if worse else "the second build is nowhere worse")
    return 1 if worse else 0


if __name__ == "__main__":
    sys.exit(main())
