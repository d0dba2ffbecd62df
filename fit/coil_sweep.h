#pragma once
// A coil measured alone: one vector-analyser sweep through its self-resonance, turned into the
// coil's complex impedance exactly for the way it was connected, and fitted with a circuit model
// on that impedance. Pure: no printing, no files. SI units: Hz, ohm, H, F, s.
//
// Connections (S of the reference impedance Z0):
//   SERIES      the coil between the two ports: Z = 2 Z0 (1 - S21) / S21 (S11 = Z / (Z + 2 Z0)
//               gives a second Z, a check); low frequencies pass, |S21| near 1
//   SHUNT       the coil from a thru line to ground: Z = Z0 S21 / (2 (1 - S21)); low
//               frequencies are shorted, S21 near 0
//   REFLECTION  the coil on one port: Z = Z0 (1 + S11) / (1 - S11)
// The noise of S reaches Z multiplied by |dZ/dS|, which is (up to the fixture's own factor)
//   SERIES |Z + 2 Z0|^2 / 2 Z0,  SHUNT |2 Z + Z0|^2 / 2 Z0,  REFLECTION |Z + Z0|^2 / 2 Z0,
// and the fixture's correction multiplies it by |dZ/dZm|. The models are fitted on Z with each
// point's residual weighted by that propagation, exactly rather than to first order: the
// residual Z - Zfit times sqrt(dS/dZ at Z and at Zfit), which for these fractional-linear maps
// is S - Sfit itself. Weights of the first order alone (or at the data's S) bias L by half its u
// in shunt, where 1 - S21 at the resonance is down in the noise; the exact form does not.
//
// The fixture, taken out in this order:
//   delay       a port extension: each port's line of one-way delay T, so S11 and S21 alike are
//               multiplied by exp(+j 4 pi f T)
//   open/short  sweeps of the fixture open and shorted, turned to Zo, Zs the same way and
//               interpolated onto the coil's grid (linearly in f, complex): Z = (Zm - Zs) /
//               (1 - (Zm - Zs) Yo), Yo = 1 / (Zo - Zs); with only an open Yo = 1 / Zo, with only
//               a short Z = Zm - Zs. Sweeps that do not cover the coil's grid are refused.
//
// Models (parameters in their order; p of CoilSweepResult):
//   WOUND      an air or powder core: L in series with R(f) = R0 + k sqrt(f), all in parallel
//              with Co.                                              (L, Co, R0, k)
//   WOUND_RP   the same with a parallel loss conductance G = 1/Rp.    (L, Co, R0, k, G)
//   FERRITE    a relaxing permeability, Cole-Cole: L(f) = L0 / (1 + (j f / fm)^beta),
//              beta = 1 - alpha, in series with R0, parallel Co. (With beta = 1 it is L0 in
//              parallel with a resistance, so it adds nothing a parallel loss does not.)
//                                                                     (L0, Co, R0, fm, beta)
//   CHIP       a multilayer or thin-film chip: WOUND plus a terminal series inductance Ls
//              outside Co; its low-frequency L is L + Ls.             (L, Co, R0, k, Ls)
// The model is chosen by the Bayesian information criterion on the weighted fit,
// BIC = n ln(S / n) + k ln n (n real data, k parameters, S the weighted sum of squares), not by
// the lowest residual alone; the runner-up and its BIC difference are kept. WOUND stands unless
// another is lower by more than 6 (strong evidence): a parameter the data do not need costs its
// u. A ferrite whose fit takes fm past a thousand times the window's top is given up (not
// fitted, ModelScore::degenerate): its relaxation is then none the window shows, and what is left
// is a wound coil's with parameters the data cannot fix; asked for with a forced model it is
// fitted whatever its fm. A candidate whose fit collapsed to the edge of its domain is given up
// the same way (fit_collapse: a relaxation below the window or of no fixed shape, alpha at its
// bound, Co lost where the data resonate, a singular covariance), its score saying why. A fit
// that describes nothing of the sweep (residuals above 5 % of its rms |S| and a hundred times
// the points' noise) is refused, CoilFitError. The candidates are compared on at most 1,001 of
// the window's points, evenly spaced, and the chosen one is fitted on all of them: a long sweep
// costs one fit, linear in its points.
//
// Uncertainties (CoilEstimate), standard, in three parts and combined in quadrature:
//   noise        the fit's covariance with the noise estimated from its residuals
//   window       refits with the window's top and bottom each moved in by a tenth of its
//                span; a move counts (whole) when it exceeds twice what the noise and the
//                calibration's errors (to first order) would make between the nested fits,
//                and the part is the rms of those
//   calibration  the analyser's residual errors after its calibration, CalibrationResiduals,
//                each a complex constant across the sweep of unknown phase; the defaults are a
//                small analyser's after a full one- or two-port calibration, and each is the
//                rms magnitude (a standard uncertainty, not a bound) of that error. Each
//                error at that magnitude and at four phases is put into the data and the
//                model refitted; the part is the rms of the results' moves (the first order
//                where a refit finds another minimum).

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "numeric/exact_complex.h"

namespace keplo {

enum class Connection { SERIES, SHUNT, REFLECTION };
enum class CoilModel { WOUND, WOUND_RP, FERRITE, CHIP };

inline constexpr CoilModel COIL_MODELS[] = {CoilModel::WOUND, CoilModel::WOUND_RP,
                                            CoilModel::FERRITE, CoilModel::CHIP};

const char* connection_name(Connection c);  // "series", "shunt", "s11"
const char* model_name(CoilModel m);        // "wound", "wound-rp", "ferrite", "chip"
std::size_t model_parameters(CoilModel m);
// The parameters' names in order ("L", "Co", "R0", "k", "G", "L0", "fm", "beta", "Ls").
std::vector<const char*> parameter_names(CoilModel m);

// Z of one S and back, and dZ/dS, for a connection and reference impedance.
Complex impedance_from_s(Connection c, Complex s, double z0);
Complex s_from_impedance(Connection c, Complex z, double z0);
Complex impedance_slope(Connection c, Complex s, double z0);

// The model's impedance at f; derivatives (one per parameter) when `derivatives` is not empty.
Complex model_impedance(CoilModel m, std::span<const double> p, double hz,
                        std::span<Complex> derivatives = {});

// One sweep as read: S11 always (empty only when a two-port file's is not wanted), S21 for a
// two-port file.
struct CoilSweepData {
  std::vector<double> hz;
  std::vector<Complex> s11;
  std::vector<Complex> s21;
  double reference_ohm = 50;
};

// The connection the data show: a one-port file is REFLECTION; a two-port is SERIES when S21 at
// its lowest frequencies read as a series Z is inductive, else SHUNT.
Connection detect_connection(const CoilSweepData& data);

struct CoilFixture {
  double delay = 0;  // s, one way, each port
  std::optional<CoilSweepData> open, shorted;
};

// A fixture's sweep that does not cover the coil's, or data of no use (fewer than 8 points,
// S21 missing for a thru): the caller's bad input (exit 2).
class CoilInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The coil's impedance on the data's grid with the fixture taken out, and each point's noise
// gain |dZ/dS| (the factor the noise of the S used is multiplied by on its way to Z).
struct CoilImpedance {
  Connection connection = Connection::SERIES;
  Connection detected = Connection::SERIES;  // what detect_connection says of the data
  double reference_ohm = 50;
  std::vector<double> hz;
  std::vector<Complex> s;                // the S the impedance is of, the delay taken out
  std::vector<Complex> z;                // the coil's Z
  std::vector<double> gain;              // |dZ/dS|
  std::vector<Complex> z_check;          // SERIES: the Z of S11, for the check; else empty
  std::vector<Complex> s_other;          // SERIES and SHUNT: S11, the delay taken out (calibration)
  std::vector<Complex> fixture_slope;    // dZ/dZm of the open/short correction (1 without)
  std::vector<Complex> z_short, y_open;  // the correction's Zs and Yo' (empty without)
};
CoilImpedance coil_impedance(const CoilSweepData& data, Connection c, const CoilFixture& fixture);

// The analyser's residual errors after calibration (rms magnitudes, linear).
struct CalibrationResiduals {
  double directivity = 0.01;           // -40 dB
  double source_match = 0.018;         // -35 dB
  double load_match = 0.018;           // -35 dB
  double reflection_tracking = 0.006;  // 0.05 dB
  double transmission_tracking = 0.006;
};

// Standard uncertainty in its three parts.
struct CoilEstimate {
  double value = 0;
  double u_noise = 0;
  double u_window = 0;
  double u_cal = 0;
  double u() const;  // combined
};

struct CoilWarning {
  enum class Kind {
    NO_SELF_RESONANCE,  // the reactance does not cross zero in the window: Co is a bound
    FEW_POINTS,         // fewer than 5 points within SRF / Q of it
    RESIDUAL_ABOVE_NOISE,
    DELAY_SUGGESTED,
    CONNECTION_MISMATCH,
    BETTER_CONNECTION,
    LOSS_UNRESOLVED,  // R and Q cannot be told from the bare impedance
  };
  Kind kind = Kind::FEW_POINTS;
  double value = 0;  // NO_SELF_RESONANCE: Co's 95 % upper bound (F); FEW_POINTS: the count;
                     // RESIDUAL_ABOVE_NOISE: the ratio of the fit's residual to the noise the
                     // points show (results may move by that many times their u_noise);
                     // DELAY_SUGGESTED: the delay (s) to add to --delay; LOSS_UNRESOLVED:
                     // u(R) / R at the self-resonance over 2; BETTER_CONNECTION: how many
                     // times smaller the other connection's u would be
  double u = 0;      // DELAY_SUGGESTED: its standard uncertainty
  std::optional<Connection> connection;  // CONNECTION_MISMATCH: the data's; BETTER_CONNECTION
};

struct CoilFitOptions {
  std::optional<CoilModel> model;    // forced; else chosen by BIC
  std::optional<double> from, to;    // Hz; else the data's lowest to 1.5 x the resonance
  std::optional<Estimate> dcr;       // a measured DC resistance constraining R0
  CalibrationResiduals calibration;  // scaled by cal_scale
  double cal_scale = 1;
  std::vector<double> at;  // Hz: L_eff, Rs and Q reported there
};

// Why a candidate's converged fit is no result: it collapsed to the edge of its domain, where
// the model's own parameters are no longer fixed by the data (fit_collapse).
enum class CoilCollapse {
  NONE,
  RELAXATION_BELOW,         // FERRITE: fm below a thousandth of the window's bottom
  RELAXATION_UNDETERMINED,  // FERRITE: u(fm) over ten times fm, or u(alpha) over 1
  ALPHA_AT_BOUND,           // FERRITE: beta = 1 - alpha at an end of its domain (0.02, 1.5)
  CO_LOST,                  // the data resonate in the window and Co is not above its u
  SINGULAR,                 // a parameter's variance not finite or not positive
};
const char* collapse_name(CoilCollapse c);  // "relaxation-below", ..., "co-lost", "singular"

// The collapse of a fit of model m with parameters p and their covariance (noise, row-major) on a
// window from lo Hz up; `resonates`: the data's reactance falls through zero in the window. A
// value merely small with a large u is no collapse (R0, k, G, Ls near 0; Co of a window with no
// resonance, which is reported as a bound).
CoilCollapse fit_collapse(CoilModel m, std::span<const double> p,
                          std::span<const double> covariance, double lo, bool resonates);

struct ModelScore {
  CoilModel model = CoilModel::WOUND;
  double bic = 0;
  double sigma = 0;  // the noise of S the fit's residuals show
  bool fitted = false;
  // FERRITE, not fitted: its relaxation went far above the window (a thousand times its top),
  // where the model is a wound one with parameters the data cannot fix.
  bool degenerate = false;
  // Not fitted: the fit converged to the edge of the model's domain (fit_collapse).
  CoilCollapse collapse = CoilCollapse::NONE;
};

struct CoilPointResult {
  double hz = 0;
  CoilEstimate L_eff;  // Im Z / (2 pi f), H
  CoilEstimate Rs;     // Re Z, ohm
  CoilEstimate Q;      // Im Z / Re Z
};

struct CoilSweepResult {
  Connection connection = Connection::SERIES;
  CoilModel model = CoilModel::WOUND;
  bool model_forced = false;
  std::optional<CoilModel> runner_up;
  double bic_margin = 0;  // the runner-up's BIC minus the chosen's
  std::vector<ModelScore> scores;
  std::vector<double> p;                   // the chosen model's parameters
  std::vector<double> covariance;          // theirs, noise only, row-major
  CoilEstimate L;                          // the low-frequency inductance, H
  CoilEstimate Co;                         // F
  CoilEstimate R0;                         // ohm
  std::optional<CoilEstimate> k;           // ohm / sqrt(Hz): WOUND, WOUND_RP, CHIP
  std::optional<CoilEstimate> Rp;          // ohm: WOUND_RP
  std::optional<CoilEstimate> fm, alpha;   // Hz, 1: FERRITE
  std::optional<CoilEstimate> Ls;          // H: CHIP
  std::optional<CoilEstimate> srf;         // the model's reactance crossing zero, Hz
  std::optional<CoilEstimate> srf_data;    // the data's, between points (noise u only)
  std::optional<CoilEstimate> Q_srf_half;  // Q at SRF / 2, the model's
  std::vector<CoilPointResult> at;
  double from = 0, to = 0;  // the window fitted, Hz
  std::size_t points = 0;
  double sigma = 0;                   // the noise of S (total complex) from the residuals
  double sigma_data = 0;              // the same from the points' second differences
  std::optional<double> check_ratio;  // SERIES: rms of the S11 Z's normalised misfit over 1
  double reference_ohm = 50;
  std::vector<CoilWarning> warnings;
  Complex z_at(double hz) const;  // the fitted model
};

// The sweep cannot be fitted (no coil in it, no fit converges): the caller exits with 3.
class CoilFitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

CoilSweepResult fit_coil_sweep(const CoilImpedance& data, const CoilFitOptions& options = {});

// The frequency where the model's reactance falls through zero, searched from lo to hi Hz;
// empty when it does not cross there.
std::optional<double> model_srf(CoilModel m, std::span<const double> p, double lo, double hi);

}  // namespace keplo
