// The ports: the serial port on a pseudo-terminal (raw, exclusive, timeouts, restored on close,
// the device going away), the sentences of failed opens, the TCP client on loopback, and the
// discovery of analysers on a fake sysfs tree.

#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "instrument/discovery.h"
#include "instrument/serial_port.h"
#include "instrument/tcp_link.h"
#include "support/temp_dir.h"

namespace keplo {
namespace {

using Kind = InstrumentError::Kind;

// A pty master of the test's own, so that a test can close it alone (the device unplugged).
struct Master {
  int fd = -1;
  std::string slave;
  Master() {
    fd = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0);
    grantpt(fd);
    unlockpt(fd);
    slave = ptsname(fd);
  }
  ~Master() { close_now(); }
  void close_now() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  std::string read_some() {
    char buffer[256];
    for (int i = 0; i < 100; ++i) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
};

Kind kind_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const InstrumentError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no InstrumentError";
  return Kind::PROTOCOL;
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

TEST(SerialPort, RawExclusiveAndRestoredOnClose) {
  Master master;
  // A second descriptor on the slave shows its settings while the port holds it.
  const int watch = ::open(master.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watch, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(watch, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);  // a fresh pty is cooked: raw mode must be made
  {
    SerialPort port(master.slave);
    termios during{};
    ASSERT_EQ(tcgetattr(watch, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
#ifdef TIOCGEXCL
    int exclusive = 0;
    ASSERT_EQ(ioctl(watch, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
#endif
    port.write("scan 1 2 3\r", 1);
    EXPECT_EQ(master.read_some(), "scan 1 2 3\r");  // CR untouched, not echoed by the tty
    ASSERT_EQ(::write(master.fd, "\x8f\x00\r\n", 4), 4);
    std::string got;
    for (int i = 0; i < 20 && got.size() < 4; ++i) got += port.read(0.1);
    EXPECT_EQ(got, std::string("\x8f\x00\r\n", 4));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.read(0.05), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  termios after{};
  ASSERT_EQ(tcgetattr(watch, &after), 0);
  EXPECT_TRUE(same_settings(before, after));
#ifdef TIOCGEXCL
  int exclusive = 1;
  ASSERT_EQ(ioctl(watch, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
#endif
  ::close(watch);
}

TEST(SerialPort, ADeviceThatGoesAwayIsSaidSo) {
  Master master;
  SerialPort port(master.slave);
  master.close_now();
  EXPECT_EQ(kind_of([&] {
              for (int i = 0; i < 10; ++i) port.read(0.1);
            }),
            Kind::VANISHED);
  try {
    port.read(0.1);
  } catch (const InstrumentError& e) {
    EXPECT_NE(std::string(e.what()).find("went away"), std::string::npos) << e.what();
  }
  port.close();  // the settings cannot go back to a vanished device, and that is no error
}

TEST(SerialPort, OpenFailuresSayWhatToDo) {
  const InstrumentError denied = open_error(EACCES, "/dev/ttyACM0");
  EXPECT_EQ(denied.kind(), Kind::PERMISSION);
  EXPECT_NE(std::string(denied.what()).find("'dialout' group"), std::string::npos);
  EXPECT_EQ(open_error(EBUSY, "/dev/ttyACM0").kind(), Kind::BUSY);

  test::TempDir dir;
  dir.write("plain.txt", "not a tty");
  EXPECT_EQ(kind_of([&] { SerialPort port(dir.file("plain.txt")); }), Kind::NOT_A_PORT);
  EXPECT_EQ(kind_of([&] { SerialPort port(dir.file("ttyACM9")); }), Kind::MISSING);
}

// A loopback listener on a free port: accepts one client and runs `serve` on it.
struct Listener {
  int fd = -1;
  int port = 0;
  std::thread thread;
  explicit Listener(std::function<void(int)> serve) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    ::listen(fd, 1);
    thread = std::thread([this, serve] {
      const int client = ::accept(fd, nullptr, nullptr);
      if (client >= 0) {
        serve(client);
        ::close(client);
      }
    });
  }
  ~Listener() {
    thread.join();
    ::close(fd);
  }
};

TEST(TcpLink, ExchangesBytesAndSaysWhenTheServerCloses) {
  Listener listener([](int client) {
    char buffer[64];
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n > 0) ::send(client, buffer, static_cast<std::size_t>(n), 0);
  });
  TcpLink link("127.0.0.1", listener.port);
  link.write("*IDN?\n", 1);
  std::string got;
  for (int i = 0; i < 20 && got.size() < 6; ++i) got += link.read(0.1);
  EXPECT_EQ(got, "*IDN?\n");
  EXPECT_EQ(kind_of([&] {
              for (int i = 0; i < 20; ++i) link.read(0.1);
            }),
            Kind::VANISHED);
}

TEST(TcpLink, NothingListeningIsRefused) {
  int port = 0;
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    ::close(fd);  // free again, and nobody listens there
  }
  EXPECT_EQ(kind_of([&] { TcpLink link("127.0.0.1", port, 1); }), Kind::REFUSED);
}

// sys/class/tty/NAME/device -> the USB interface, whose parent holds idVendor and idProduct, as
// the kernel lays them out; dev/NAME and dev/serial/by-id/LINK -> ../../NAME.
class FakeSystem : public ::testing::Test {
 protected:
  void add_tty(const std::string& name, const std::string& vendor, const std::string& product,
               const std::string& by_id = "") {
    namespace fs = std::filesystem;
    const fs::path root = dir.path();
    const fs::path usb = root / "sys/devices/pci0/usb1" / ("1-" + name);
    fs::create_directories(usb / (name + ":1.0"));
    if (!vendor.empty()) {
      dir.write("sys/devices/pci0/usb1/1-" + name + "/idVendor", vendor + "\n");
      dir.write("sys/devices/pci0/usb1/1-" + name + "/idProduct", product + "\n");
    }
    fs::create_directories(root / "sys/class/tty" / name);
    fs::create_symlink(usb / (name + ":1.0"), root / "sys/class/tty" / name / "device");
    fs::create_directories(root / "dev/serial/by-id");
    dir.write("dev/" + name, "");
    if (!by_id.empty()) fs::create_symlink("../../" + name, root / "dev/serial/by-id" / by_id);
  }
  SystemRoots roots() const {
    return {dir.file("sys/class/tty"), dir.file("dev"), dir.file("dev/serial/by-id")};
  }
  test::TempDir dir;
};

TEST_F(FakeSystem, FindsTheKnownAnalysersWithTheirStableNames) {
  add_tty("ttyACM0", "0483", "5740", "usb-nanovna.com_NanoVNA-H4_400-if00");
  add_tty("ttyACM1", "04B4", "0008");
  add_tty("ttyUSB0", "0403", "6001", "usb-FTDI_FT232R-if00-port0");      // a plain USB serial cable
  std::filesystem::create_directories(dir.file("sys/class/tty/ttyS0"));  // no USB device at all

  const std::vector<FoundAnalyser> found = find_analysers(roots());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, dir.file("dev/ttyACM0"));
  EXPECT_EQ(found[0].protocol, "nanovna-console");
  EXPECT_EQ(found[0].by_id, dir.file("dev/serial/by-id/usb-nanovna.com_NanoVNA-H4_400-if00"));
  EXPECT_EQ(found[1].protocol, "nanovna-v2");
  EXPECT_EQ(found[1].usb_id, "04b4:0008");
  EXPECT_EQ(found[1].by_id, "");
  EXPECT_EQ(usb_id_of_tty("ttyUSB0", roots()), "0403:6001");
  EXPECT_EQ(usb_id_of_tty("ttyS0", roots()), "");

  // Two: the user picks, from one line that names each --device.
  try {
    choose_analyser(found);
    ADD_FAILURE() << "chose one of two";
  } catch (const InstrumentError& e) {
    const std::string what = e.what();
    EXPECT_EQ(e.kind(), Kind::CHOICE);
    EXPECT_EQ(what.find('\n'), std::string::npos);
    EXPECT_NE(what.find("--device " + found[0].by_id), std::string::npos) << what;
    EXPECT_NE(what.find("--device " + found[1].path), std::string::npos) << what;
  }
  EXPECT_EQ(choose_analyser({found[1]}).path, found[1].path);
  EXPECT_EQ(kind_of([] { choose_analyser({}); }), Kind::MISSING);
}

TEST_F(FakeSystem, NoTreeFindsNothing) { EXPECT_TRUE(find_analysers(roots()).empty()); }

}  // namespace
}  // namespace keplo
