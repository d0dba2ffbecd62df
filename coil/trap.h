#pragma once
// The trap's physics, once: the coil with its capacitor (L and C in parallel, Rp their losses) in
// series in the measuring line between a 50-ohm source and a 50-ohm load. Used by `keplo calc`,
// the fit and the fit's plot; the form's own extended-precision formulas are in coil/coil.cpp.

#include <numbers>

#include "coil/coil.h"
#include "numeric/exact_complex.h"

namespace keplo {

// Source and load of the measuring line; the trap in series between them sees both.
inline constexpr double LINE_OHM = 50;
inline constexpr double NOTCH_LOAD_OHM = 2 * LINE_OHM;

// The two values of pi, one a path. FORM_PI is the form's single-precision PI (coil/coil.h), one
// unit in the last place above pi: the form finds L with it, so `keplo calc` and the fit, whose
// numbers must come out with the form's digits, resonate with it too. Everything else (the plot's
// predicted notches) uses the double nearest pi. They differ by 1.4e-7 relative, far below any
// measurement's tolerance.
inline constexpr double FORM_PI = PI;
inline constexpr double DOUBLE_PI = std::numbers::pi;

// Rp in ohm from a notch depth in dB (by its magnitude): A = 20 log10(1 + Rp / 100 ohm).
double rp_from_depth(double depth_dB);

// The notch depth in dB of a trap with Rp ohm in a line whose source and load make `load_ohm`
// (2 Z0): A = 20 log10(1 + Rp / load_ohm), the inverse of rp_from_depth for 100 ohm.
double depth_from_rp(double Rp, double load_ohm = NOTCH_LOAD_OHM);

// The resonance in kHz of L uH with C pF, from their product L*C in uH pF: 1 / (2 pi sqrt(L C)).
double resonance_kHz(double LC_uH_pF, double pi);

// sqrt(L / C) in ohm: the reactance of L and of C at their resonance.
double resonance_reactance(double L_uH, double C_pF);

// |S| in dB: 20 log10 |S|, the level an analyser shows for a transmission or a reflection.
double magnitude_dB(Complex s);
// The magnitude a level in dB stands for: 10^(level / 20), the inverse of magnitude_dB.
double magnitude_from_dB(double level_dB);

// The transmission |S21| in dB at f kHz of the trap with Rp ohm, L uH and C pF:
// S21 = 2 * 50 / (2 * 50 + Z), with the double pi.
double trap_transmission_dB(double f_kHz, double Rp, double L_uH, double C_pF);

}  // namespace keplo
