// vna_sim: a simulated network analyser as a real device on this machine, for the end-to-end
// tests: the NanoVNA console or the V2 register protocol on a pseudo-terminal, or LibreVNA-GUI's
// SCPI server on a TCP port of 127.0.0.1. The first line on standard output is where it is (the
// pty's path, or 127.0.0.1:PORT); then it answers until the host is quiet for --idle seconds or
// --lifetime runs out, whichever is first, and stops by itself.
//
// Its answers are written in random pieces with random short pauses (--split-seed, --delay-ms),
// and it can misbehave on request (--misbehave): "stale" (output left from before, ahead of the
// first prompt), "garbage" (noise inside the sweep's answer), "stall" (half the sweep's answer,
// then nothing), "vanish" (half of it, then the port goes away), "wrong-device" (something else
// answers). Every byte it receives goes to --log, so that a test can see that no byte of a
// command was lost or doubled. --box-seed 0 is an ideal error box (raw data as the part's own).
// --part-file names a file holding the part connected ("short", "resistor 200"), read again before
// each answer, so that a calibration can change it.
//
// Usage: vna_sim --kind console|console-old|v2|scpi [--long-prompt] [--text] [--max-points N]
//                [--part WORDS] [--part-file FILE] [--box-seed N] [--noise-seed N] [--sigma S]
//                [--misbehave WHAT] [--split-seed N] [--delay-ms N] [--idle S] [--lifetime S]
//                [--log FILE]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "vna_sim/simulated_vna.h"

namespace {

using namespace keplo;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string kind = "console";
  bool long_prompt = false;
  bool text = false;
  std::size_t max_points = 401;
  std::string part = "resistor 200";
  std::string part_file;
  std::uint64_t box_seed = 1, noise_seed = 2, split_seed = 3;
  double sigma = 3.16e-4;
  std::string misbehave = "none";
  int delay_ms = 2;
  double idle_s = 5, lifetime_s = 60;
  std::string log;
};

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "vna_sim: " << why << "\n";
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--kind") {
      o.kind = value();
    } else if (a == "--long-prompt") {
      o.long_prompt = true;
    } else if (a == "--text") {
      o.text = true;
    } else if (a == "--max-points") {
      o.max_points = std::stoul(value());
    } else if (a == "--part") {
      o.part = value();
    } else if (a == "--part-file") {
      o.part_file = value();
    } else if (a == "--box-seed") {
      o.box_seed = std::stoull(value());
    } else if (a == "--noise-seed") {
      o.noise_seed = std::stoull(value());
    } else if (a == "--split-seed") {
      o.split_seed = std::stoull(value());
    } else if (a == "--sigma") {
      o.sigma = std::stod(value());
    } else if (a == "--misbehave") {
      o.misbehave = value();
    } else if (a == "--delay-ms") {
      o.delay_ms = std::stoi(value());
    } else if (a == "--idle") {
      o.idle_s = std::stod(value());
    } else if (a == "--lifetime") {
      o.lifetime_s = std::stod(value());
    } else if (a == "--log") {
      o.log = value();
    } else {
      usage("unknown option " + a);
    }
  }
  if (o.kind != "console" && o.kind != "console-old" && o.kind != "v2" && o.kind != "scpi") {
    usage("unknown kind " + o.kind);
  }
  return o;
}

// The device behind the transport: bytes in, bytes out, with the misbehaviour applied.
class Device {
 public:
  explicit Device(const Options& o)
      : o_(o),
        bench_(
            o.box_seed == 0 ? sim::ErrorBoxModel::ideal() : sim::ErrorBoxModel::random(o.box_seed),
            sim::Part::parse(o.part), o.sigma, o.noise_seed),
        random_(static_cast<std::mt19937::result_type>(o.split_seed)) {
    sim::ConsoleDevice::Options console;
    console.has_scan = o.kind != "console-old";
    console.long_prompt = o.long_prompt;
    console.ignores_binary = o.text;
    console.max_points = o.kind == "console-old" ? 101 : o.max_points;
    if (!console.has_scan) console.version = "0.2.3";
    console_ = std::make_unique<sim::ConsoleDevice>(bench_, console);
    v2_ = std::make_unique<sim::V2Device>(bench_);
    scpi_ = std::make_unique<sim::ScpiDevice>(bench_);
  }

  // The answer to `bytes`; sets `vanish` when the port is to go away after writing it.
  std::string receive(const std::string& bytes, bool& vanish) {
    update_part();
    // Output left from before the host came: ahead of the first answer, as the opening of the
    // port has flushed what was queued.
    std::string stale;
    if (o_.misbehave == "stale" && !greeted_) stale = "0.12 -0.03\r\n\x9c\x01 stale ch> 3";
    greeted_ = true;
    if (!stale.empty()) return stale + console_->receive(bytes);
    if (o_.misbehave == "wrong-device") {
      if (o_.kind == "scpi") return bytes.find('\n') != std::string::npos ? "ERR\n" : "";
      return std::string(bytes.size() > 0 ? "OK\r\n" : "");  // a modem, not an analyser
    }
    std::string out = o_.kind == "v2"     ? v2_->receive(bytes)
                      : o_.kind == "scpi" ? scpi_->receive(bytes)
                                          : console_->receive(bytes);
    const bool sweep_answer = out.size() > 1000;  // only a sweep's answer is that long
    if (!sweep_answer || done_misbehaving_) return out;
    if (o_.misbehave == "garbage") {
      done_misbehaving_ = true;
      out.insert(out.size() / 3, "\x13\xfe#@garbage\r\n");
    } else if (o_.misbehave == "stall") {
      done_misbehaving_ = true;
      stalled_ = true;
      out.resize(out.size() / 2);
    } else if (o_.misbehave == "vanish") {
      done_misbehaving_ = true;
      vanish = true;
      out.resize(out.size() / 2);
    }
    return out;
  }
  bool stalled() const { return stalled_; }

  // Pieces of 1 to 64 bytes (sometimes the whole), each after a pause of up to --delay-ms.
  template <typename Write>
  void send(const std::string& out, Write write) {
    std::size_t at = 0;
    while (at < out.size()) {
      std::size_t size = random_() % 8 == 0 ? out.size() - at : 1 + random_() % 64;
      size = std::min(size, out.size() - at);
      if (o_.delay_ms > 0 && random_() % 4 == 0) {
        std::this_thread::sleep_for(
            std::chrono::microseconds(random_() % (1000 * static_cast<unsigned>(o_.delay_ms))));
      }
      write(out.data() + at, size);
      at += size;
    }
  }

 private:
  void update_part() {
    if (o_.part_file.empty()) return;
    std::ifstream in(o_.part_file);
    std::string words;
    std::getline(in, words);
    if (words.empty() || words == part_words_) return;
    part_words_ = words;
    try {
      bench_.set_part(sim::Part::parse(words));
    } catch (const std::exception& e) {
      std::cerr << "vna_sim: " << e.what() << "\n";
    }
  }

  const Options& o_;
  sim::Bench bench_;
  std::mt19937 random_;
  std::unique_ptr<sim::ConsoleDevice> console_;
  std::unique_ptr<sim::V2Device> v2_;
  std::unique_ptr<sim::ScpiDevice> scpi_;
  std::string part_words_;
  bool greeted_ = false;
  bool done_misbehaving_ = false;
  bool stalled_ = false;
};

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Serves one descriptor (the pty master or an accepted socket) until the host is quiet for the
// idle time or the deadline passes. False when the port is to vanish.
bool serve(int fd, Device& device, const Options& o, Clock::time_point deadline,
           std::ofstream& log) {
  auto last_input = Clock::now();
  char buffer[4096];
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready > 0 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return true;  // the host is gone (a socket closed)
      const std::string bytes(buffer, static_cast<std::size_t>(n));
      if (log) {
        log.write(bytes.data(), n);
        log.flush();
      }
      last_input = Clock::now();
      if (device.stalled()) continue;
      bool vanish = false;
      const std::string out = device.receive(bytes, vanish);
      device.send(out, [&](const char* d, std::size_t size) { write_all(fd, d, size); });
      if (vanish) return false;
    } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no host yet, or it left
    }
    if (Clock::now() - last_input > std::chrono::duration<double>(o.idle_s)) return true;
  }
  return true;
}

int run_pty(const Options& o, Device& device, std::ofstream& log) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("vna_sim: posix_openpt");
    return 1;
  }
  const char* name = ptsname(master);
  // Held open so that the master reads wait for the host instead of failing before it comes.
  const int keep = ::open(name, O_RDWR | O_NOCTTY);
  std::cout << name << std::endl;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(o.lifetime_s));
  const bool stay = serve(master, device, o, deadline, log);
  ::close(master);  // the host's next read fails: the device has gone
  if (!stay) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (keep >= 0) ::close(keep);
  return 0;
}

int run_tcp(const Options& o, Device& device, std::ofstream& log) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0) {
    std::perror("vna_sim: listen");
    return 1;
  }
  socklen_t size = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  std::cout << "127.0.0.1:" << ntohs(address.sin_port) << std::endl;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(o.lifetime_s));
  // A bounded number of clients, one after another.
  for (int client_count = 0; client_count < 8 && Clock::now() < deadline; ++client_count) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(o.idle_s * 1000)) <= 0) break;
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) break;
    int one = 1;  // each piece goes at once, as a GUI's socket sends its answer
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const bool stay = serve(client, device, o, deadline, log);
    ::close(client);
    if (!stay) break;
  }
  ::close(listener);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const Options o = parse(argc, argv);
  std::ofstream log;
  if (!o.log.empty()) log.open(o.log, std::ios::binary);
  try {
    Device device(o);
    return o.kind == "scpi" ? run_tcp(o, device, log) : run_pty(o, device, log);
  } catch (const std::exception& e) {
    std::cerr << "vna_sim: " << e.what() << "\n";
    return 2;
  }
}
