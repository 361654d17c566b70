#!/usr/bin/python3
"""Principal components and scattergrams: Tarnu beside NumPy in one run.

    /usr/bin/python3 bench/pca.py build

runs BUILD/pca_bench (six generated 2000 x 2000 16-bit bands and two 4000 x 4000 ones), then
times NumPy on the same pixels in memory: the PCA as np.cov of the bands as float32,
np.linalg.eigh and the projection of every pixel onto all six components; the scattergram as
numpy.histogram2d with Tarnu's class edges and as a bincount of the class indices. It checks
that the eigenvalues agree and that the counts are the same, prints both times and their
ratio, then times end to end, as from the shell, `tarnu-cli pca` on the six native bands (all
six components as 32-bit floats) beside OTB `otbcli_DimensionalityReduction -method pca` on
the same bands as one six-band TIFF when OTB is installed (scripts/install-bench.sh).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np


def best_of(runs, fn):
    best = float("inf")
    result = None
    for _ in range(runs):
        t0 = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t0)
    return best, result


def end_to_end(runs, cmd, **kw):
    best = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    bench = os.path.join(build, "pca_bench")
    cli = os.path.join(build, "tarnu-cli")
    otb = shutil.which("otbcli_DimensionalityReduction")
    with tempfile.TemporaryDirectory() as d:
        args = [bench, d] + (["--tiff"] if otb else [])
        out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
        tarnu = {j["name"]: j for j in map(json.loads, out.splitlines())}

        x16 = np.fromfile(os.path.join(d, "pca_bands.raw"), dtype=np.uint16).reshape(6, -1)
        x = x16.astype(np.float32)

        def numpy_pca():
            c = np.cov(x)
            vals, vecs = np.linalg.eigh(c)
            order = np.argsort(vals)[::-1]
            vals, vecs = vals[order], vecs[:, order]
            return vals, vecs.T.astype(np.float32) @ x

        t_np, (vals, _) = best_of(5, numpy_pca)
        ours = np.array(tarnu["pca_all_components"]["eigenvalues"])
        exact = np.linalg.eigvalsh(np.cov(x16.astype(np.float64)))[::-1]
        assert np.allclose(ours, exact, rtol=1e-9), (ours, exact)
        float32_error = np.max(np.abs(vals - exact) / exact)

        sx = np.fromfile(os.path.join(d, "scatter_x.raw"), dtype=np.uint16).astype(np.float64)
        sy = np.fromfile(os.path.join(d, "scatter_y.raw"), dtype=np.uint16).astype(np.float64)
        s = tarnu["scattergram"]
        ex = s["x_start"] + s["x_width"] * np.arange(s["columns"] + 1)
        ey = s["y_start"] + s["y_width"] * np.arange(s["rows"] + 1)
        t_h2d, hist = best_of(1, lambda: np.histogram2d(sx, sy, bins=[ex, ey])[0])
        sx16 = sx.astype(np.uint16)
        sy16 = sy.astype(np.uint16)

        def bincount():
            ix = ((sx16 - s["x_start"]) // s["x_width"]).astype(np.int64)
            iy = ((sy16 - s["y_start"]) // s["y_width"]).astype(np.int64)
            return np.bincount(iy * s["columns"] + ix, minlength=s["columns"] * s["rows"])

        t_bc, counts = best_of(3, bincount)
        assert hist.sum() == s["total"] == counts.sum()
        assert np.array_equal(hist.T.reshape(-1), counts)

        rows = [
            ("PCA, analysis only (two passes, Jacobi)", tarnu["pca_analysis"]["seconds"], None, None),
            ("PCA, analysis + 6 float components", tarnu["pca_all_components"]["seconds"], "NumPy float32 cov+eigh+projection", t_np),
            ("scattergram 4000 x 4000", s["seconds"], "numpy.histogram2d", t_h2d),
            ("", None, "NumPy bincount of class indices", t_bc),
        ]
        print("%-42s %9s   %-36s %9s %7s" % ("Tarnu in-process", "s", "NumPy", "s", "ratio"))
        for name, t, peer, tp in rows:
            left = "%-42s %9.4f" % (name, t) if t is not None else "%-42s %9s" % (name, "")
            ours_t = t if t is not None else s["seconds"]
            right = "   %-36s %9.4f %6.2fx" % (peer, tp, tp / ours_t) if peer else ""
            print(left + right)
        print("(NumPy's float32 eigenvalues differ from exact ones by up to %.2g relative; Tarnu's agree to 1e-9)"
              % float32_error)

        prefix = os.path.join(d, "out")
        t_cli = end_to_end(3, [cli, "pca", os.path.join(d, "pca.set"), "--out", prefix, "--type", "34"])
        print("%-42s %9.4f" % ("tarnu-cli pca (6 .dat in, 6 float .dat out)", t_cli))
        if otb:
            t_otb = end_to_end(3, [otb, "-in", os.path.join(d, "pca_bands.tif"), "-out",
                                   os.path.join(d, "otb.tif"), "float", "-method", "pca"])
            print("%-42s %9.4f %6.2fx" % ("OTB otbcli_DimensionalityReduction", t_otb, t_otb / t_cli))
        else:
            print("OTB otbcli_DimensionalityReduction: not installed (scripts/install-bench.sh)")


if __name__ == "__main__":
    main()
