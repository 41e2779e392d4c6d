"""Cost of one value_labels lookup beside a plain dict.get on the same keys, in one run.

    python bench/bench_value_labels.py
"""
import timeit

from vorn.opengl.value_labels import value_labels

from timing import Row

KEYS = [0x1406, 0x1404, 0x8B5C, 0x8B5E, 0x1234, 0x0DE1, 0x8D40, 0xFFFFFFFF]


def measure():
    """ns per lookup of value_labels, of dict.get with the same fallback text formatted, and of dict.get."""
    table = {key: value_labels(key) for key in KEYS}
    rounds = 200_000

    def native():
        for key in KEYS:
            value_labels(key)

    def python_dict():
        get = table.get
        for key in KEYS:
            get(key, "UNKNOWN ENUM:{0}".format(key))

    def python_dict_plain():
        get = table.get
        for key in KEYS:
            get(key)

    results = {}
    for name, function in [("value_labels", native), ("dict.get + format", python_dict),
                           ("dict.get", python_dict_plain)]:
        best = min(timeit.repeat(function, number=rounds // len(KEYS), repeat=5))
        results[name] = best / rounds * 1e9
    return results


def rows():
    results = measure()
    return [Row("value_labels lookup", results["value_labels"], "ns", "dict.get", results["dict.get"]),
            Row("value_labels lookup", results["value_labels"], "ns", "dict.get + format of the fallback",
                results["dict.get + format"])]


def main():
    results = measure()
    base = results["dict.get"]
    for name, ns in results.items():
        print(f"{name:20s} {ns:7.1f} ns/lookup  {ns / base:5.2f}x dict.get")


if __name__ == "__main__":
    main()
