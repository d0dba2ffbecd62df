#pragma once
// An analyser opened by name, for the commands that sweep: a device name made into a port and a
// protocol, and sweeps averaged over it. Only this layer and the platforms know a port; the
// commands above name the device and take sweeps.
//
//   "auto"               the only analyser plugged in (instrument/discovery.h)
//   PATH                 a serial port; its protocol from its USB ids, else the one asked,
//                        else the NanoVNA console
//   "tcp:HOST[:PORT]"    LibreVNA-GUI's SCPI server (port 19542 by default)
//   protocol             "console", "v2" or "scpi" (or "" for what the ids say)

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "instrument/byte_link.h"
#include "instrument/discovery.h"
#include "instrument/vna_protocol.h"

namespace keplo {

class Analyser {
 public:
  // Throws InstrumentError when the device cannot be found or opened, std::invalid_argument for
  // a protocol that is none of the three or a tcp: name without a host or with a bad port.
  Analyser(const std::string& device, const std::string& protocol, const SystemRoots& roots = {});
  // Sweeps `average` times (raw values averaged point by point); `progress` gets the fraction
  // done of all of them, now and then. Throws InstrumentError.
  RawSweep sweep(const SweepPlan& plan, int average, const volatile std::sig_atomic_t* interrupted,
                 const std::function<void(double)>& progress = {});
  // What the device said of itself at the last sweep.
  const DeviceIdentity& identity() const { return identity_; }
  const std::string& where() const { return where_; }

 private:
  std::unique_ptr<ByteLink> link_;
  std::string protocol_;
  std::string where_;
  DeviceIdentity identity_;
};

}  // namespace keplo
