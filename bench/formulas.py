#!/usr/bin/python3
"""Formula evaluation against its peers, on the same two generated 4000 x 4000 16-bit bands.

In-process: Tarnu (bench/formula_bench), NumPy and numexpr. End to end, as a user runs them
from the shell (reading the bands, writing a float result): tarnu-cli formula, gdal_calc.py,
GRASS r.mapcalc (import, calculation, export) and OTB otbcli_BandMath. Peers that are not
installed are skipped with a message. Two formulas: a normalised difference and an if-chain
of three branches.

Usage: /usr/bin/python3 bench/formulas.py [BUILD_DIR]   (default: build)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

W = H = 4000
RUNS_IN_PROCESS = 5
RUNS_END_TO_END = 3

FORMULAS = {
    "ndvi": {
        "tarnu": "(@2 - @1) / (@2 + @1);",
        "numpy": lambda a, b: ((b - a) / (b + a)),
        "numexpr": "(b - a) / (b + a)",
        "gdal": "(B.astype(numpy.float64) - A) / (B.astype(numpy.float64) + A)",
        "grass": "r = float(b - a) / float(b + a)",
        "otb": "(im2b1 - im1b1) / (im2b1 + im1b1)",
    },
    "ifchain": {
        "tarnu": "if (@1 > @2) @1 - @2 elseif (@1 > 20000) @1 else @2 * 0.5;",
        "numpy": lambda a, b: np.where(a > b, a - b, np.where(a > 20000, a, b * 0.5)),
        "numexpr": "where(a > b, a - b, where(a > 20000, a, b * 0.5))",
        "gdal": "numpy.where(A > B, A.astype(numpy.float64) - B, numpy.where(A > 20000, A, B * 0.5))",
        "grass": "r = if(a > b, float(a - b), if(a > 20000, float(a), b * 0.5))",
        "otb": "im1b1 > im2b1 ? im1b1 - im2b1 : (im1b1 > 20000 ? im1b1 : im2b1 * 0.5)",
    },
}


def best_of(runs, fn):
    best = 1e30
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def run_quiet(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def load(path):
    offset = os.path.getsize(path) - 2 * W * H  # the pixel rows end a native file
    return np.fromfile(path, dtype="<u2", offset=offset).reshape(H, W)


def line(name, seconds, ref):
    if seconds is None:
        return
    ratio = seconds / ref if ref else float("nan")
    print(f"  {name:34s} {seconds:8.3f} s   {ratio:6.2f} x Tarnu")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
    bench = os.path.join(build, "formula_bench")
    cli = os.path.join(build, "tarnu-cli")
    with tempfile.TemporaryDirectory() as d:
        out = subprocess.run([bench, d, "--tiff"], check=True, capture_output=True, text=True).stdout
        ours = {j["name"]: j["seconds"] for j in map(json.loads, out.strip().splitlines())}
        a16, b16 = load(os.path.join(d, "band1.dat")), load(os.path.join(d, "band2.dat"))
        tif = [os.path.join(d, "band1.tif"), os.path.join(d, "band2.tif")]
        dat = [os.path.join(d, "band1.dat"), os.path.join(d, "band2.dat")]
        try:
            import numexpr as ne
        except ImportError:
            ne = None
            print("numexpr: not installed (python3-numexpr), skipped")
        have_gdal = shutil.which("gdal_calc.py") is not None
        have_grass = shutil.which("grass") is not None
        have_otb = shutil.which("otbcli_BandMath") is not None
        if not have_gdal:
            print("gdal_calc.py: not installed (gdal-bin, python3-gdal), skipped")
        if not have_grass:
            print("GRASS r.mapcalc: not installed (grass-core, scripts/install-bench.sh), skipped")
        if not have_otb:
            print("OTB otbcli_BandMath: not installed (otb-bin, scripts/install-bench.sh), skipped")

        for name, f in FORMULAS.items():
            print(f"\n{name}: {f['tarnu']}  (two 4000 x 4000 16-bit bands, float result)")
            print(" in-process")
            ref = ours[name]
            line("Tarnu (FormulaOperation)", ref, ref)

            def numpy_run():
                a, b = a16.astype(np.float64), b16.astype(np.float64)
                with np.errstate(all="ignore"):
                    return f["numpy"](a, b).astype(np.float32)

            line("NumPy (float64, then float32)", best_of(RUNS_IN_PROCESS, numpy_run), ref)
            if ne is not None:
                def numexpr_run():
                    a, b = a16.astype(np.float32), b16.astype(np.float32)
                    return ne.evaluate(f["numexpr"], local_dict={"a": a, "b": b})

                line(f"numexpr ({ne.detect_number_of_cores()} threads, float32)", best_of(RUNS_IN_PROCESS, numexpr_run), ref)

            print(" end to end (read the bands, write the result)")
            text = f["tarnu"]
            e2e = best_of(RUNS_END_TO_END, lambda: run_quiet(
                [cli, "formula", "-e", text, *dat, "--type", "34", "--out", os.path.join(d, "t")]))
            line("tarnu-cli formula (.dat in, .dat out)", e2e, e2e)
            # The same numbers as NumPy (where NumPy divides by 0 Tarnu gives 0).
            res = os.path.join(d, "t 1.dat")
            got = np.fromfile(res, dtype="<f4", offset=os.path.getsize(res) - 4 * W * H).reshape(H, W)
            want = np.nan_to_num(numpy_run(), nan=0.0, posinf=0.0, neginf=0.0)
            if not np.allclose(got, want, rtol=1e-6, atol=1e-6):
                print("  !! tarnu-cli's result differs from NumPy's")
            tiff_ok = subprocess.run([cli, "info", tif[0]], capture_output=True).returncode == 0
            if tiff_ok:
                line("tarnu-cli formula (.tif in)", best_of(RUNS_END_TO_END, lambda: run_quiet(
                    [cli, "formula", "-e", text, *tif, "--type", "34", "--out", os.path.join(d, "u")])), e2e)
            if have_gdal:
                out_tif = os.path.join(d, "gdal.tif")
                line("gdal_calc.py (.tif)", best_of(RUNS_END_TO_END, lambda: run_quiet(
                    ["gdal_calc.py", "-A", tif[0], "-B", tif[1], "--outfile", out_tif, "--calc", f["gdal"],
                     "--type", "Float32", "--overwrite", "--quiet"])), e2e)
            if have_grass:
                script = (f"r.in.gdal -o --quiet input={tif[0]} output=a && r.in.gdal -o --quiet input={tif[1]} output=b && "
                          f"g.region raster=a && r.mapcalc --quiet expression='{f['grass']}' && "
                          f"r.out.gdal -f --quiet --overwrite input=r output={os.path.join(d, 'grass.tif')} type=Float32")
                line("GRASS r.in.gdal + r.mapcalc + r.out.gdal", best_of(RUNS_END_TO_END, lambda: run_quiet(
                    ["grass", "--tmp-location", "XY", "--exec", "bash", "-c", script])), e2e)
            if have_otb:
                line("OTB otbcli_BandMath (.tif)", best_of(RUNS_END_TO_END, lambda: run_quiet(
                    ["otbcli_BandMath", "-il", *tif, "-out", os.path.join(d, "otb.tif"), "float", "-exp", f["otb"]])), e2e)


if __name__ == "__main__":
    main()
