#include "fit/plausibility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace keplo {

namespace {

// The coil as it would come out with every C multiplied by `c_scale` and every f by `f_scale`:
// L goes as 1 / (C f^2), Co as C, the SRF as f. No second fit is needed.
struct Scaled {
  double L, Co, u_Co, SRF, f_max;
  bool has_SRF;
};

Scaled scaled(const FitResult& fit, double f_max, double c_scale, double f_scale) {
  return {fit.L.value / (c_scale * f_scale * f_scale), fit.Co.value * c_scale, fit.Co.u * c_scale,
          fit.SRF ? fit.SRF->value * f_scale : 0,      f_max * f_scale,        fit.SRF.has_value()};
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// What is wrong with a coil, or empty when nothing is.
std::string fault(const Scaled& s) {
  if (!(s.L >= PLAUSIBLE_L_MIN && s.L <= PLAUSIBLE_L_MAX))
    return "L = " + number(s.L) + " uH is outside 1 nH to 10 H";
  // A Co that is 0 within its uncertainty is a well-made coil, not a fault.
  if (std::fabs(s.Co) > PLAUSIBLE_CO_MAX)
    return "Co = " + number(s.Co) + " pF is outside 1 fF to 10 nF";
  if (std::fabs(s.Co) + 2 * s.u_Co < PLAUSIBLE_CO_MIN && s.Co != 0)
    return "Co = " + number(s.Co) + " pF is outside 1 fF to 10 nF";
  if (s.has_SRF && s.SRF < s.f_max)
    return "the self-resonance, " + number(s.SRF) + " kHz, lies below the measured notches";
  return {};
}

struct Reading {
  double c_scale, f_scale;
  const char* mistake;  // the units the table's numbers would then be in
  const char* advice;
};

// The likelier mistakes first: SI arrays as numpy and pandas write them.
constexpr Reading READINGS[] = {
    {1e12, 1e-3, "farads and hertz", "C [F], f [Hz]"},
    {1e12, 1, "farads", "C [F]"},
    {1, 1e-3, "hertz", "f [Hz]"},
    {1e3, 1e-3, "nanofarads and hertz", "C [nF], f [Hz]"},
    {1e3, 1, "nanofarads", "C [nF]"},
    {1, 1e3, "megahertz", "f [MHz]"},
    {1e6, 1e-3, "microfarads and hertz", "C [uF], f [Hz]"},
    {1e6, 1, "microfarads", "C [uF]"},
    {1e3, 1e3, "nanofarads and megahertz", "C [nF], f [MHz]"},
};

// "C 1e+12 times larger and f 1e+03 times smaller"
std::string scales_text(double c_scale, double f_scale) {
  std::string text;
  if (c_scale != 1) text = "C " + number(c_scale) + " times larger";
  if (f_scale != 1) {
    if (!text.empty()) text += " and ";
    text += "f " + number(f_scale > 1 ? f_scale : 1 / f_scale) + " times " +
            (f_scale > 1 ? "larger" : "smaller");
  }
  return text;
}

}  // namespace

std::optional<std::string> implausible_coil(const FitResult& fit,
                                            const std::vector<FitPoint>& points, bool units_given) {
  double f_max = 0;
  for (const FitPoint& p : points) f_max = std::max(f_max, p.f);
  const std::string why = fault(scaled(fit, f_max, 1, 1));
  if (why.empty()) return std::nullopt;
  for (const Reading& r : READINGS) {
    if (!fault(scaled(fit, f_max, r.c_scale, r.f_scale)).empty()) continue;
    if (units_given)
      return "no plausible coil: " + why + "; check the units given: the numbers fit a coil with " +
             scales_text(r.c_scale, r.f_scale);
    return "no plausible coil: " + why + "; the numbers look like " + r.mistake +
           " read as pF and kHz: give the units (" + r.advice + ")";
  }
  return "no plausible coil: " + why + "; check the units of C and f";
}

}  // namespace keplo
