#include "instrument/analyser.h"

#include <limits.h>
#include <stdlib.h>

#include <stdexcept>

#include "instrument/nanovna_console.h"
#include "instrument/nanovna_v2.h"
#include "instrument/scpi_vna.h"
#include "instrument/serial_port.h"
#include "instrument/tcp_link.h"

namespace keplo {

namespace {

constexpr int SCPI_PORT = 19542;

std::string protocol_named(const std::string& name) {
  if (name == "console" || name == "nanovna-console") return "nanovna-console";
  if (name == "v2" || name == "nanovna-v2") return "nanovna-v2";
  if (name == "scpi") return "scpi";
  throw std::invalid_argument("unknown protocol '" + name + "' (console, v2 or scpi)");
}

std::unique_ptr<VnaProtocol> make_protocol(const std::string& protocol, const SweepPlan& plan) {
  if (protocol == "nanovna-v2") return std::make_unique<NanoVnaV2>(plan);
  if (protocol == "scpi") return std::make_unique<ScpiVna>(plan);
  return std::make_unique<NanoVnaConsole>(plan);
}

}  // namespace

Analyser::Analyser(const std::string& device, const std::string& protocol,
                   const SystemRoots& roots) {
  const std::string forced = protocol.empty() ? "" : protocol_named(protocol);
  if (device.rfind("tcp:", 0) == 0) {
    const std::string address = device.substr(4);
    const std::size_t colon = address.rfind(':');
    std::string host = address;
    int port = SCPI_PORT;
    if (colon != std::string::npos) {
      host = address.substr(0, colon);
      try {
        std::size_t used = 0;
        port = std::stoi(address.substr(colon + 1), &used);
        if (used != address.size() - colon - 1) throw std::invalid_argument("port");
      } catch (const std::exception&) {
        throw std::invalid_argument("'" + device + "': the TCP port must be a number");
      }
    }
    if (host.empty()) throw std::invalid_argument("'" + device + "': no host");
    protocol_ = forced.empty() ? "scpi" : forced;
    link_ = std::make_unique<TcpLink>(host, port);
    where_ = host + ":" + std::to_string(port);
    return;
  }
  std::string path = device;
  std::string found_protocol;
  if (device == "auto") {
    const FoundAnalyser chosen = choose_analyser(find_analysers(roots));
    path = chosen.path;
    found_protocol = chosen.protocol;
  } else {
    char resolved[PATH_MAX];
    const std::string real = realpath(device.c_str(), resolved) != nullptr ? resolved : device;
    found_protocol = protocol_for_usb(usb_id_of_tty(real.substr(real.rfind('/') + 1), roots));
  }
  protocol_ = !forced.empty()           ? forced
              : !found_protocol.empty() ? found_protocol
                                        : std::string("nanovna-console");
  link_ = std::make_unique<SerialPort>(path);
  where_ = path;
}

RawSweep Analyser::sweep(const SweepPlan& plan, int average,
                         const volatile std::sig_atomic_t* interrupted,
                         const std::function<void(double)>& progress) {
  RawSweep sum;
  for (int k = 0; k < average; ++k) {
    auto protocol = make_protocol(protocol_, plan);
    RunOptions options;
    options.interrupted = interrupted;
    if (progress) {
      options.on_progress = [&] {
        progress((k + protocol->fraction_done()) / static_cast<double>(average));
      };
    }
    run_protocol(*protocol, *link_, options);
    identity_ = protocol->identity();
    const RawSweep& one = protocol->sweep();
    if (k == 0) {
      sum = one;
      continue;
    }
    if (one.hz != sum.hz) {
      throw InstrumentError(InstrumentError::Kind::PROTOCOL,
                            where_ + ": the sweeps to average lie at different frequencies");
    }
    for (std::size_t i = 0; i < sum.hz.size(); ++i) {
      sum.s11[i] += one.s11[i];
      sum.s21[i] += one.s21[i];
    }
  }
  for (std::size_t i = 0; i < sum.hz.size(); ++i) {
    sum.s11[i] /= average;
    sum.s21[i] /= average;
  }
  if (progress) progress(1);
  return sum;
}

}  // namespace keplo
