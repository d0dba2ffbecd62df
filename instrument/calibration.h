#pragma once
// Calibration on the host: short, open and load on port 1 and a thru (isolation if measured) give
// the six error terms of a one-path two-port at each frequency, which then correct raw sweeps.
// Pure: no I/O. The kit is ideal or a definition in the usual form (offset delay, offset loss,
// offset Z0; C0-C3 for the open, L0-L3 for the short).
//
// The forward model of the analyser, with the DUT's S matrix and D = 1 - e11 S11 - e22 S22 +
// e11 e22 (S11 S22 - S12 S21):
//   S11m = e00 + e10e01 (S11 - e22 (S11 S22 - S12 S21)) / D
//   S21m = e30 + e10e32 S21 / D
// e00 directivity, e11 source match, e10e01 reflection tracking, e10e32 transmission tracking,
// e22 port 2 load match, e30 isolation (0 without the isolation standard).
//
// A one-path analyser measures only the forward direction, so S22 and S12 must be assumed:
//   SYMMETRIC          S22 = S11, S12 = S21: exact for a reciprocal, symmetric DUT, which a
//                      series part in a line (a resistor, a trap, a coil) is; solved by Newton's
//                      method from the enhanced-response value
//   ENHANCED_RESPONSE  S22 = 0: corrects the source match, leaves the load match's ripple
//
//   StandardDefinition, CalKit   the kit; CalKit::ideal() is short -1, open 1, load 0, thru 1
//   standard_gamma / thru_s21    a standard's actual value at a frequency
//   CalStandards                 the raw measurements of the standards, at the cal's hz
//   ErrorTerms                   the six terms at one frequency
//   solve_error_terms            the terms at each frequency; InstrumentError CALIBRATION when a
//                                standard is missing, the lengths differ, or the standards are
//                                degenerate (two that read alike)
//   correct                      one point's S11 and S21 through the terms
//   apply_calibration            a raw sweep corrected; refused (CALIBRATION) unless every
//                                frequency is one of the calibration's: never extrapolated or
//                                interpolated
//   KitTolerances, kit_draw      standard deviations of the kit's values, and one random kit
//   kit_shifts                   the kit with each toleranced value moved by +- its uncertainty

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/vna_protocol.h"

namespace keplo {

struct StandardDefinition {
  double offset_delay_s = 0;
  double offset_loss_ohm_per_s = 0;  // at 1 GHz, growing with sqrt(f)
  double offset_z0_ohm = 50;
  double c[4] = {0, 0, 0, 0};  // open: C0 (F), C1 (F/Hz), C2 (F/Hz^2), C3 (F/Hz^3)
  double l[4] = {0, 0, 0, 0};  // short: L0 (H), L1 (H/Hz), L2, L3
  double load_ohm = 50;        // load
};

// Standard uncertainties of a kit's values, as its maker states them (0: exact).
struct KitTolerances {
  double open_c0_f = 0;
  double short_l0_h = 0;
  double open_delay_s = 0, short_delay_s = 0, thru_delay_s = 0;
  double load_ohm = 0;
};

struct CalKit {
  double z0_ohm = 50;
  StandardDefinition open, short_circuit, load, thru;
  KitTolerances tolerances;  // carried with the kit for what is measured through it
  static CalKit ideal() { return {}; }
};

enum class StandardKind { SHORT, OPEN, LOAD };
Complex standard_gamma(const CalKit& kit, StandardKind kind, double hz);
Complex thru_s21(const CalKit& kit, double hz);

struct CalStandards {
  std::vector<double> hz;
  std::vector<Complex> short_s11, open_s11, load_s11;
  std::vector<Complex> thru_s11, thru_s21;
  std::vector<Complex> isolation_s21;  // empty when not measured
};

struct ErrorTerms {
  Complex e00, e11, e10e01, e10e32, e22, e30;
};

std::vector<ErrorTerms> solve_error_terms(const CalStandards& standards, const CalKit& kit);

enum class CorrectionModel { SYMMETRIC, ENHANCED_RESPONSE };
void correct(const ErrorTerms& e, Complex s11m, Complex s21m, CorrectionModel model, Complex& s11,
             Complex& s21);

struct Calibration {
  CalKit kit;
  CalStandards standards;
  std::vector<ErrorTerms> terms;  // from the standards and the kit, never stored apart
  std::string instrument;         // what measured the standards
  std::string created;            // ISO 8601, UTC
};

Calibration make_calibration(CalStandards standards, CalKit kit, std::string instrument = "",
                             std::string created = "");

RawSweep apply_calibration(const Calibration& cal, const RawSweep& raw,
                           CorrectionModel model = CorrectionModel::SYMMETRIC);

// The kit with each toleranced value drawn from a normal distribution about its nominal.
class NormalDeviates {
 public:
  explicit NormalDeviates(std::uint64_t seed) : state_(seed) {}
  double next();

 private:
  double uniform();
  std::uint64_t state_;
  double spare_ = 0;
  bool has_spare_ = false;
};
CalKit kit_draw(const CalKit& nominal, const KitTolerances& tolerances, NormalDeviates& normal);

// The kit with one toleranced value moved by `sign` times its standard uncertainty, for each value
// that has one, named ("load_ohm"): the steps of a first-order propagation by central differences.
struct KitShift {
  const char* name;
  CalKit plus, minus;
};
std::vector<KitShift> kit_shifts(const CalKit& nominal);

}  // namespace keplo
