"""Keplo against its peers, in one run, as ratios (make bench; not part of the tests):

  1. keplo trace against scipy.optimize.least_squares fitting the same model (bench/scipy_fit.py)
     on notch, transmission and reflection sweeps of 1,001, 100,001 and 1,000,001 points from
     make_trace: the whole process and the fit alone, each the median of its runs
  2. Keplo's RMSE of f_L, Q_L and Q0 over the Cramer-Rao bound (keplo_resonance_bench bound)
  3. WebAssembly (the workbench's module under node, its answer with the text alone, once V8 has
     optimised its code; the first answer and the page's every-format answer beside it) against
     native (the whole process, text): keplo trace at the sizes above and keplo fit
  4. keplo fit on a table of 1,000,000 lines against scipy.odr, both whole processes, their runs
     alternated, keplo's report to a file

  versus_scipy.py BUILD_BENCH WEB_BUILD [--quick]
Targets: every ratio against scipy below 1; RMSE / bound at most 1.05; WebAssembly at most 2x
native for traces and 3x for keplo fit.
"""

import math
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"


def timed(argv, runs):
    seconds = []
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds), done.stdout.decode()


# Two whole processes a run each, one after the other, so that a load on a shared machine falls
# on both alike; the medians. The first's output goes to a file, as `keplo fit t.csv > report.txt`
# would have it: 140 MB from a million points, which a pipe into this script would also time
# this script's reading of.
def alternated(first, second, runs, output):
    times = ([], [])
    for _ in range(runs):
        for argv, seconds, out in ((first, times[0], output), (second, times[1], None)):
            with open(out or os.devnull, "wb") as sink:
                start = time.perf_counter()
                subprocess.run(argv, stdout=sink, stderr=subprocess.PIPE, check=True)
                seconds.append(time.perf_counter() - start)
    return statistics.median(times[0]), statistics.median(times[1])


def median_of(argv, runs):
    return statistics.median(float(subprocess.check_output(argv).split()[0]) for _ in range(runs))


def coil_table(path, lines):
    rnd = random.Random(20261222)
    with open(path, "w") as out:
        out.write("C [pF], f [kHz], A [dB]\n")
        for _ in range(lines):
            c = math.exp(rnd.uniform(math.log(10), math.log(10000)))
            f = 1e6 / (2 * math.pi * math.sqrt(100 * (c + 10))) * (1 + rnd.gauss(0, 50e-6))
            out.write(f"{c:.2f}, {f:.3f}, {20 + 5 * math.log10(c / 100):.1f}\n")


def main():
    bench, web = sys.argv[1], sys.argv[2]
    quick = "--quick" in sys.argv
    build = os.path.dirname(os.path.abspath(bench.rstrip("/")))
    keplo = os.path.join(bench, "keplo")
    make_trace = os.path.join(bench, "make_trace")
    resonance = os.path.join(bench, "bench", "keplo_resonance_bench")
    workbench = os.path.abspath(os.path.join(web, "web", "workbench_node.js"))
    sizes = [1001, 100001] if quick else [1001, 100001, 1000001]
    work = tempfile.mkdtemp(prefix="keplo-versus-")
    files = {}
    print("keplo trace against scipy.optimize.least_squares (the same model, Levenberg-Marquardt)")
    print(f"{'type':<13} {'points':>9} {'keplo s':>9} {'scipy s':>9} {'ratio':>6}"
          f" {'keplo fit':>10} {'scipy fit':>10} {'ratio':>6}")
    for kind in ["notch", "transmission", "reflection"]:
        for points in sizes:
            name = os.path.join(work, f"{kind}{points}.s{'1' if kind == 'reflection' else '2'}p")
            with open(name, "wb") as out:
                subprocess.run([make_trace, kind, "--points", str(points), "--noise", "-60",
                                "--seed", "7"], stdout=out, check=True)
            files[(kind, points)] = name
            runs = 3 if points > 200000 else 7
            k_whole, _ = timed([keplo, "trace", name, "--type", kind], runs)
            s_whole, _ = timed([PYTHON, os.path.join(HERE, "scipy_fit.py"), "trace", name, kind],
                               runs)
            k_fit = median_of([resonance, "fit", name, kind, str(runs)], 1)
            s_fit = median_of([PYTHON, os.path.join(HERE, "scipy_fit.py"), "trace", name, kind],
                              runs)
            print(f"{kind:<13} {points:>9} {k_whole:>9.4f} {s_whole:>9.4f} {k_whole / s_whole:>6.2f}"
                  f" {k_fit:>10.4f} {s_fit:>10.4f} {k_fit / s_fit:>6.2f}")
    print()
    traces = 400 if quick else 2000
    print(f"RMSE over the Cramer-Rao bound, {traces} traces of 1,001 points at -60 dB")
    print(f"{'type':<13} {'f_L':>7} {'Q_L':>7} {'Q0':>7}")
    for line in subprocess.check_output([resonance, "bound", str(traces)]).decode().splitlines():
        kind, *ratios = line.split()
        print(f"{kind:<13} " + " ".join(f"{float(r):>7.3f}" for r in ratios))
    print()
    table = os.path.join(work, "coil.csv")
    coil_table(table, 100000 if quick else 1000000)
    if os.path.exists(workbench):
        print("WebAssembly (node, in-process) against native (whole process), both writing the text")
        print(f"{'command':<38} {'native s':>9} {'wasm s':>9} {'ratio':>6} {'1st wasm s':>10} "
              f"{'all formats s':>13}")
        runs = [(f"trace {kind} {points}", [files[(kind, points)]],
                 ["trace", os.path.basename(files[(kind, points)]), "--type", kind])
                for kind in ["notch", "transmission", "reflection"] for points in sizes]
        small = os.path.join(work, "coil100k.csv")
        coil_table(small, 100000)
        runs.append(("fit 100,000 lines", [small], ["fit", "coil100k.csv"]))
        for what, inputs, argv in runs:
            count = 3 if what.endswith("1000001") else 5
            native, _ = timed([keplo] + [a if a not in map(os.path.basename, inputs) else
                                         os.path.join(work, a) for a in argv], count)
            # The median answer once V8 has optimised the module's code, and the first answer.
            wasm, _, first = subprocess.check_output(
                ["node", os.path.join(HERE, "wasm_run.mjs"), workbench, str(count), *inputs, "--",
                 *argv]).split()
            wasm, first = float(wasm) / 1000, float(first) / 1000
            # The page's own answer, every output made, beside it (not in the ratio).
            every = float(subprocess.check_output(
                ["node", os.path.join(HERE, "wasm_run.mjs"), "--every-format", workbench,
                 str(count), *inputs, "--", *argv]).split()[0]) / 1000
            print(f"{what:<38} {native:>9.4f} {wasm:>9.4f} {wasm / native:>6.2f} {first:>10.4f} "
                  f"{every:>13.4f}")
        print()
    else:
        print(f"WebAssembly against native: {workbench} is not built (make web)\n")
    lines = 100000 if quick else 1000000
    k_fit, odr = alternated([keplo, "fit", table],
                            [PYTHON, os.path.join(HERE, "scipy_fit.py"), "coil", table], 5,
                            os.path.join(work, "report.txt"))
    print(f"keplo fit against scipy.odr, {lines} lines, whole processes")
    print(f"keplo {k_fit:.3f} s, scipy.odr {odr:.3f} s, ratio {k_fit / odr:.2f}")
    subprocess.run(["rm", "-rf", work], check=False)
    del build


if __name__ == "__main__":
    main()
