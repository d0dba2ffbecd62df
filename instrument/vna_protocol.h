#pragma once
// What every analyser's protocol shares. A protocol is a state machine with no I/O of its own: it
// is fed the bytes that came (and the time that passed) and answers with the next Step, the bytes
// to write and how long to wait for an answer. So the same machine runs over a serial port, a
// TCP socket or a test's byte string, split wherever the transport splits it.
//
//   SweepPlan        start and stop Hz, points, the IF bandwidth (0: the device's own)
//   RawSweep         what the device measured: hz as it reports them, S11 and S21 at each
//                    (uncorrected where the device can give that; device_corrected says when not)
//   DeviceIdentity   the kind of protocol, the model and the firmware it named
//   Step             write these bytes, then wait up to wait_s for bytes; WORKING until DONE or
//                    FAILED (error: one sentence for the user)
//   VnaProtocol      start() for the first step; feed(bytes, elapsed_s) with what came within
//                    the wait (empty when it ran out) and the seconds since the last step
//                    fraction_done() says how far the sweep has come
//   linear_hz        the plan's frequencies, start and stop included

#include <string>
#include <string_view>
#include <vector>

#include "numeric/exact_complex.h"

namespace keplo {

struct SweepPlan {
  double start_hz = 1e6;
  double stop_hz = 30e6;
  int points = 101;
  double ifbw_hz = 0;
};

struct RawSweep {
  std::vector<double> hz;
  std::vector<Complex> s11;
  std::vector<Complex> s21;
  bool device_corrected = false;  // the device applied its own calibration (no raw mode)
};

struct DeviceIdentity {
  std::string protocol;  // "nanovna-console", "nanovna-v2", "scpi"
  std::string model;
  std::string firmware;
};

struct Step {
  enum class State { WORKING, DONE, FAILED };
  State state = State::WORKING;
  std::string write;
  double wait_s = 0;
  std::string error;

  static Step send(std::string bytes, double wait_s) {
    return {State::WORKING, std::move(bytes), wait_s, {}};
  }
  static Step done() { return {State::DONE, {}, 0, {}}; }
  static Step failed(std::string why) { return {State::FAILED, {}, 0, std::move(why)}; }
};

class VnaProtocol {
 public:
  virtual ~VnaProtocol() = default;
  virtual Step start() = 0;
  virtual Step feed(std::string_view bytes, double elapsed_s) = 0;
  virtual const DeviceIdentity& identity() const = 0;
  virtual const RawSweep& sweep() const = 0;
  // How much of the sweep has come, 0 to 1, for a progress report.
  virtual double fraction_done() const = 0;
};

std::vector<double> linear_hz(const SweepPlan& plan);

// A plan the devices can take: 2 or more points, 0 < start < stop, finite; "" or why not.
std::string check_plan(const SweepPlan& plan);

// Bytes for an error message: printable ASCII kept, anything else as \xNN, cut to `limit`.
std::string printable_bytes(std::string_view bytes, std::size_t limit = 40);

}  // namespace keplo
