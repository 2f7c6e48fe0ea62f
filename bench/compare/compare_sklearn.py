#!/usr/bin/python3
"""Zarn's toolkit against scikit-learn on the same data with the same parameters.

For NB, KNN, RNF, SVM, KMEANS and MLP with the catalogue's default parameters, on Two
Gaussian, Toroidal and Yin-Yang as the Demo menu makes them: training plus prediction of the
window's 10,000-point grid, median of REPEATS runs each. Prints both times, their ratio
(Zarn / scikit-learn) and training errors, and the geometric mean of the ratios, and the
machine's load average before and after (other work on the machine slows both sides, the
side with threads more).

    bench/compare/compare_sklearn.py [BUILD_DIR] [REPEATS]

Needs Debian's python3-sklearn and, so that numpy runs on OpenBLAS as users' installations
do, libopenblas0-pthread (apt-get install python3-sklearn libopenblas0-pthread).
"""
import itertools
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
from sklearn.cluster import KMeans
from sklearn.exceptions import ConvergenceWarning
from sklearn.ensemble import RandomForestClassifier
from sklearn.naive_bayes import GaussianNB
from sklearn.neighbors import KNeighborsClassifier
from sklearn.neural_network import MLPClassifier
from sklearn.svm import SVC

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETS = ["two_gaussian", "toroidal", "yin_yang"]
KEYS = ["NB", "KNN", "RNF", "SVM", "KMEANS", "MLP"]


def estimator(key, classes):
    """The estimator with the values of Zarn's catalogue (config/zarn_alg_params.txt)."""
    if key == "NB":  # prior = ml: every class alike
        return GaussianNB(priors=[1.0 / classes] * classes)
    if key == "KNN":
        return KNeighborsClassifier(n_neighbors=5)
    if key == "RNF":
        return RandomForestClassifier(n_estimators=100, max_depth=10, criterion="gini",
                                      random_state=27)
    if key == "SVM":
        return SVC(C=1.0, gamma=1.0, kernel="rbf", probability=True, random_state=27)
    if key == "KMEANS":
        return KMeans(n_clusters=classes, random_state=27, n_init=10, max_iter=300)
    return MLPClassifier(hidden_layer_sizes=(100,), activation="relu", solver="adam",
                         batch_size="auto", learning_rate="constant", learning_rate_init=0.01,
                         shuffle=True, random_state=27, momentum=0.9, early_stopping=False,
                         validation_fraction=0.1, max_iter=200)


def error(key, truth, hyp, classes):
    if key != "KMEANS":
        return 100.0 * np.mean(truth != hyp)
    # Clusters are numbered in the estimator's own order: the best naming counts.
    return min(100.0 * np.mean(truth != np.array(perm)[hyp])
               for perm in itertools.permutations(range(classes)))


def sklearn_times(folder, repeats):
    # Both sides stop the perceptron after max_iter epochs; that is no news here.
    warnings.filterwarnings("ignore", category=ConvergenceWarning)
    grid = np.loadtxt(os.path.join(folder, "grid.csv"), delimiter=",")[:, :2]
    out = {}
    for s in SETS:
        data = np.loadtxt(os.path.join(folder, s + ".csv"), delimiter=",")
        x, y = data[:, :2], data[:, 2].astype(int)
        classes = len(np.unique(y))
        for key in KEYS:
            times = []
            for r in range(repeats):
                est = estimator(key, classes)
                start = time.perf_counter()
                est.fit(x, y) if key != "KMEANS" else est.fit(x)
                est.predict(grid)
                times.append(1000.0 * (time.perf_counter() - start))
                if r == 0:
                    fitted = est.predict(x)
            out[(s, key)] = (statistics.median(times), error(key, y, fitted, classes))
    return out


def load():
    return " ".join(f"{v:.2f}" for v in os.getloadavg())


def main():
    print(f"load average before: {load()}")
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    program = os.path.join(build, "bench", "zarn_compare")
    catalogue = os.path.join(ROOT, "config", "zarn_alg_params.txt")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([program, "write", folder], check=True)
        lines = subprocess.run([program, "run", folder, catalogue, str(repeats)], check=True,
                               capture_output=True, text=True).stdout.split("\n")
        zarn = {}
        for line in filter(None, lines):
            s, key, ms, err = line.split()
            zarn[(s, key)] = (float(ms), float(err))
        sk = sklearn_times(folder, repeats)

    print(f"{'data set':14} {'algorithm':9} {'Zarn ms':>9} {'sklearn ms':>10} {'ratio':>6}"
          f" {'Zarn err%':>9} {'sklearn err%':>12}")
    ratios = []
    for s in SETS:
        for key in KEYS:
            (zt, ze), (st, se) = zarn[(s, key)], sk[(s, key)]
            ratios.append(zt / st)
            flag = "" if abs(ze - se) <= 1.0 else "  (errors differ by more than a point)"
            print(f"{s:14} {key:9} {zt:9.1f} {st:10.1f} {zt / st:6.2f} {ze:9.2f} {se:12.2f}{flag}")
    geo = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    print(f"geometric mean of the ratios: {geo:.2f} (goal: 0.50 or less)")
    print(f"load average after: {load()}")


if __name__ == "__main__":
    main()
