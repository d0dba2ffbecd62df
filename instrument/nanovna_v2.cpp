#include "instrument/nanovna_v2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace keplo {

namespace {

std::string le_bytes(std::uint64_t value, std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

std::uint64_t le_value(const std::string& bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

std::int32_t le_int32(const std::string& bytes, std::size_t at) {
  const auto bits = static_cast<std::uint32_t>(le_value(bytes, at, 4));
  return bits < 0x80000000u ? static_cast<std::int32_t>(bits)
                            : -static_cast<std::int32_t>(~bits) - 1;
}

std::string op(std::uint8_t code, std::uint8_t address) {
  return {static_cast<char>(code), static_cast<char>(address)};
}

}  // namespace

NanoVnaV2::NanoVnaV2(SweepPlan plan, V2Options options) : plan_(plan), options_(options) {
  identity_.protocol = "nanovna-v2";
}

Step NanoVnaV2::fail(std::string why) {
  phase_ = Phase::FINISHED;
  return Step::failed(std::move(why));
}

Step NanoVnaV2::expect(Phase phase, std::string bytes, std::size_t answer_size, double timeout_s) {
  phase_ = phase;
  answer_size_ = answer_size;
  waited_s_ = 0;
  timeout_s_ = timeout_s;
  return Step::send(std::move(bytes), timeout_s);
}

Step NanoVnaV2::start() {
  if (auto why = check_plan(plan_); !why.empty()) return fail(why);
  if (options_.max_points < 2) return fail("a segment must hold 2 points or more");
  start_hz_ = static_cast<std::uint64_t>(std::llround(plan_.start_hz));
  step_hz_ = static_cast<std::uint64_t>(
      std::llround((plan_.stop_hz - plan_.start_hz) / static_cast<double>(plan_.points - 1)));
  if (step_hz_ == 0) return fail("the sweep's points lie closer than 1 Hz");
  sweep_ = {};
  buffer_.clear();
  segment_first_ = 0;
  // Eight NOPs end any request a former session left half-sent; nothing answers them.
  return expect(Phase::QUIET, std::string(8, '\0'), 0, options_.quiet_s);
}

Step NanoVnaV2::feed(std::string_view bytes, double elapsed_s) {
  if (phase_ == Phase::FINISHED) return fail("the sweep has ended");
  buffer_.append(bytes);
  waited_s_ += elapsed_s;
  if (phase_ == Phase::QUIET) {
    buffer_.clear();
    if (waited_s_ < timeout_s_) return Step::send("", timeout_s_ - waited_s_);
    std::string reads;
    for (std::uint8_t address : {v2::DEVICE_VARIANT, v2::PROTOCOL_VERSION, v2::HARDWARE_REVISION,
                                 v2::FIRMWARE_MAJOR, v2::FIRMWARE_MINOR}) {
      reads += op(v2::READ, address);
    }
    return expect(Phase::IDENTIFY, reads, 5, options_.command_s);
  }
  if (buffer_.size() >= answer_size_) {
    if (buffer_.size() > answer_size_) {
      return fail("the device sent " + std::to_string(buffer_.size() - answer_size_) +
                  " bytes more than asked (\"" + printable_bytes(buffer_.substr(answer_size_)) +
                  "\"): is this a NanoVNA V2?");
    }
    if (phase_ == Phase::IDENTIFY) {
      const auto variant = static_cast<unsigned char>(buffer_[0]);
      const auto protocol = static_cast<unsigned char>(buffer_[1]);
      if (variant != 2 || protocol != 1) {
        return fail("the device reads as variant " + std::to_string(variant) + ", protocol " +
                    std::to_string(protocol) + ": not a NanoVNA V2 (variant 2, protocol 1)");
      }
      identity_.model =
          "NanoVNA V2 (hardware " + std::to_string(static_cast<unsigned char>(buffer_[2])) + ")";
      identity_.firmware = std::to_string(static_cast<unsigned char>(buffer_[3])) + "." +
                           std::to_string(static_cast<unsigned char>(buffer_[4]));
      buffer_.clear();
      return begin_segment();
    }
    return take_records();
  }
  if (waited_s_ >= timeout_s_) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", timeout_s_);
    if (phase_ == Phase::IDENTIFY) {
      return fail(std::string("no answer to the register reads within ") + seconds +
                  " s: is this a NanoVNA V2?");
    }
    return fail("the device stalled: " + std::to_string(buffer_.size()) + " of " +
                std::to_string(answer_size_) + " FIFO bytes within " + seconds + " s");
  }
  return Step::send("", timeout_s_ - waited_s_);
}

Step NanoVnaV2::begin_segment() {
  const auto total = static_cast<std::size_t>(plan_.points);
  if (segment_first_ >= total) {
    phase_ = Phase::FINISHED;
    return Step::done();
  }
  const std::size_t left = total - segment_first_;
  const std::size_t segments = (left + options_.max_points - 1) / options_.max_points;
  segment_points_ = std::max<std::size_t>(2, (left + segments - 1) / segments);
  segment_points_ = std::min(segment_points_, left);
  have_.assign(segment_points_, false);
  have_count_ = 0;
  reads_ = 0;
  const std::size_t at = sweep_.hz.size();
  sweep_.hz.resize(at + segment_points_);
  sweep_.s11.resize(at + segment_points_);
  sweep_.s21.resize(at + segment_points_);
  for (std::size_t i = 0; i < segment_points_; ++i) {
    sweep_.hz[at + i] = static_cast<double>(start_hz_ + step_hz_ * (segment_first_ + i));
  }
  std::string config =
      op(v2::WRITE8, v2::SWEEP_START) + le_bytes(start_hz_ + step_hz_ * segment_first_, 8) +
      op(v2::WRITE8, v2::SWEEP_STEP) + le_bytes(step_hz_, 8) + op(v2::WRITE2, v2::SWEEP_POINTS) +
      le_bytes(segment_points_, 2) + op(v2::WRITE2, v2::VALUES_PER_FREQUENCY) + le_bytes(1, 2) +
      op(v2::WRITE, v2::VALUES_FIFO) + le_bytes(0, 1);
  Step step = read_fifo();
  step.write = config + step.write;
  return step;
}

Step NanoVnaV2::read_fifo() {
  const std::size_t n = std::min(v2::MOST_PER_READ, segment_points_);
  ++reads_;
  std::string request = op(v2::READFIFO, v2::VALUES_FIFO) + static_cast<char>(n);
  return expect(Phase::FIFO, request, n * v2::RECORD_SIZE,
                options_.command_s + options_.per_point_s * static_cast<double>(n));
}

Step NanoVnaV2::take_records() {
  const std::size_t base = segment_first_;
  for (std::size_t at = 0; at + v2::RECORD_SIZE <= buffer_.size(); at += v2::RECORD_SIZE) {
    const double fwd_re = le_int32(buffer_, at), fwd_im = le_int32(buffer_, at + 4);
    const double rev0_re = le_int32(buffer_, at + 8), rev0_im = le_int32(buffer_, at + 12);
    const double rev1_re = le_int32(buffer_, at + 16), rev1_im = le_int32(buffer_, at + 20);
    const std::size_t index = static_cast<std::uint16_t>(le_value(buffer_, at + 24, 2));
    if (index >= segment_points_) {
      return fail("a FIFO record names point " + std::to_string(index) + " of a sweep of " +
                  std::to_string(segment_points_));
    }
    const Complex fwd(fwd_re, fwd_im);
    if (fwd_re == 0 && fwd_im == 0) {
      return fail("the device measured no forward wave at point " + std::to_string(index));
    }
    sweep_.s11[base + index] = Complex(rev0_re, rev0_im) / fwd;
    sweep_.s21[base + index] = Complex(rev1_re, rev1_im) / fwd;
    if (!have_[index]) {
      have_[index] = true;
      ++have_count_;
    }
  }
  buffer_.clear();
  if (have_count_ == segment_points_) {
    segment_first_ += segment_points_;
    return begin_segment();
  }
  const std::size_t most_reads = 3 * (segment_points_ / v2::MOST_PER_READ + 2);
  if (reads_ >= most_reads) {
    return fail("the FIFO gave " + std::to_string(have_count_) + " of " +
                std::to_string(segment_points_) + " points in " + std::to_string(reads_) +
                " reads");
  }
  return read_fifo();
}

}  // namespace keplo
