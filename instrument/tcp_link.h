#pragma once
// A TCP client for an analyser's SCPI server (LibreVNA-GUI listens on 19542): connect with a
// timeout, then reads and writes that wait with poll() as the serial port's do.

#include <string>

#include "instrument/byte_link.h"

namespace keplo {

class TcpLink : public ByteLink {
 public:
  // Throws InstrumentError: REFUSED when nothing listens, MISSING when the host is unknown,
  // TIMEOUT when the connection is not made in time.
  TcpLink(const std::string& host, int port, double timeout_s = 3);
  ~TcpLink() override;
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;

  void write(std::string_view bytes, double timeout_s) override;
  std::string read(double timeout_s) override;
  const std::string& name() const override { return name_; }

 private:
  [[noreturn]] void vanished();
  std::string name_;
  int fd_ = -1;
};

}  // namespace keplo
