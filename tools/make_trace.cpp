// make_trace: a synthetic resonance as a Touchstone file on standard output, for tests, examples
// and benchmarks. A trap, a notch or a transmission is a .s2p (S21; S11, S12 and S22 written as
// 0, as the small analysers write what they did not measure), a reflection a .s1p. Frequencies
// in Hz and values as real and imaginary parts to 17 significant digits: `# Hz S RI R 50`.
//
//   make_trace trap [--L H] [--C F] [--Q Q0] [--z0 OHM] [--span FRACTION] COMMON
//   make_trace notch|transmission|reflection [--f HZ] [--Q QL] [--beta B] [--slope TAU]
//              [--bandwidths K] COMMON
//   make_trace coil|coil-shunt|coil-s11 [--L H] [--C F] [--R0 OHM] [--k K] [--z0 OHM]
//              [--from FRACTION] [--to FRACTION] [--points N] [--noise DB] [--seed N]
//   COMMON: [--points N] [--noise DB] [--seed N] [--gain MAG] [--phase RAD]
//
// Defaults: the README's trap (100 uH, 1010 pF, Q0 118, +-10 % of f0), a 1 GHz resonance of
// Q_L 1000 and coupling 0.5 over +-3 bandwidths, 401 points, no noise, seed 1, gain 1.
// --noise is the complex noise's total standard deviation in dB (synth/trace_synth.h).
// A coil alone (synth/coil_synth.h, the wound model: 10 uH, Co 5 pF, R0 0.5 ohm, k 1.16e-3
// ohm/sqrt(Hz)) from 0.3 to 1.6 times its self-resonance: coil connected in series between the
// ports, coil-shunt from the thru line to ground (both .s2p, all four parameters, the fixture
// symmetrical), coil-s11 on one port (.s1p); --noise on S11 and S21 alike.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "numeric/float_text.h"
#include "synth/coil_synth.h"
#include "synth/trace_synth.h"

namespace {

using keplo::Complex;

constexpr const char* USAGE =
    "Usage: make_trace trap [--L H] [--C F] [--Q Q0] [--z0 OHM] [--span FRACTION] COMMON\n"
    "       make_trace notch|transmission|reflection [--f HZ] [--Q QL] [--beta B] [--slope TAU]\n"
    "                  [--bandwidths K] COMMON\n"
    "       make_trace coil|coil-shunt|coil-s11 [--L H] [--C F] [--R0 OHM] [--k K] [--z0 OHM]\n"
    "                  [--from FRACTION] [--to FRACTION] COMMON\n"
    "COMMON: [--points N] [--noise DB] [--seed N] [--gain MAG] [--phase RAD]\n"
    "\n"
    "Writes a synthetic resonance as a Touchstone file to standard output: a trap, notch or\n"
    "transmission as a .s2p (S21), a reflection as a .s1p. Defaults: a trap of 100 uH, 1010 pF\n"
    "and Q0 118 over +-10 % of f0; a 1 GHz resonance of Q_L 1000 and coupling 0.5 over +-3\n"
    "bandwidths; 401 points, no noise (--noise: the complex noise's total deviation in dB),\n"
    "seed 1, gain 1. A coil alone (10 uH, Co 5 pF, R0 0.5 ohm, k 1.16e-3) from 0.3 to 1.6\n"
    "times its self-resonance: in series between the ports, in shunt from the line to ground\n"
    "(both .s2p) or on one port (.s1p); --gain and --phase are the trace types' only.\n";

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "make_trace: %s\n", why.c_str());
  std::exit(2);
}

double number(const std::string& name, const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = keplo::read_double(text.data(), end, value);
  if (ec != std::errc() || ptr != end) usage("--" + name + ": '" + text + "' is not a number");
  return value;
}

// The options as name -> value; every option takes a value.
std::map<std::string, double> options(int argc, char** argv) {
  static const char* const KNOWN[] = {"L",    "C",     "Q",          "z0",     "span",  "f",
                                      "beta", "slope", "bandwidths", "points", "noise", "seed",
                                      "gain", "phase", "R0",         "k",      "from",  "to"};
  std::map<std::string, double> o;
  for (int i = 2; i < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0 || i + 1 >= argc) usage("'" + arg + "': expected --NAME VALUE");
    const std::string name = arg.substr(2);
    bool known = false;
    for (const char* k : KNOWN) known = known || name == k;
    if (!known) usage("unknown option '" + arg + "'");
    o[name] = number(name, argv[i + 1]);
  }
  return o;
}

double get(const std::map<std::string, double>& o, const char* name, double fallback) {
  const auto it = o.find(name);
  return it == o.end() ? fallback : it->second;
}

std::string text(double x) { return keplo::float_text(x, std::chars_format::general, 17); }

void write(const keplo::Trace& t, bool two_port, double z0) {
  std::string out = "! made by make_trace\n# Hz S RI R " + text(z0) + "\n";
  for (std::size_t i = 0; i < t.hz.size(); ++i) {
    out += text(t.hz[i]);
    // Touchstone 1.x's 2-port order: S11 S21 S12 S22.
    if (two_port) out += " 0 0";
    out += ' ';
    out += text(t.s[i].real());
    out += ' ';
    out += text(t.s[i].imag());
    out += two_port ? " 0 0 0 0\n" : "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// A coil's sweep: a .s2p with every parameter (the fixture symmetrical: S12 = S21, S22 = S11),
// or S11 alone.
void write_coil(const keplo::CoilSweepData& d, double z0) {
  std::string out = "! made by make_trace\n# Hz S RI R " + text(z0) + "\n";
  const auto pair = [&](Complex s) {
    out += ' ';
    out += text(s.real());
    out += ' ';
    out += text(s.imag());
  };
  for (std::size_t i = 0; i < d.hz.size(); ++i) {
    out += text(d.hz[i]);
    pair(d.s11[i]);
    if (!d.s21.empty()) {
      pair(d.s21[i]);
      pair(d.s21[i]);
      pair(d.s11[i]);
    }
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

int coil(const std::string& type, const std::map<std::string, double>& o, std::size_t n,
         double sigma, std::uint64_t seed) {
  const std::map<std::string, keplo::Connection> connections = {
      {"coil", keplo::Connection::SERIES},
      {"coil-shunt", keplo::Connection::SHUNT},
      {"coil-s11", keplo::Connection::REFLECTION}};
  const keplo::CoilSpec coil{
      keplo::CoilModel::WOUND,
      {get(o, "L", 10e-6), get(o, "C", 5e-12), get(o, "R0", 0.5), get(o, "k", 1.16e-3)},
      get(o, "z0", 50)};
  if (!(coil.p[0] > 0 && coil.p[1] > 0)) usage("--L and --C: each > 0");
  const std::optional<double> srf = keplo::model_srf(coil.model, coil.p, 1, 1e13);
  if (!srf) usage("the coil has no self-resonance below 10 THz");
  const double from = get(o, "from", 0.3), to = get(o, "to", 1.6);
  if (!(from > 0 && to > from)) usage("--from and --to: fractions of the resonance, 0 < from < to");
  const keplo::Connection c = connections.at(type);
  write_coil(keplo::synth_coil_sweep(coil, c, keplo::linear_grid(from * *srf, to * *srf, n), {}, {},
                                     {sigma, c == keplo::Connection::REFLECTION ? 0 : sigma}, seed),
             coil.reference_ohm);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage("name a type: trap, notch, transmission or reflection (--help: usage)");
  const std::string type = argv[1];
  if (type == "--help" || type == "-h") {
    std::fputs(USAGE, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  const std::map<std::string, double> o = options(argc, argv);
  const double points = get(o, "points", 401);
  if (!(points >= 8 && points <= 1e8)) usage("--points: from 8 to 100000000");
  const auto n = static_cast<std::size_t>(points);
  const double sigma = o.count("noise") ? keplo::sigma_from_dB(o.at("noise")) : 0;
  const auto seed = static_cast<std::uint64_t>(get(o, "seed", 1));
  const Complex gain = keplo::polar(get(o, "gain", 1), get(o, "phase", 0));
  if (type == "coil" || type == "coil-shunt" || type == "coil-s11")
    return coil(type, o, n, sigma, seed);
  if (type == "trap") {
    keplo::TrapSpec trap{get(o, "L", 100e-6), get(o, "C", 1010e-12), get(o, "Q", 118),
                         get(o, "z0", 50), gain};
    const double f0 = keplo::trap_resonance_hz(trap), half = get(o, "span", 0.1);
    if (!(half > 0 && half < 1)) usage("--span: a fraction of f0 between 0 and 1");
    const keplo::Trace t =
        keplo::synth_trace([&](double f) { return keplo::trap_s21(trap, f); },
                           keplo::linear_grid(f0 * (1 - half), f0 * (1 + half), n), sigma, seed);
    write(t, true, trap.reference_ohm);
    return 0;
  }
  const std::map<std::string, keplo::ResonanceType> types = {
      {"notch", keplo::ResonanceType::NOTCH},
      {"transmission", keplo::ResonanceType::TRANSMISSION},
      {"reflection", keplo::ResonanceType::REFLECTION}};
  if (!types.count(type)) usage("unknown type '" + type + "'");
  keplo::CircleSpec c = keplo::circle_for(types.at(type), get(o, "f", 1e9), get(o, "Q", 1000),
                                          get(o, "beta", 0.5), gain);
  c.phase_slope = get(o, "slope", 0);
  const double half = get(o, "bandwidths", 3) * c.f_L / c.Q_L;
  if (!(half > 0 && half < c.f_L)) usage("--bandwidths: the window must stay above 0 Hz");
  const keplo::Trace t =
      keplo::synth_trace([&](double f) { return keplo::circle_s(c, f); },
                         keplo::linear_grid(c.f_L - half, c.f_L + half, n), sigma, seed);
  write(t, types.at(type) != keplo::ResonanceType::REFLECTION, 50);
  return 0;
}
