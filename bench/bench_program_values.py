"""What keeping a program's values one across the contexts of a share group costs, in one fresh process:

- assigning a uniform and making its Program current, in one of two contexts sharing objects where nothing
  changed in the other, beside the same while the package had seen one context only;
- making the program current after a uniform of it was assigned in the other context, which makes it current
  anew there (once per frame and program in a second view of one scene), beside the same after a visit to
  the other context that changed nothing.

The measurements run in a child process: which contexts the package has seen lasts for the process.
"""
import json
import pathlib
import subprocess
import sys
import time

from timing import best_of, Row

ROUND = 2_000


def measure():
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
    import vorn.opengl.draw_state  # noqa: F401  (registers the scene include)
    from app_contexts import AppContext
    from vorn.opengl.glsl.program import Program

    first = AppContext()
    first.make_current()
    program = Program("cone\\cone_vs.glsl", "cone\\cone_fs.glsl", None)
    uniform = program.uniforms["u_id"]

    def assign_and_bind():
        for n in range(ROUND):
            uniform.value = float(n)
            program.bind()

    alone = best_of(assign_and_bind)
    second = AppContext(share_with=first)
    second.make_current()
    uniform.value = 1.0  # the package sees the second context
    first.make_current()
    nothing_elsewhere = best_of(assign_and_bind)

    def single_binds(elsewhere):
        """Seconds per bind, each after a visit to the other context that does `elsewhere` there."""
        total = 0.0
        for _ in range(ROUND // 10):
            second.make_current()
            elsewhere()
            first.make_current()
            start = time.perf_counter()
            program.bind()
            total += time.perf_counter() - start
        return total / (ROUND // 10) * ROUND

    visited = min(single_binds(lambda: None) for _ in range(7))
    refreshed = min(single_binds(lambda: setattr(uniform, "value", -1.0)) for _ in range(7))
    return {name: seconds / ROUND * 1e9 for name, seconds in
            (("alone", alone), ("nothing_elsewhere", nothing_elsewhere), ("visited", visited),
             ("refreshed", refreshed))}


def rows():
    child = subprocess.run([sys.executable, __file__, "--child"], capture_output=True, text=True, check=True)
    ns = json.loads(child.stdout.splitlines()[-1])
    baseline = "the same, one context seen"
    return [Row("uniform + bind, 2 sharing contexts, no change elsewhere", ns["nothing_elsewhere"], "ns",
                baseline, ns["alone"]),
            Row("bind after a uniform set in the other context (made current anew)", ns["refreshed"], "ns",
                "bind after a visit there that changed nothing", ns["visited"])]


def main():
    for row in rows():
        print(f"{row.metric:<60} {row.value:8.1f} ns  ({row.ratio:.2f}x {row.baseline}: {row.baseline_value:.1f} ns)")


if __name__ == "__main__":
    if sys.argv[1:] == ["--child"]:
        print(json.dumps(measure()))
    else:
        main()
