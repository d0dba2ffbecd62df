#!/usr/bin/env python3
"""Keplo's Touchstone reader against an independent one, scikit-rf's (Debian's python3-scikit-rf,
0.15.4), value by value, on the files of the directories named and on files made here from a fixed
seed in every format, unit and layout that both readers take.

Usage: touchstone_peer_test.py TOUCHSTONE_DUMP DIR...
Exit status 0 when every value agrees, 1 when one does not or a DIR holds no Touchstone file (the
files belong to the repository: one missing is a fault, not a reason to pass over), 77 (skipped)
without scikit-rf.

Where the two may differ, and why (every other value must be the same number):
- frequencies in kHz, MHz or GHz: scikit-rf multiplies the number read in the file's unit by
  1e3, 1e6 or 1e9, which rounds a second time; Keplo reads the digits with the unit's exponent
  and rounds once. At most 1 ulp apart; on the files made here Keplo's are checked against the
  digits themselves (Python's decimal module), exactly.
- MA and DB values: Keplo turns magnitude and angle into real and imaginary parts with its own
  sine, cosine and power (numeric/exact_math.h, the same bits in the native and WebAssembly builds),
  each within about 1 ulp; numpy's are the C library's. A product of a magnitude and a cosine or
  sine is thus within MAX_MA_ULPS (MA) or MAX_DB_ULPS (DB, the power's error too) of scikit-rf's.
- zeros: scikit-rf's complex arithmetic turns -0 into +0, so zeros are compared as numbers.
scikit-rf 0.15.4 reads no [Two-Port Data Order] (it takes the line for numbers): it is given a
copy of such a file without that line, reads the pairs in version 1's order (which is 21_12), and
for 12_21 its S12 and S21 are Keplo's S21 and S12.
"""
import decimal
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

SKIPPED = 77
MAX_MA_ULPS = 2
MAX_DB_ULPS = 3
DEBIAN_PYTHON = "/usr/bin/python3"


def import_peer():
    """scikit-rf's reader, from this Python or else from Debian's, where the package puts it."""
    try:
        import numpy
        import skrf.io.touchstone
        return numpy, skrf.io.touchstone
    except ImportError:
        pass
    if os.path.exists(DEBIAN_PYTHON) and not os.environ.get("KEPLO_PEER_REEXEC"):
        os.environ["KEPLO_PEER_REEXEC"] = "1"
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)
    print("touchstone_peer: skipped: scikit-rf is not installed "
          "(Debian: apt-get install python3-scikit-rf, or tools/deps.sh test)")
    sys.exit(SKIPPED)


def ordered(x):
    """The double's bits as an integer that counts in ulps across zero."""
    (i,) = struct.unpack("<q", struct.pack("<d", x))
    return i if i >= 0 else -(i & 0x7FFFFFFFFFFFFFFF)


def ulps(a, b):
    if a == b:
        return 0  # +0 and -0 as well
    return abs(ordered(a) - ordered(b))


def keplo_read(dump, path):
    """What touchstone_dump prints: ports, reference, notes, and a row of floats per frequency."""
    run = subprocess.run([dump, path], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError("Keplo does not read %s: %s" % (path, run.stderr.strip()))
    result = {"notes": [], "rows": []}
    for line in run.stdout.splitlines():
        word, _, rest = line.partition(" ")
        if word == "ports":
            result["ports"] = int(rest)
        elif word == "reference":
            result["reference"] = float.fromhex(rest)
        elif word == "note":
            result["notes"].append(rest)
        elif word != "file":
            result["rows"].append([float.fromhex(v) for v in line.split()])
    return result


class Peer:
    """scikit-rf's reading of one file: frequencies, S as S11 S12 S21 S22, and the raw numbers."""

    def __init__(self, np, touchstone, path, workdir):
        with open(path, newline="") as f:
            lines = f.read().splitlines(keepends=True)
        order = [l for l in lines if l.strip().lower().startswith("[two-port data order]")]
        self.swapped = bool(order) and "12_21" in order[0]
        if order:
            path = os.path.join(workdir, os.path.basename(path))
            with open(path, "w", newline="") as f:
                f.write("".join(l for l in lines if l not in order))
        t = touchstone.Touchstone(path)
        self.hz, s = t.get_sparameter_arrays()
        self.rank = t.rank
        self.format = t.format
        self.mult = t.frequency_mult
        self.reference = float(t.reference[0])
        self.noise = 0 if t.noise is None else len(t.noise)
        self.s = self.flat(np, s)

    def flat(self, np, s):
        rows = []
        for m in s:
            if self.rank == 1:
                values = [m[0, 0]]
            elif self.swapped:
                values = [m[0, 0], m[1, 0], m[0, 1], m[1, 1]]
            else:
                values = [m[0, 0], m[0, 1], m[1, 0], m[1, 1]]
            rows.append([x for c in values for x in (float(c.real), float(c.imag))])
        return rows


class Tally:
    def __init__(self):
        self.files = 0
        self.counts = {}
        self.failures = []

    def count(self, what):
        self.counts[what] = self.counts.get(what, 0) + 1

    def fail(self, message):
        self.failures.append(message)


def compare(np, touchstone, dump, path, workdir, tally, exact_hz=None):
    k = keplo_read(dump, path)
    p = Peer(np, touchstone, path, workdir)
    tally.files += 1
    name = os.path.basename(path)
    if k["ports"] != p.rank:
        return tally.fail("%s: ports %d, scikit-rf %d" % (name, k["ports"], p.rank))
    if len(k["rows"]) != len(p.hz):
        return tally.fail("%s: %d frequencies, scikit-rf %d" % (name, len(k["rows"]), len(p.hz)))
    if k["reference"] != p.reference:
        tally.fail("%s: reference %r, scikit-rf %r" % (name, k["reference"], p.reference))
    noise = sum(1 for n in k["notes"] if n.startswith("noise data"))
    if (noise > 0) != (p.noise > 0) or (p.noise and "(%d freq" % p.noise not in k["notes"][0]):
        tally.fail("%s: notes %r, scikit-rf %d noise frequencies" % (name, k["notes"], p.noise))
    for i, row in enumerate(k["rows"]):
        where = "%s: frequency %d" % (name, i + 1)
        hz, peer_hz = row[0], float(p.hz[i])
        d = ulps(hz, peer_hz)
        if d > (0 if p.mult == 1.0 else 1):
            tally.fail("%s: %r Hz, scikit-rf %r" % (where, hz, peer_hz))
        tally.count("frequencies, same" if d == 0 else "frequencies, 1 ulp apart (unit scaled)")
        if exact_hz is not None and hz != exact_hz[i]:
            tally.fail("%s: %r Hz, its digits say %r" % (where, hz, exact_hz[i]))
        for j, (a, b) in enumerate(zip(row[1:], p.s[i])):
            compare_value(p, i, j, a, b, "%s value %d" % (where, j + 1), tally)


def compare_value(p, i, j, a, b, where, tally):
    kind = p.format.upper()
    d = ulps(a, b)
    if d == 0:
        return tally.count("%s values, same" % kind)
    if (kind == "MA" and d <= MAX_MA_ULPS) or (kind == "DB" and d <= MAX_DB_ULPS):
        return tally.count("%s values, %d ulp apart (sine, cosine and power)" % (kind, d))
    tally.fail("%s (%s): %r, scikit-rf %r (%d ulp)" % (where, kind, a, b, d))


# ---- files made here from a fixed seed

UNITS = {"Hz": 0, "kHz": 3, "MHz": 6, "GHz": 9}


def made_files(workdir, rng):
    """A file per ports, unit and format, each with its own line ends, comments and records split
    over lines; yields the path and the frequencies its digits say, correctly rounded."""
    decimal.getcontext().prec = 80
    for ports in (1, 2):
        for unit, exponent in UNITS.items():
            for form in ("RI", "MA", "DB"):
                end = rng.choice(["\n", "\r\n", "\r"])
                name = "made_%s_%s_%dport.s%dp" % (form.lower(), unit.lower(), ports, ports)
                lines = ["! made by touchstone_peer_test.py", "# %s S %s R 50" % (unit, form)]
                exact = []
                hz = rng.uniform(1e5, 4e9)
                for _ in range(150):
                    hz += rng.uniform(2, 1e6)  # apart after rounding to 1 Hz
                    text = frequency_text(hz, exponent, rng)
                    exact.append(float(decimal.Decimal(text).scaleb(exponent)))
                    values = [text] + [v for _ in range(ports * ports) for v in pair(form, rng)]
                    lines.extend(layout(values, rng))
                path = os.path.join(workdir, name)
                with open(path, "w", newline="") as f:
                    f.write(end.join(lines) + end)
                yield path, exact


def rounded_files(workdir, rng):
    """An analyser that prints 7 significant digits of MHz: a 4.7 Hz step at 11 MHz writes many
    frequencies twice, which both readers take as two points at one frequency."""
    for ports in (1, 2):
        name = "made_repeats_%dport.s%dp" % (ports, ports)
        lines = ["! 7 significant digits", "# MHz S RI R 50"]
        exact = []
        for i in range(200):
            text = "%.7g" % ((11e6 + 4.7 * i) / 1e6)
            exact.append(float(decimal.Decimal(text).scaleb(6)))
            lines.append(" ".join([text] + [v for _ in range(ports * ports) for v in pair("RI", rng)]))
        path = os.path.join(workdir, name)
        with open(path, "w", newline="") as f:
            f.write("\n".join(lines) + "\n")
        yield path, exact


def frequency_text(hz, exponent, rng):
    value = hz / 10 ** exponent
    return rng.choice(["%.*f" % (exponent, value), "%.17g" % value, "%.9e" % value])


def pair(form, rng):
    if form == "RI":
        return [number(rng.uniform(-1, 1), rng), number(rng.uniform(-1, 1), rng)]
    angle = number(rng.uniform(-180, 180), rng)
    if form == "MA":
        return [number(rng.uniform(0, 1.2), rng), angle]
    return [number(rng.uniform(-90, 6), rng), angle]


def number(x, rng):
    return rng.choice(["%.17g", "%.6f", "%.4e", "%.9f", "%g"]) % x


def layout(values, rng):
    """One line, or (a third of the time) the values over two or three, with comments."""
    lines = []
    if rng.random() < 0.2:
        lines.append("! a comment between records")
    if rng.random() < 0.66 or len(values) < 4:
        return lines + [" ".join(values) + rng.choice(["", " ! after the values", "  \t"])]
    cut = sorted(rng.sample(range(1, len(values)), 2))
    for a, b in ((0, cut[0]), (cut[0], cut[1]), (cut[1], len(values))):
        lines.append(rng.choice(["", "  ", "\t"]) + " ".join(values[a:b]))
    return lines


def main():
    np, touchstone = import_peer()
    dump, dirs = sys.argv[1], sys.argv[2:]
    tally = Tally()
    with tempfile.TemporaryDirectory() as workdir:
        for d in dirs:
            names = sorted(os.listdir(d)) if os.path.isdir(d) else []
            names = [n for n in names if n.lower().endswith((".s1p", ".s2p"))]
            if not names:
                print("touchstone_peer: FAIL: %s holds no Touchstone file" % d)
                return 1
            for name in names:
                compare(np, touchstone, dump, os.path.join(d, name), workdir, tally)
        made = os.path.join(workdir, "made")
        os.mkdir(made)
        for path, exact in list(made_files(made, random.Random(19))) + list(
                rounded_files(made, random.Random(23))):
            compare(np, touchstone, dump, path, workdir, tally, exact)
    print("touchstone_peer: %d files read by Keplo and by scikit-rf" % tally.files)
    for what in sorted(tally.counts):
        print("  %7d %s" % (tally.counts[what], what))
    for message in tally.failures[:20]:
        print("DIFFERS: " + message)
    if tally.failures:
        print("touchstone_peer: %d values differ" % len(tally.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
