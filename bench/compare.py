#!/usr/bin/python3
"""Runs the core benchmark and the same work in NumPy on the same files, side by side.

Usage: /usr/bin/python3 bench/compare.py [path/to/tarnu_bench]
"""
import json, os, subprocess, sys, tempfile, time
import numpy as np

W = H = 4000


def best_of(runs, fn):
    best = 1e30
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "tarnu_bench")
    with tempfile.TemporaryDirectory() as d:
        out = subprocess.run([bench, d], check=True, capture_output=True, text=True).stdout
        ours = {j["name"]: j["seconds"] for j in map(json.loads, out.strip().splitlines())}
        paths = [os.path.join(d, f"scene{b}.dat") for b in range(1, 7)]
        size = os.path.getsize(paths[0])
        offset = size - 2 * W * H  # pixel rows are at the end of a native file

        def load(p):
            return np.fromfile(p, dtype="<u2", offset=offset).reshape(H, W)

        a = load(paths[0])
        lo, hi = 1000.0, 30000.0
        lut = np.clip(np.floor((np.arange(65536) - lo) * (255.0 / (hi - lo)) + 0.5), 0, 255).astype(np.uint8)
        bands = [load(p) for p in paths]
        w = [0.1, 0.2, 0.3, -0.1, 0.25, 0.25]

        def weighted():
            acc = np.zeros((H, W))
            for wi, b in zip(w, bands):
                acc += wi * b
            return acc

        # The automatic stretches as NumPy would do them: a histogram by bincount, a map per
        # value, then a 65536-entry lookup table applied to every pixel.
        def stretch_lut(make_map):
            counts = np.bincount(a.ravel(), minlength=65536)
            return make_map(counts)[a]

        def auto_linear(counts):
            cum = np.cumsum(counts)
            total = cum[-1]
            lo = int(np.searchsorted(cum, max(1, int(total * 5 * 0.01))))
            hi = int(np.searchsorted(cum, int(total * 95 * 0.01)))
            v = np.arange(65536, dtype=np.float64)
            return np.clip(np.floor((v - lo) * (255.0 / max(hi - lo, 1)) + 0.5), 0, 255).astype(np.uint8)

        def equalize(counts):
            below = np.cumsum(counts) - counts
            return (below * 255 // max(int(below[-1]), 1)).astype(np.uint8)

        def gaussian(counts):
            from math import erf, sqrt
            cum = np.cumsum(counts)
            z = np.linspace(-3, 3, 255)
            bounds = np.ceil(np.array([0.5 * (1 + erf(x / sqrt(2))) for x in z]) * cum[-1])
            level = np.searchsorted(bounds, cum, side="left")
            return (level * 255 // max(int(level.max()), 1)).astype(np.uint8)

        numpy = {
            "ApplyStretch auto-linear": best_of(7, lambda: stretch_lut(auto_linear)),
            "ApplyStretch equalize": best_of(7, lambda: stretch_lut(equalize)),
            "ApplyStretch gaussian": best_of(7, lambda: stretch_lut(gaussian)),
            "native read": best_of(5, lambda: load(paths[0])),
            "BuildDisplay": best_of(7, lambda: lut[a]),
            "Statistics": best_of(7, lambda: (a.min(), a.max(), a.sum(dtype=np.float64))),
            "Combine 6 bands": best_of(3, weighted),
        }
    print(f"{'measurement':<28}{'Tarnu s':>10}{'NumPy s':>10}{'Tarnu/NumPy':>13}")
    for name, t in ours.items():
        n = numpy.get(name)
        if n is None:
            print(f"{name:<28}{t:>10.4f}{'-':>10}{'-':>13}")
        else:
            print(f"{name:<28}{t:>10.4f}{n:>10.4f}{t / n:>13.2f}")
    print(f"native read / plain read(): {ours['native read'] / ours['plain read()']:.2f}")


if __name__ == "__main__":
    main()
