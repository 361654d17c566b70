#!/usr/bin/python3
"""scikit-learn on the scene of bench/classify_bench.cpp: KMeans with 16 clusters and 16
iterations on float32, and QuadraticDiscriminantAnalysis / LinearDiscriminantAnalysis predict
for 8 classes trained on the same areas. Prints one JSON object per measurement (best of
several runs). Run with Debian's python3 (python3-sklearn)."""
import json
import time

import numpy as np
from sklearn.cluster import KMeans
from sklearn.discriminant_analysis import LinearDiscriminantAnalysis, QuadraticDiscriminantAnalysis

W = H = 2000
BANDS, CLASSES = 6, 8


def best_of(runs, fn):
    best = 1e30
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


rng = np.random.default_rng(1)
stripe = (np.arange(W) * CLASSES // W)[None, :]
bands = [np.clip(np.round(1000 + stripe * 300.0 * (b % 3 + 1) + rng.normal(0, 200, (H, W))), 0, 65535)
         .astype(np.uint16) for b in range(BANDS)]
X = np.stack([b.ravel() for b in bands], axis=1).astype(np.float32)

print(json.dumps({"name": "sklearn_kmeans_16x16", "seconds": round(best_of(
    2, lambda: KMeans(n_clusters=16, max_iter=16, n_init=1, tol=0, init="random", random_state=0).fit(X)), 4)}))

train_x, train_y = [], []
for c in range(CLASSES):
    x0 = c * W // CLASSES + 20
    area = np.stack([b[100:200, x0:x0 + 100].ravel() for b in bands], axis=1).astype(np.float64)
    train_x.append(area)
    train_y.append(np.full(len(area), c))
train_x, train_y = np.concatenate(train_x), np.concatenate(train_y)
Xd = X.astype(np.float64)
for name, model in (("sklearn_qda_predict_8", QuadraticDiscriminantAnalysis()),
                    ("sklearn_lda_predict_8", LinearDiscriminantAnalysis())):
    model.fit(train_x, train_y)
    print(json.dumps({"name": name, "seconds": round(best_of(3, lambda: model.predict(Xd)), 4)}))
