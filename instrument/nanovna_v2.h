#pragma once
// The NanoVNA V2's binary register protocol (USB CDC, VID 04B4 PID 0008), as a state machine (see
// instrument/vna_protocol.h). Every request is an opcode and a register address:
//   NOP 0x00, INDICATE 0x0d, READ 0x10 / READ2 0x11 / READ4 0x12 (1, 2 or 4 bytes back),
//   READFIFO 0x18 ADDR N (N records of 32 bytes back), WRITE 0x20 / WRITE2 0x21 / WRITE4 0x22 /
//   WRITE8 0x23 ADDR VALUE (little-endian, nothing back).
// Registers: 0x00 sweep start Hz (8 bytes), 0x10 step Hz (8), 0x20 points (2), 0x22 values per
// frequency (2), 0x30 the values FIFO (a write clears it), 0xf0 device variant (2 for a V2),
// 0xf1 protocol version (1), 0xf2 hardware revision, 0xf3 and 0xf4 firmware major and minor.
// A FIFO record: fwd0, rev0, rev1 as int32 real and imaginary parts, the frequency's index
// (uint16), then bytes the firmwares use differently (not read). The values are raw: S11 is
// rev0 / fwd0 and S21 rev1 / fwd0.
//
// The machine resets the parser with NOPs (zero bytes), drops whatever the device had left to
// send, reads the identity, then per segment of at most max_points sets the registers, clears the
// FIFO and reads records until every index of the segment has come (the device sweeps over and
// over; a record's index places it).

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/vna_protocol.h"

namespace keplo {

namespace v2 {
inline constexpr std::uint8_t NOP = 0x00, INDICATE = 0x0d, READ = 0x10, READ2 = 0x11, READ4 = 0x12,
                              READFIFO = 0x18, WRITE = 0x20, WRITE2 = 0x21, WRITE4 = 0x22,
                              WRITE8 = 0x23;
inline constexpr std::uint8_t SWEEP_START = 0x00, SWEEP_STEP = 0x10, SWEEP_POINTS = 0x20,
                              VALUES_PER_FREQUENCY = 0x22, VALUES_FIFO = 0x30,
                              DEVICE_VARIANT = 0xf0, PROTOCOL_VERSION = 0xf1,
                              HARDWARE_REVISION = 0xf2, FIRMWARE_MAJOR = 0xf3,
                              FIRMWARE_MINOR = 0xf4;
inline constexpr std::size_t RECORD_SIZE = 32;
inline constexpr std::size_t MOST_PER_READ = 255;
}  // namespace v2

struct V2Options {
  std::size_t max_points = 1024;  // per segment
  double quiet_s = 0.05;          // after the reset, for stale bytes to come and be dropped
  double command_s = 2;
  double per_point_s = 0.01;  // the FIFO's wait grows with what it must measure
};

class NanoVnaV2 : public VnaProtocol {
 public:
  explicit NanoVnaV2(SweepPlan plan, V2Options options = {});
  Step start() override;
  Step feed(std::string_view bytes, double elapsed_s) override;
  const DeviceIdentity& identity() const override { return identity_; }
  const RawSweep& sweep() const override { return sweep_; }
  double fraction_done() const override {
    return static_cast<double>(segment_first_ + (phase_ == Phase::FIFO ? have_count_ : 0)) /
           static_cast<double>(plan_.points < 1 ? 1 : plan_.points);
  }

 private:
  enum class Phase { QUIET, IDENTIFY, FIFO, FINISHED };
  Step fail(std::string why);
  Step expect(Phase phase, std::string bytes, std::size_t answer_size, double timeout_s);
  Step begin_segment();
  Step read_fifo();
  Step take_records();

  SweepPlan plan_;
  V2Options options_;
  DeviceIdentity identity_;
  RawSweep sweep_;
  Phase phase_ = Phase::QUIET;
  std::string buffer_;
  std::size_t answer_size_ = 0;
  double waited_s_ = 0, timeout_s_ = 0;
  std::uint64_t start_hz_ = 0, step_hz_ = 0;
  std::size_t segment_first_ = 0, segment_points_ = 0;
  std::vector<bool> have_;
  std::size_t have_count_ = 0;
  std::size_t reads_ = 0;
};

}  // namespace keplo
