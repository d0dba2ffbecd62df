#pragma once
// A byte stream to an analyser (a serial port, a TCP socket) and the errors every port gives, so
// that a protocol's state machine (instrument/vna_protocol.h) runs over any of them.
//
//   InstrumentError   what went wrong, as a kind and one sentence for the user
//   ByteLink          write(bytes, timeout) all or throw; read(timeout) what came, "" when
//                     nothing did in time (or a signal came: the caller checks its flag)
//   run_protocol      drives a protocol over a link until DONE; throws InstrumentError for a
//                     FAILED protocol, a port that fails, or `interrupted` set (Ctrl+C)

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "instrument/vna_protocol.h"

namespace keplo {

class InstrumentError : public std::runtime_error {
 public:
  enum class Kind {
    PERMISSION,   // the port may not be opened by this user
    BUSY,         // another program holds it
    MISSING,      // no such device (or no analyser found)
    NOT_A_PORT,   // not a serial port
    VANISHED,     // it went away while in use
    REFUSED,      // nothing listens at the address
    TIMEOUT,      // a write that did not go
    PROTOCOL,     // the device answered wrongly (the protocol's sentence)
    INTERRUPTED,  // the user asked to stop
    CHOICE,       // more than one analyser: the user must pick one
    CALIBRATION,  // a calibration that cannot be made or applied
  };
  InstrumentError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class ByteLink {
 public:
  virtual ~ByteLink() = default;
  virtual void write(std::string_view bytes, double timeout_s) = 0;
  virtual std::string read(double timeout_s) = 0;
  virtual const std::string& name() const = 0;
};

struct RunOptions {
  const volatile std::sig_atomic_t* interrupted = nullptr;
  std::function<void()> on_progress;  // called after each piece of the answer
};

void run_protocol(VnaProtocol& protocol, ByteLink& link, const RunOptions& options = {});

}  // namespace keplo
