#include "vna_sim/simulated_vna.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace keplo::sim {

namespace {

Complex expj(double theta) { return polar(1.0, theta); }

std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

void put_le(std::string& out, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

void put_float(std::string& out, double value) {
  const auto f = static_cast<float>(value);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  put_le(out, bits, 4);
}

std::vector<double> grid(double start, double stop, std::size_t points) {
  // As the firmwares do: whole hertz, the step spread over the points.
  std::vector<double> hz(points);
  const long long first = std::llround(start);
  const long long span = std::llround(stop) - first;
  for (std::size_t i = 0; i < points; ++i) {
    hz[i] = static_cast<double>(first + span * static_cast<long long>(i) /
                                            static_cast<long long>(points - 1));
  }
  return hz;
}

}  // namespace

ErrorBoxModel ErrorBoxModel::random(std::uint64_t seed, double match) {
  NormalSource n(seed);
  auto phase = [&] { return std::numbers::pi * n.next(); };
  ErrorBoxModel m;
  m.e00_ = {polar(match * (0.8 + 0.2 * std::fabs(n.next())), phase()), polar(0.02, phase()), 3e-9};
  m.e11_ = {polar(match * (0.8 + 0.2 * std::fabs(n.next())), phase()), polar(0.03, phase()), 2e-9};
  m.e22_ = {polar(match * (0.8 + 0.2 * std::fabs(n.next())), phase()), polar(0.03, phase()),
            2.5e-9};
  m.e10e01_ = {0, polar(0.6 + 0.1 * std::fabs(n.next()), phase()), 1.2e-9};
  m.e10e32_ = {0, polar(0.5 + 0.1 * std::fabs(n.next()), phase()), 1.6e-9};
  m.e30_ = {polar(1e-4, phase()), 0, 0};
  return m;
}

ErrorBoxModel ErrorBoxModel::ideal() {
  ErrorBoxModel m;
  m.e10e01_ = {1, 0, 0};
  m.e10e32_ = {1, 0, 0};
  return m;
}

ErrorBox ErrorBoxModel::at(double hz) const {
  auto term = [hz](const Term& t) {
    return t.a + t.b * expj(-2 * std::numbers::pi * hz * t.tau_s);
  };
  return {term(e00_), term(e11_), term(e10e01_), term(e10e32_), term(e22_), term(e30_)};
}

Part Part::parse(const std::string& words) {
  std::istringstream in(words);
  std::string name;
  in >> name;
  Part part;
  if (name == "short") {
    part.kind = Kind::SHORT;
  } else if (name == "open") {
    part.kind = Kind::OPEN;
  } else if (name == "load") {
    part.kind = Kind::LOAD;
  } else if (name == "thru") {
    part.kind = Kind::THRU;
  } else if (name == "isolation") {
    part.kind = Kind::ISOLATION;
  } else if (name == "resistor") {
    part.kind = Kind::RESISTOR;
    if (!(in >> part.ohm) || part.ohm <= 0) throw std::invalid_argument("resistor needs ohms");
  } else if (name == "trap") {
    part.kind = Kind::TRAP;
  } else if (name == "coil") {
    part.kind = Kind::COIL;
  } else {
    throw std::invalid_argument("unknown part '" + name + "'");
  }
  return part;
}

DutS part_s(const Part& part, double hz, double z0) {
  auto series = [z0](Complex z) {
    const Complex den = z + 2 * z0;
    return DutS{z / den, 2 * z0 / den, 2 * z0 / den, z / den};
  };
  const double w = 2 * std::numbers::pi * hz;
  switch (part.kind) {
    case Part::Kind::SHORT: return {-1, 0, 0, 0};
    case Part::Kind::OPEN: return {1, 0, 0, 0};
    case Part::Kind::LOAD:
    case Part::Kind::ISOLATION: return {0, 0, 0, 0};
    case Part::Kind::THRU: return {0, 1, 1, 0};
    case Part::Kind::RESISTOR: return series(Complex(part.ohm, 0));
    case Part::Kind::TRAP: {
      TrapSpec trap = part.trap;
      trap.reference_ohm = z0;
      trap.gain = 1;
      const Complex s21 = trap_s21(trap, hz);
      return series(2 * z0 * (1 / s21 - 1));
    }
    case Part::Kind::COIL: {
      const Complex zl(part.coil_rs_ohm, w * part.coil_h);
      const Complex yc(0, w * part.coil_c_f);
      return series(zl / (1 + zl * yc));
    }
  }
  return {};
}

void measure(const ErrorBox& e, const DutS& s, Complex& s11, Complex& s21) {
  const Complex delta = s.s11 * s.s22 - s.s12 * s.s21;
  const Complex d = 1 - e.e11 * s.s11 - e.e22 * s.s22 + e.e11 * e.e22 * delta;
  s11 = e.e00 + e.e10e01 * (s.s11 - e.e22 * delta) / d;
  s21 = e.e30 + e.e10e32 * s.s21 / d;
}

void Bench::raw(double hz, Complex& s11, Complex& s21) {
  measure(box_.at(hz), part_s(part_, hz), s11, s21);
  const double k = sigma_ / std::numbers::sqrt2;
  const double a = noise_.next(), b = noise_.next(), c = noise_.next(), d = noise_.next();
  s11 += Complex(k * a, k * b);
  s21 += Complex(k * c, k * d);
}

// --- the NanoVNA console ---

std::string ConsoleDevice::receive(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r') {
      out += "\r\n";
      out += execute(line_);
      out += prompt();
      line_.clear();
    } else if (c == '\n') {
      // The shell takes CR; a LF alone is dropped.
    } else if (c == 8 || c == 127) {
      if (!line_.empty()) {
        line_.pop_back();
        out += "\b \b";
      }
    } else if (line_.size() < 64) {
      line_ += c;
      out += c;
    }
  }
  return out;
}

std::string ConsoleDevice::execute(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return "";
  const std::string& name = words[0];
  auto measure_grid = [&](double start, double stop, std::size_t points) {
    hz_ = grid(start, stop, points);
    s11_.resize(points);
    s21_.resize(points);
    for (std::size_t i = 0; i < points; ++i) bench_.raw(hz_[i], s11_[i], s21_[i]);
  };
  if (name == "version") return options_.version + "\r\n";
  if (name == "info") {
    return options_.has_scan ? "Board: NanoVNA-H 4\r\n2019-2024 Copyright @DiSlord\r\n"
                             : "NanoVNA simulated old firmware\r\n";
  }
  if (name == "help") {
    return options_.has_scan
               ? "Commands: scan scan_bin data frequencies freq sweep power bandwidth cal pause "
                 "resume help info version\r\n"
               : "Commands: help exit info echo systime threads reset freq offset time dac "
                 "saveconfig clearconfig data dump frequencies port stat gain power sample "
                 "scan_bin sweep test touchcal pause resume cal save recall trace marker "
                 "edelay version\r\n";
  }
  if (name == "bandwidth") {
    if (words.size() == 2) bandwidth_ = std::atoi(words[1].c_str());
    return "bandwidth " + std::to_string(bandwidth_) + " (" +
           std::to_string(4000 / (bandwidth_ + 1)) + "Hz)\r\n";
  }
  if (name == "pause" || name == "resume") return "";
  if (name == "scan" && options_.has_scan) {
    if (words.size() < 3 || words.size() > 5) {
      return "usage: scan {start(Hz)} {stop(Hz)} [points] [outmask]\r\n";
    }
    const double start = std::atof(words[1].c_str()), stop = std::atof(words[2].c_str());
    const long points = words.size() > 3 ? std::atol(words[3].c_str()) : 101;
    unsigned mask =
        words.size() > 4 ? static_cast<unsigned>(std::strtoul(words[4].c_str(), nullptr, 0)) : 0;
    if (options_.ignores_binary) mask &= 0x7f;
    if (points <= 1 || static_cast<std::size_t>(points) > options_.max_points) {
      return "sweep points exceeds range " + std::to_string(options_.max_points) + "\r\n";
    }
    measure_grid(start, stop, static_cast<std::size_t>(points));
    std::string out;
    if (mask & 0x80) {
      put_le(out, mask, 2);
      put_le(out, static_cast<std::uint64_t>(points), 2);
      for (std::size_t i = 0; i < hz_.size(); ++i) {
        if (mask & 1) put_le(out, static_cast<std::uint64_t>(hz_[i]), 4);
        if (mask & 2) {
          put_float(out, s11_[i].real());
          put_float(out, s11_[i].imag());
        }
        if (mask & 4) {
          put_float(out, s21_[i].real());
          put_float(out, s21_[i].imag());
        }
      }
      return out;
    }
    for (std::size_t i = 0; i < hz_.size(); ++i) {
      std::string row;
      if (mask & 1) row += std::to_string(static_cast<long long>(hz_[i])) + " ";
      if (mask & 2) row += number(s11_[i].real()) + " " + number(s11_[i].imag()) + " ";
      if (mask & 4) row += number(s21_[i].real()) + " " + number(s21_[i].imag()) + " ";
      if (!row.empty()) row.pop_back();
      out += row + "\r\n";
    }
    return out;
  }
  if (name == "sweep") {
    if (words.size() < 2 || words.size() > 4) {
      return "usage: sweep {start(Hz)} [stop(Hz)] [points]\r\n";
    }
    const long points = words.size() > 3 ? std::atol(words[3].c_str()) : 101;
    if (points <= 1 || points > 101) return "sweep points exceeds range 101\r\n";
    measure_grid(std::atof(words[1].c_str()),
                 words.size() > 2 ? std::atof(words[2].c_str()) : 900e6,
                 static_cast<std::size_t>(points));
    return "";
  }
  if (name == "frequencies") {
    std::string out;
    for (double f : hz_) out += std::to_string(static_cast<long long>(f)) + "\r\n";
    return out;
  }
  if (name == "data") {
    const int which = words.size() > 1 ? std::atoi(words[1].c_str()) : 0;
    const std::vector<Complex>& values = which == 1 ? s21_ : s11_;
    std::string out;
    for (Complex z : values) out += number(z.real()) + " " + number(z.imag()) + "\r\n";
    return out;
  }
  return name + "?\r\n";
}

// --- the NanoVNA V2 ---

std::string V2Device::receive(std::string_view bytes) {
  pending_.append(bytes);
  std::string out;
  for (;;) {
    if (pending_.empty()) return out;
    const auto code = static_cast<unsigned char>(pending_[0]);
    auto need = [&](std::size_t n) { return pending_.size() >= n; };
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(pending_[i]); };
    std::size_t used = 1;
    if (code == 0x00) {
    } else if (code == 0x0d) {
      out += '2';
    } else if (code == 0x10 || code == 0x11 || code == 0x12) {
      if (!need(2)) return out;
      used = 2;
      const std::size_t size = code == 0x10 ? 1 : code == 0x11 ? 2 : 4;
      std::uint64_t value = 0;
      for (std::size_t i = 0; i < size; ++i)
        value |= (registers_[byte(1) + static_cast<int>(i)] & 0xff) << (8 * i);
      put_le(out, value, size);
    } else if (code == 0x18) {
      if (!need(3)) return out;
      used = 3;
      out += fifo(byte(2));
    } else if (code >= 0x20 && code <= 0x23) {
      const std::size_t size = std::size_t{1} << (code - 0x20);
      if (!need(2 + size)) return out;
      used = 2 + size;
      for (std::size_t i = 0; i < size; ++i)
        registers_[byte(1) + static_cast<int>(i)] = byte(2 + i);
      if (byte(1) == 0x30) next_index_ = 3;  // a cleared FIFO restarts mid-sweep, as it may
    }
    pending_.erase(0, used);
  }
}

std::string V2Device::fifo(std::size_t n) {
  auto reg = [&](int address, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
      value |= (registers_[address + static_cast<int>(i)] & 0xff) << (8 * i);
    return value;
  };
  const std::uint64_t start = reg(0x00, 8), step = reg(0x10, 8);
  const std::size_t points = std::max<std::size_t>(1, reg(0x20, 2));
  std::string out;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t index = next_index_ % points;
    next_index_ = index + 1;
    Complex s11, s21;
    bench_.raw(static_cast<double>(start + step * index), s11, s21);
    // A forward wave of some size and phase; the reflected and transmitted ones follow from it.
    const Complex fwd = polar(3e6, 0.3 + 1e-3 * static_cast<double>(index));
    const Complex rev0 = s11 * fwd, rev1 = s21 * fwd;
    for (double v : {fwd.real(), fwd.imag(), rev0.real(), rev0.imag(), rev1.real(), rev1.imag()}) {
      put_le(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v))), 4);
    }
    put_le(out, index, 2);
    out += std::string(6, '\0');
  }
  return out;
}

// --- LibreVNA-GUI's SCPI ---

std::string ScpiDevice::receive(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\n') {
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      out += execute(line_) + "\n";
      line_.clear();
    } else {
      line_ += c;
    }
  }
  return out;
}

std::string ScpiDevice::execute(const std::string& line) {
  std::istringstream in(line);
  std::string head, value;
  in >> head >> value;
  auto changed = [&] {
    polls_ = 0;
    hz_.clear();
    return std::string();
  };
  if (head == "*IDN?") return "LibreVNA,LibreVNA-GUI,206830535532,1.5.0";
  if (head == ":DEV:CONN?") return "206830535532";
  if (head == ":DEV:MODE" || head == ":VNA:SWEEP" || head == ":VNA:ACQuisition:AVG" ||
      head == ":VNA:ACQuisition:IFBW" || head == ":VNA:ACQ:IFBW") {
    return changed();
  }
  if (head == ":VNA:FREQuency:START") {
    start_ = std::atof(value.c_str());
    return changed();
  }
  if (head == ":VNA:FREQuency:STOP") {
    stop_ = std::atof(value.c_str());
    return changed();
  }
  if (head == ":VNA:ACQuisition:POINTS") {
    points_ = std::atoi(value.c_str());
    if (points_ < 2 || points_ > 10001) return "ERROR";
    return changed();
  }
  if (head == ":VNA:ACQuisition:FINished?" || head == ":VNA:ACQ:FIN?") {
    if (polls_++ < finished_after) return "FALSE";
    if (hz_.empty()) {
      hz_.resize(static_cast<std::size_t>(points_));
      s11_.resize(hz_.size());
      s21_.resize(hz_.size());
      for (std::size_t i = 0; i < hz_.size(); ++i) {
        hz_[i] = start_ + (stop_ - start_) * static_cast<double>(i) / (points_ - 1);
        bench_.raw(hz_[i], s11_[i], s21_[i]);
      }
    }
    return "TRUE";
  }
  if (head == ":VNA:TRACE:DATA?" || head == ":VNA:TRAC:DATA?") {
    if (hz_.empty()) return "ERROR";
    const std::vector<Complex>& values = value == "S21" ? s21_ : s11_;
    std::string out;
    for (std::size_t i = 0; i < hz_.size(); ++i) {
      if (i) out += ",";
      char hz[40];
      std::snprintf(hz, sizeof hz, "%.17g", hz_[i]);
      out += std::string("[") + hz + "," + number(values[i].real()) + "," +
             number(values[i].imag()) + "]";
    }
    return out;
  }
  return "ERROR";
}

}  // namespace keplo::sim
