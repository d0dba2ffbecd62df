#pragma once
// Simulated network analysers for the tests: the device side of each protocol, written from the
// protocols' public descriptions (not from Keplo's code), measuring a synthetic part behind an
// error box with noise. Pure byte machines: receive() takes what the host wrote and returns what
// the device answers; tools/vna_sim/vna_sim.cpp puts them on a pty or a TCP port.
//
//   ErrorBox          the six terms of a one-path two-port at one frequency
//   ErrorBoxModel     terms that vary smoothly with frequency, drawn from a seed: directivity
//                     e00, source match e11, reflection tracking e10e01, transmission tracking
//                     e10e32, port 2 load match e22, isolation e30
//   Part              what is connected: short, open, load, thru, a series resistor, a trap
//                     (tools/synth/trace_synth.h) or a coil in series, isolation (both ports
//                     loaded); parsed from words such as "resistor 200"
//   Bench             the error box, the part and the noise: raw S11 and S21 at a frequency
//   ConsoleDevice     the NanoVNA text console (scan in text and binary, or an old firmware
//                     with sweep/frequencies/data and 101 points)
//   V2Device          the NanoVNA V2 register protocol
//   ScpiDevice        LibreVNA-GUI's SCPI server

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "synth/trace_synth.h"

namespace keplo::sim {

struct ErrorBox {
  Complex e00, e11, e10e01 = 1, e10e32 = 1, e22, e30;
};

class ErrorBoxModel {
 public:
  // A random box with |e00| and |e11|, |e22| about `match` (0.1 is a small analyser's -20 dB),
  // tracking of 0.5 to 1 turning with a few ns of delay, isolation about 1e-4.
  static ErrorBoxModel random(std::uint64_t seed, double match = 0.15);
  static ErrorBoxModel ideal();
  ErrorBox at(double hz) const;

 private:
  struct Term {
    Complex a, b;  // a + b exp(-j 2 pi f tau)
    double tau_s = 0;
  };
  Term e00_, e11_, e10e01_, e10e32_, e22_, e30_;
};

struct DutS {
  Complex s11, s21, s12, s22;
};

struct Part {
  enum class Kind { SHORT, OPEN, LOAD, THRU, RESISTOR, TRAP, COIL, ISOLATION };
  Kind kind = Kind::THRU;
  double ohm = 200;                                          // the series resistor
  TrapSpec trap;                                             // the series trap
  double coil_h = 10e-6, coil_rs_ohm = 2, coil_c_f = 5e-12;  // a series coil
  // "short", "open", "load", "thru", "isolation", "resistor 200", "trap", "coil";
  // std::invalid_argument otherwise.
  static Part parse(const std::string& words);
};

DutS part_s(const Part& part, double hz, double z0 = 50);
// The raw forward measurement of `dut` behind `box`.
void measure(const ErrorBox& box, const DutS& dut, Complex& s11, Complex& s21);

class Bench {
 public:
  Bench(ErrorBoxModel box, Part part, double sigma, std::uint64_t seed)
      : box_(box), part_(part), sigma_(sigma), noise_(seed) {}
  void set_part(const Part& part) { part_ = part; }
  void raw(double hz, Complex& s11, Complex& s21);

 private:
  ErrorBoxModel box_;
  Part part_;
  double sigma_;
  NormalSource noise_;
};

class ConsoleDevice {
 public:
  struct Options {
    bool has_scan = true;
    bool long_prompt = false;     // "\r\nch> " instead of "ch> "
    bool ignores_binary = false;  // answers a binary scan in text, as firmware before it did
    std::size_t max_points = 401;
    std::string version = "1.2.27";
  };
  ConsoleDevice(Bench& bench, Options options) : bench_(bench), options_(options) {}
  std::string receive(std::string_view bytes);
  std::string prompt() const { return options_.long_prompt ? "\r\nch> " : "ch> "; }

 private:
  std::string execute(const std::string& line);
  Bench& bench_;
  Options options_;
  std::string line_;
  std::vector<double> hz_;
  std::vector<Complex> s11_, s21_;
  int bandwidth_ = 0;
};

class V2Device {
 public:
  // Variant 2, protocol 1, hardware 3, firmware 1.2, as a V2 reads.
  explicit V2Device(Bench& bench)
      : bench_(bench), registers_{{0xf0, 2}, {0xf1, 1}, {0xf2, 3}, {0xf3, 1}, {0xf4, 2}} {}
  std::string receive(std::string_view bytes);

 private:
  std::string fifo(std::size_t n);
  Bench& bench_;
  std::string pending_;
  std::map<int, std::uint64_t> registers_;
  std::size_t next_index_ = 0;
};

class ScpiDevice {
 public:
  explicit ScpiDevice(Bench& bench) : bench_(bench) {}
  std::string receive(std::string_view bytes);
  int finished_after = 3;  // FINished? answers FALSE this many times after a change

 private:
  std::string execute(const std::string& line);
  Bench& bench_;
  std::string line_;
  double start_ = 1e6, stop_ = 6e9;
  int points_ = 501;
  int polls_ = 0;
  std::vector<double> hz_;
  std::vector<Complex> s11_, s21_;
};

}  // namespace keplo::sim
