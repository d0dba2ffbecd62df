#pragma once
// `keplo sweep`: takes a sweep from a network analyser (a NanoVNA on USB, a NanoVNA V2, or
// LibreVNA-GUI over TCP), corrects it with a host calibration (keplo cal) when one is given, and
// writes it as a Touchstone file whose '!' header names the instrument, its firmware, the
// calibration and the time.

#include <ostream>
#include <string>
#include <vector>

namespace keplo {

// Returns the exit status (cli/exit_status.h). Progress goes to `err`, as a bar when `terminal`
// (by default, when standard error is one).
int run_sweep_command(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err);
int run_sweep_with_progress(const std::vector<std::string>& arguments, std::ostream& out,
                            std::ostream& err, bool terminal);

// The sweep as a Touchstone 1.1 file (RI, Hz, 50 ohm): a .s2p holds S11 and S21 measured and
// S12, S22 as 0 (a one-path analyser measures neither, and the header says so); a .s1p holds S11.
// `header` lines are written after "! ", first.
struct RawSweep;
std::string sweep_touchstone(const RawSweep& sweep, int ports,
                             const std::vector<std::string>& header);

}  // namespace keplo
