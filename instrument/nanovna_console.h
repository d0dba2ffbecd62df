#pragma once
// The NanoVNA's text console (USB CDC, VID 0483 PID 5740), as a state machine (see
// instrument/vna_protocol.h). A command is its text and "\r"; the device echoes it, ends lines
// with "\r\n" and ends each answer with the prompt "ch> " (some firmware "\r\nch> ").
//
// The machine first finds the prompt (so bytes left from an earlier session are dropped), then asks
// `version`, `info` and `help` (the commands this firmware has). It sweeps with
// `scan START STOP POINTS MASK`, asking for frequencies, S11, S21, without the device's own
// calibration, in binary (mask 0x8f); firmware that ignores the binary bit answers in text, which
// it reads as well. Firmware without `scan` is swept with `sweep`, then `frequencies`, `data 0` and
// `data 1`, which are the device's corrected values. More points than the firmware holds (it says
// "exceeds range N"; old firmware holds 101) are taken as segments of the one grid. `bandwidth` is
// sent as the firmware takes it: a divider where it shows "N (F Hz)", hertz elsewhere.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "instrument/vna_protocol.h"

namespace keplo {

struct ConsoleTimeouts {
  double command_s = 3;  // any command's answer
  // A scan: this plus per_point_s for each point, and 3 / IF bandwidth more per point when the
  // plan sets one (a point takes some periods of the IF filter: 10 Hz makes a slow sweep).
  double scan_base_s = 5;
  double per_point_s = 0.05;
  double settle_s = 0.3;  // firmware without scan: between `sweep`/`resume` and `pause`
};

class NanoVnaConsole : public VnaProtocol {
 public:
  explicit NanoVnaConsole(SweepPlan plan, ConsoleTimeouts timeouts = {});
  Step start() override;
  Step feed(std::string_view bytes, double elapsed_s) override;
  const DeviceIdentity& identity() const override { return identity_; }
  const RawSweep& sweep() const override { return sweep_; }
  double fraction_done() const override {
    return grid_.empty()
               ? 0
               : static_cast<double>(sweep_.hz.size()) / static_cast<double>(grid_.size());
  }
  // What `help` listed (for tests and the report).
  const std::set<std::string>& commands() const { return commands_; }

 private:
  enum class Phase {
    SYNC,
    VERSION,
    INFO,
    HELP,
    BANDWIDTH_QUERY,
    BANDWIDTH_SET,
    SCAN,
    SWEEP,
    RESUME,
    SETTLE,
    PAUSE,
    FREQUENCIES,
    DATA0,
    DATA1,
    FINISHED
  };

  Step command(Phase phase, std::string text, double timeout_s);
  Step next_after(Phase finished);
  Step begin_segment();
  Step answer(std::string_view reply);  // a text answer, prompt removed
  Step scan_answer();                   // binary or text, from buffer_
  Step take_points(std::size_t count, const std::string& what);
  Step fail(std::string why);
  std::size_t segment_points() const { return segment_last_ - segment_first_ + 1; }

  SweepPlan plan_;
  ConsoleTimeouts timeouts_;
  DeviceIdentity identity_;
  RawSweep sweep_;
  std::set<std::string> commands_;
  std::vector<double> grid_;

  Phase phase_ = Phase::SYNC;
  std::string sent_;  // the command awaiting its echo
  bool echoed_ = false;
  std::string buffer_;  // bytes not yet consumed
  double waited_s_ = 0;
  double timeout_s_ = 0;
  std::size_t max_points_ = 0;  // what the firmware holds; 0 until known
  std::size_t segment_first_ = 0, segment_last_ = 0;
  std::vector<double> segment_hz_;
  std::vector<Complex> segment_s11_;
  bool bandwidth_divider_ = false;
  double bandwidth_base_hz_ = 0;
};

}  // namespace keplo
