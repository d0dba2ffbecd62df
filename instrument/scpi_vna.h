#pragma once
// SCPI over TCP as LibreVNA-GUI serves it (port 19542 by default), as a state machine (see
// instrument/vna_protocol.h). Lines end "\n"; every command is answered by a line, empty when it
// went well, and every query by its value. The machine asks *IDN? and :DEV:CONN? (a GUI with no
// analyser behind it says "Not connected"), sets the sweep (:DEV:MODE VNA, :VNA:SWEEP FREQUENCY,
// :VNA:FREQuency:START/STOP, :VNA:ACQuisition:POINTS, :VNA:ACQuisition:IFBW, averaging 1), polls
// :VNA:ACQuisition:FINished? until TRUE, then reads :VNA:TRACE:DATA? S11 and S21, each
// "[hz,re,im],[hz,re,im],...". The GUI applies its own calibration if one is active.

#include <functional>
#include <string>
#include <vector>

#include "instrument/vna_protocol.h"

namespace keplo {

struct ScpiOptions {
  double command_s = 3;
  double poll_s = 0.05;       // between FINished? queries
  double acquisition_s = 60;  // for the whole sweep to finish
};

class ScpiVna : public VnaProtocol {
 public:
  explicit ScpiVna(SweepPlan plan, ScpiOptions options = {});
  Step start() override;
  Step feed(std::string_view bytes, double elapsed_s) override;
  const DeviceIdentity& identity() const override { return identity_; }
  const RawSweep& sweep() const override { return sweep_; }
  double fraction_done() const override {
    return finished_ && !sweep_.s21.empty() ? 1
           : script_.empty()                ? 0
                             : static_cast<double>(current_) / static_cast<double>(script_.size());
  }

 private:
  // A line to send and what to make of its answer: the next Step.
  struct Exchange {
    std::string line;
    std::function<Step(const std::string&)> on_answer;
  };
  Step fail(std::string why);
  Step ask(std::size_t index);
  Step next() { return ask(current_ + 1); }
  Step setting(const std::string& answer);
  // "" when the trace is whole, else what is wrong with it.
  std::string read_trace(const std::string& answer, std::vector<Complex>& into, const char* name);

  SweepPlan plan_;
  ScpiOptions options_;
  DeviceIdentity identity_;
  RawSweep sweep_;
  std::vector<Exchange> script_;
  std::size_t current_ = 0;
  std::string buffer_;
  double waited_s_ = 0, timeout_s_ = 0;
  double polled_s_ = 0;  // time spent waiting for the acquisition
  bool pausing_ = false;
  bool finished_ = false;
};

}  // namespace keplo
