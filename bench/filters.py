#!/usr/bin/python3
"""Spatial filters beside OpenCV and SciPy on the same generated 4000 x 4000 16-bit scene, in
one run, and tarnu-cli filter end to end beside command-line peers (gdal_translate with a VRT
kernel filter; GRASS r.neighbors and OTB otbcli_Smoothing when installed, see
scripts/install-bench.sh).

    /usr/bin/python3 bench/filters.py build/filter_bench build/tarnu-cli

Tarnu's in-process times are the ones build/filter_bench prints (best of several runs of the
filter with its output image, statistics and display); the display part, which every run ends
with and the libraries do not do, is shown beside them. Library times are best of the same
number of runs. Use Debian's /usr/bin/python3: its NumPy, SciPy, OpenCV and GDAL belong to it.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

RUNS = 5
SIZE = 4000


def best_of(fn, runs=RUNS):
    best = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def scene(size):
    """The scene filter_bench generates: a ramp with hashed noise, and its feature image."""
    y, x = np.mgrid[0:size, 0:size].astype(np.uint32)
    h = (x * np.uint32(73856093)) ^ (y * np.uint32(19349663))
    v = (10000 + (x * 7 + y * 13) % 20000 + h % 2001).astype(np.uint16)
    features = (h % 1000 == 0).astype(np.uint8)
    return v, features


def row(name, tarnu, peers, display=None):
    cells = [f"{name:<14} tarnu {tarnu:8.4f} s"]
    if display is not None:
        cells.append(f"(display {display:6.4f} s)")
    for peer, t in peers:
        if t is None:
            cells.append(f"{peer} {'-':>8}")
        else:
            cells.append(f"{peer} {t:8.4f} s ({tarnu / t:5.2f}x)")
    print("  ".join(cells), flush=True)


def run_timed(cmd, runs=3, env=None):
    best = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else "build/filter_bench"
    cli = sys.argv[2] if len(sys.argv) > 2 else "build/tarnu-cli"
    work = tempfile.mkdtemp(prefix="tarnu-filter-bench-")
    try:
        out = subprocess.run([bench, "--size", str(SIZE), "--runs", str(RUNS), "--write", work],
                             check=True, capture_output=True, text=True).stdout
        results = [json.loads(line) for line in out.splitlines()]
        tarnu = {j["name"]: j["seconds"] for j in results}
        display = {j["name"]: j["display_seconds"] for j in results}
        img, features = scene(SIZE)
        # The bench wrote the same pixels: a check that both sides filter one scene.
        raw = np.fromfile(os.path.join(work, "scene.raw"), dtype="<u2").reshape(SIZE, SIZE)
        assert np.array_equal(raw, img), "the scene differs from filter_bench's"

        import cv2
        import scipy.ndimage as ndi
        print(f"OpenCV {cv2.__version__} ({cv2.getNumThreads()} threads), SciPy, {SIZE} x {SIZE} uint16, "
              f"best of {RUNS}", flush=True)
        f32 = img.astype(np.float32)
        inv_features = (1 - features).astype(np.uint8)  # both libraries measure to the zero pixels
        peers = {
            "mean3x3": [("cv2.blur", best_of(lambda: cv2.blur(img, (3, 3)))),
                        ("scipy.uniform_filter", best_of(lambda: ndi.uniform_filter(img, 3)))],
            "mean5x5": [("cv2.blur", best_of(lambda: cv2.blur(img, (5, 5)))),
                        ("scipy.uniform_filter", best_of(lambda: ndi.uniform_filter(img, 5)))],
            "sobel": [("cv2.Sobel x+y", best_of(lambda: cv2.add(cv2.absdiff(cv2.Sobel(img, cv2.CV_32F, 1, 0), 0),
                                                                  cv2.absdiff(cv2.Sobel(img, cv2.CV_32F, 0, 1), 0)))),
                      ("scipy.sobel x+y", best_of(lambda: np.abs(ndi.sobel(f32, 0)) + np.abs(ndi.sobel(f32, 1)), 2))],
            "laplace": [("cv2.Laplacian", best_of(lambda: cv2.Laplacian(img, cv2.CV_32F))),
                        ("scipy.laplace", best_of(lambda: ndi.laplace(f32), 2))],
            "median3x3": [("cv2.medianBlur", best_of(lambda: cv2.medianBlur(img, 3))),
                          ("scipy.median_filter", best_of(lambda: ndi.median_filter(img, 3), 1))],
            "median5x5": [("cv2.medianBlur", best_of(lambda: cv2.medianBlur(img, 5))),
                          ("scipy.median_filter", best_of(lambda: ndi.median_filter(img, 5), 1))],
            "variance3x3": [("scipy.generic (uniform)", best_of(
                lambda: ndi.uniform_filter(f32 * f32, 3) - ndi.uniform_filter(f32, 3) ** 2, 2))],
            "distance": [("cv2.distanceTransform", best_of(
                lambda: cv2.distanceTransform(inv_features, cv2.DIST_L2, cv2.DIST_MASK_PRECISE))),
                         ("scipy.distance_transform_edt", best_of(lambda: ndi.distance_transform_edt(inv_features), 1))],
        }
        for name in ["mean3x3", "mean5x5", "sobel", "laplace", "median3x3", "median5x5", "variance3x3", "distance"]:
            row(name, tarnu[name], peers[name], display[name])
        for name in ["roberts", "custom3x3", "majority3x3", "lee3x3", "frost3x3"]:
            row(name, tarnu[name], [], display[name])

        # End to end: read a file, filter, write a file.
        print("\nEnd to end (read, 3x3 mean, write), best of 3:", flush=True)
        from osgeo import gdal
        tif = os.path.join(work, "scene.tif")
        ds = gdal.GetDriverByName("GTiff").Create(tif, SIZE, SIZE, 1, gdal.GDT_UInt16)
        ds.GetRasterBand(1).WriteArray(img)
        ds = None  # closes and flushes the file
        t_cli = run_timed([cli, "filter", "mean", tif, os.path.join(work, "cli_mean.dat")])
        t_cli_dat = run_timed([cli, "filter", "mean", os.path.join(work, "scene.dat"), os.path.join(work, "cli_mean2.dat")])
        vrt = os.path.join(work, "mean.vrt")
        with open(vrt, "w") as f:
            f.write(f"""<VRTDataset rasterXSize="{SIZE}" rasterYSize="{SIZE}">
  <VRTRasterBand dataType="UInt16" band="1">
    <KernelFilteredSource>
      <SourceFilename relativeToVRT="1">scene.tif</SourceFilename><SourceBand>1</SourceBand>
      <Kernel normalized="1"><Size>3</Size><Coefs>1 1 1 1 1 1 1 1 1</Coefs></Kernel>
    </KernelFilteredSource>
  </VRTRasterBand>
</VRTDataset>
""")
        peers = [("gdal_translate VRT", run_timed(["gdal_translate", "-q", vrt, os.path.join(work, "gdal_mean.tif")]))]
        otb = (["otbcli_Smoothing"] if shutil.which("otbcli_Smoothing")
               else ["otbcli", "Smoothing"] if shutil.which("otbcli") else None)
        if otb:
            peers.append(("OTB Smoothing mean", run_timed(
                otb + ["-in", tif, "-out", os.path.join(work, "otb_mean.tif"), "uint16",
                       "-type", "mean", "-type.mean.radius", "1"])))
        else:
            print("  OTB otbcli_Smoothing: not installed (scripts/install-bench.sh), skipped")
        if shutil.which("grass"):
            grass_db = os.path.join(work, "grassdb")
            subprocess.run(["grass", "-c", "EPSG:3857", "-e", os.path.join(grass_db, "loc")], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            mapset = os.path.join(grass_db, "loc", "PERMANENT")
            subprocess.run(["grass", mapset, "--exec", "r.in.gdal", "-o", f"input={tif}", "output=scene"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["grass", mapset, "--exec", "g.region", "raster=scene"], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            peers.append(("GRASS r.neighbors (in GRASS db)", run_timed(
                ["grass", mapset, "--exec", "r.neighbors", "--o", "input=scene", "output=mean3", "size=3",
                 "method=average"])))
        else:
            print("  GRASS r.neighbors: not installed (scripts/install-bench.sh), skipped")
        row("cli mean tif", t_cli, peers)
        row("cli mean dat", t_cli_dat, [])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
