"""The peers of bench/versus_scipy.py, each a whole process as a user would run it.

  scipy_fit.py trace FILE TYPE   the resonance circle of fit/resonance_fit.h fitted with
                                 scipy.optimize.least_squares (Levenberg-Marquardt, the analytic
                                 Jacobian) from the same kind of linear start; prints the fit's
                                 seconds (start and iterations, the reading left out), f_L, Q_L
  scipy_fit.py coil TABLE        keplo fit's coil, f = 1 / (2 pi sqrt(L (C + Co))), by
                                 scipy.odr on the table's C [pF] and f [kHz]; prints the seconds
                                 of the fit, L and Co
"""

import sys
import time

import numpy as np


def read_touchstone(path):
    data = np.loadtxt(path, comments=["!", "#"])
    hz = data[:, 0]
    if path.lower().endswith(".s1p"):
        s = data[:, 1] + 1j * data[:, 2]
    else:  # S21 of a version 1 file: after S11
        s = data[:, 3] + 1j * data[:, 4]
    return hz, s


def linear_start(hz, s):
    fc = hz[np.argmax(np.abs(s - s.mean()))]
    for _ in range(2):
        t = 2 * (hz - fc) / fc
        w = np.ones_like(t)
        for _ in range(3):
            a = np.stack([np.ones_like(t), t, -t * s], axis=1) * w[:, None]
            (b0, a0, c0), *_ = np.linalg.lstsq(a, s * w, rcond=None)
            w = 1 / np.abs(1 + c0 * t)
        pole = -1 / c0
        f_L = fc * (1 + pole.real / 2)
        Q = f_L / fc / pole.imag
        leakage = a0 / c0
        diameter = (b0 + a0 * 2 * (f_L - fc) / fc) / (1 + c0 * 2 * (f_L - fc) / fc) - leakage
        fc = f_L
    return fc, Q, leakage, diameter


def fit_trace(hz, s, kind):
    from scipy.optimize import least_squares

    fc, Q, leakage, diameter = linear_start(hz, s)
    turning = kind != "transmission"

    def split(p):
        f_L = fc * (1 + p[0])
        tau = p[6] if turning else 0.0
        return f_L, p[1], p[2] + 1j * p[3], p[4] + 1j * p[5], tau

    def residuals(p):
        f_L, Q_L, sd, d, tau = split(p)
        t = 2 * (hz / f_L - 1)
        m = np.exp(1j * tau * t) * (sd + d / (1 + 1j * Q_L * t))
        r = s - m
        return np.concatenate([r.real, r.imag])

    def jacobian(p):
        f_L, Q_L, sd, d, tau = split(p)
        t = 2 * (hz / f_L - 1)
        inv = 1 / (1 + 1j * Q_L * t)
        rot = np.exp(1j * tau * t)
        circle = sd + d * inv
        slope = rot * (1j * tau * circle - d * inv * inv * 1j * Q_L)
        cols = [slope * (-2 * hz / f_L**2) * fc, -rot * d * inv * inv * 1j * t, rot, 1j * rot,
                rot * inv, 1j * rot * inv]
        if turning:
            cols.append(1j * t * rot * circle)
        j = -np.stack(cols, axis=1)
        return np.concatenate([j.real, j.imag])

    p0 = [0, Q, leakage.real, leakage.imag, diameter.real, diameter.imag] + ([0.0] if turning else [])
    fit = least_squares(residuals, p0, jac=jacobian, method="lm", x_scale="jac")
    f_L, Q_L, *_ = split(fit.x)
    return f_L, Q_L


def fit_coil(path):
    from scipy import odr

    data = np.loadtxt(path, delimiter=",", skiprows=1)
    C, f = data[:, 0], data[:, 1]

    def model(beta, c):
        L, Co = beta
        return 1e6 / (2 * np.pi * np.sqrt(L * (c + Co)))

    start = [1e6**2 / ((2 * np.pi * f[0]) ** 2 * C[0]), 0.0]
    out = odr.ODR(odr.RealData(C, f, sx=0.01 * C, sy=50e-6 * f), odr.Model(model), beta0=start).run()
    return out.beta


def main():
    what, path = sys.argv[1], sys.argv[2]
    if what == "trace":
        hz, s = read_touchstone(path)
        start = time.perf_counter()
        f_L, Q_L = fit_trace(hz, s, sys.argv[3])
        print(f"{time.perf_counter() - start:.6f} {f_L:.10g} {Q_L:.10g}")
    else:
        start = time.perf_counter()
        L, Co = fit_coil(path)
        print(f"{time.perf_counter() - start:.6f} {L:.10g} {Co:.10g}")


if __name__ == "__main__":
    main()
