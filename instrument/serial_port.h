#pragma once
// A POSIX serial port (the analysers' USB CDC ports, /dev/ttyACM0): opened without becoming the
// controlling terminal, held exclusively (TIOCEXCL) so another program cannot write into a sweep,
// switched to raw 8-bit mode, and put back as it was found when closed. Every read and write waits
// with poll() for at most its timeout. Errors are InstrumentError (instrument/byte_link.h) with
// a sentence that says what to do: permission denied names the dialout group; a device that goes
// away mid-sweep says so.

#include <termios.h>

#include <string>

#include "instrument/byte_link.h"

namespace keplo {

class SerialPort : public ByteLink {
 public:
  explicit SerialPort(const std::string& path);
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  void write(std::string_view bytes, double timeout_s) override;
  std::string read(double timeout_s) override;
  const std::string& name() const override { return path_; }
  // Puts the settings back and closes; idempotent (the destructor calls it).
  void close();

 private:
  [[noreturn]] void vanished();
  std::string path_;
  int fd_ = -1;
  termios saved_{};
};

// The sentence for an open() that failed with `error_number` (errno) on `path`.
InstrumentError open_error(int error_number, const std::string& path);

}  // namespace keplo
