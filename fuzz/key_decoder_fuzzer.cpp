// The terminal key decoder on any byte stream, split into reads that arrive at times taken from
// the input. Every code it gives is a real key code, it never gives more keys than bytes came in,
// and after a long silence it holds nothing back: the next byte is decoded on its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "vt/key_decoder.h"

namespace {

// Steps of the clock between two reads: around the lone-Esc timeout and the stale-sequence time.
constexpr std::array<std::int64_t, 16> TIME_STEPS = {0,  0,  1,   2,   5,    10,   29,   30,
                                                     31, 50, 100, 999, 1000, 1001, 2000, 5000};
constexpr std::int64_t LONG_SILENCE_MS = 10000;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

void check_code(const keplo::KeyCode& code) {
  require(code.size() == 1 || code.size() == 2, "a key code of neither one nor two bytes");
  if (code.size() == 2) require(code.byte(0) == 0, "a two-byte code that does not start with 0");
  if (code.size() == 1) require(code.byte(0) != 0, "the one-byte code 0");
}

class DecoderRun {
 public:
  // The probe byte is a plain control character, never the erase byte (which is Backspace).
  explicit DecoderRun(std::uint8_t erase_byte)
      : decoder_(erase_byte), probe_(erase_byte == 1 ? 2 : 1) {}

  void feed(std::string_view bytes, std::int64_t step_ms) {
    now_ms_ += step_ms;
    decoder_.feed(bytes, now_ms_);
    bytes_in_ += bytes.size();
    take_all();
    if (const auto deadline = decoder_.deadline()) {
      require(*deadline > now_ms_, "a deadline already past after a poll at that time");
      require(*deadline <= now_ms_ + 1000, "a deadline further off than the stale time");
    }
  }

  // After a long silence every pending input is decided, and a new byte is a key by itself.
  void check_silence_settles() {
    now_ms_ += LONG_SILENCE_MS;
    take_all();
    require(!decoder_.deadline(), "input still pending after a long silence");
    decoder_.feed(std::string_view(reinterpret_cast<const char*>(&probe_), 1), now_ms_);
    ++bytes_in_;
    const auto key = decoder_.next(now_ms_);
    require(key && *key == keplo::KeyCode::character(probe_),
            "a byte after a silence was not its key");
    ++keys_out_;
    require(!decoder_.next(now_ms_), "more than one key from one byte after a silence");
  }

 private:
  void take_all() {
    while (const auto key = decoder_.next(now_ms_)) {
      check_code(*key);
      ++keys_out_;
      require(keys_out_ <= bytes_in_, "more keys than bytes");
    }
  }

  keplo::KeyDecoder decoder_;
  std::uint8_t probe_;
  std::int64_t now_ms_ = 1'000'000;
  std::size_t bytes_in_ = 0;
  std::size_t keys_out_ = 0;
};

}  // namespace

// The first byte is the terminal's erase byte. Then each read is a header byte (low four bits:
// up to 15 bytes follow; high four bits: the clock step before they arrive) and its bytes. A
// header of 0xF0 asks for a long silence there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  DecoderRun run(data[0]);
  std::size_t at = 1;
  while (at < size) {
    const std::uint8_t header = data[at++];
    if (header == 0xF0) {
      run.check_silence_settles();
      continue;
    }
    std::size_t length = header & 0x0F;
    if (length > size - at) length = size - at;
    run.feed(std::string_view(reinterpret_cast<const char*>(data + at), length),
             TIME_STEPS[header >> 4]);
    at += length;
  }
  run.check_silence_settles();
  return 0;
}
