#include "coil/trap.h"

#include <cmath>

#include "numeric/exact_complex.h"
#include "numeric/exact_math.h"

namespace keplo {

double rp_from_depth(double depth_dB) {
  return NOTCH_LOAD_OHM * (exact_pow(10.0, std::fabs(depth_dB) / 20) - 1);
}

double depth_from_rp(double Rp, double load_ohm) { return 20 * exact_log10(1 + Rp / load_ohm); }

double resonance_kHz(double LC_uH_pF, double pi) { return 1e6 / (2 * pi * std::sqrt(LC_uH_pF)); }

double resonance_reactance(double L_uH, double C_pF) {
  return std::sqrt(L_uH * 1e-6 / (C_pF * 1e-12));
}

double trap_transmission_dB(double f_kHz, double Rp, double L_uH, double C_pF) {
  const double w = 2 * DOUBLE_PI * f_kHz * 1e3;
  const Complex admittance(1 / Rp, w * C_pF * 1e-12 - 1 / (w * L_uH * 1e-6));
  const Complex s21 = NOTCH_LOAD_OHM / (NOTCH_LOAD_OHM + 1.0 / admittance);
  return magnitude_dB(s21);
}

double magnitude_dB(Complex s) { return 20 * exact_log10(abs(s)); }

double magnitude_from_dB(double level_dB) { return exact_pow(10.0, level_dB / 20); }

}  // namespace keplo
