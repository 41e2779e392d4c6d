"""What the benchmark files share: the best-of timer and the row each of them reports to bench/run_all.py."""
import time
from dataclasses import dataclass


def best_of(function, repeat=7, prepare=lambda: None):
    """The shortest of `repeat` timed calls of `function`, in seconds; `prepare` runs untimed before each."""
    timings = []
    for _ in range(repeat):
        prepare()
        start = time.perf_counter()
        function()
        timings.append(time.perf_counter() - start)
    return min(timings)


@dataclass(frozen=True)
class Row:
    """One figure of a benchmark beside the baseline measured in the same run."""

    metric: str
    value: float
    unit: str
    baseline: str
    baseline_value: float

    @property
    def ratio(self):
        return self.value / self.baseline_value
