#include "instrument/nanovna_console.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>

#include "numeric/float_text.h"

namespace keplo {

namespace {

constexpr std::string_view PROMPT = "ch> ";
constexpr unsigned SCAN_MASK = 0x01 | 0x02 | 0x04 | 0x08 | 0x80;  // hz, S11, S21, raw, binary
constexpr std::size_t BINARY_RECORD = 4 + 8 + 8;
constexpr std::size_t OLD_FIRMWARE_POINTS = 101;
constexpr std::size_t MOST_BYTES = std::size_t{1} << 24;

// The first prompt at the start of a line (or of the buffer), from `from`.
std::size_t find_prompt(const std::string& text, std::size_t from = 0) {
  for (std::size_t at = text.find(PROMPT, from); at != std::string::npos;
       at = text.find(PROMPT, at + 1)) {
    if (at == 0 || text[at - 1] == '\n') return at;
  }
  return std::string::npos;
}

std::vector<std::string> lines_of(std::string_view reply) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : reply) {
    if (c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The line's numbers, or nothing when any word is not a number.
std::optional<std::vector<double>> numbers_of(const std::string& line) {
  std::vector<double> values;
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    double v = 0;
    const char* first = word.data();
    if (word.size() > 1 && word[0] == '+') ++first;
    auto [end, error] = read_double(first, word.data() + word.size(), v);
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(v)) {
      return std::nullopt;
    }
    values.push_back(v);
  }
  return values;
}

template <typename T>
T little_endian(const std::string& bytes, std::size_t at) {
  unsigned char raw[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) raw[i] = static_cast<unsigned char>(bytes[at + i]);
  if constexpr (std::is_same_v<T, float>) {
    std::uint32_t bits = std::uint32_t{raw[0]} | std::uint32_t{raw[1]} << 8 |
                         std::uint32_t{raw[2]} << 16 | std::uint32_t{raw[3]} << 24;
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  } else {
    T v = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) v = static_cast<T>(v << 8 | raw[i]);
    return v;
  }
}

std::string hz_text(double hz) { return std::to_string(std::llround(hz)); }

bool mentions(std::string_view reply, std::string_view word) {
  std::string lower(reply);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return lower.find(word) != std::string::npos;
}

}  // namespace

NanoVnaConsole::NanoVnaConsole(SweepPlan plan, ConsoleTimeouts timeouts)
    : plan_(plan), timeouts_(timeouts) {
  identity_.protocol = "nanovna-console";
}

Step NanoVnaConsole::fail(std::string why) {
  phase_ = Phase::FINISHED;
  return Step::failed(std::move(why));
}

Step NanoVnaConsole::start() {
  if (auto why = check_plan(plan_); !why.empty()) return fail(why);
  grid_ = linear_hz(plan_);
  sweep_ = {};
  buffer_.clear();
  phase_ = Phase::SYNC;
  sent_.clear();
  echoed_ = true;  // an empty line has nothing to echo: wait for the prompt alone
  waited_s_ = 0;
  timeout_s_ = timeouts_.command_s;
  return Step::send("\r", timeout_s_);
}

Step NanoVnaConsole::command(Phase phase, std::string text, double timeout_s) {
  phase_ = phase;
  sent_ = std::move(text);
  echoed_ = false;
  waited_s_ = 0;
  timeout_s_ = timeout_s;
  return Step::send(sent_ + "\r", timeout_s);
}

Step NanoVnaConsole::feed(std::string_view bytes, double elapsed_s) {
  if (phase_ == Phase::FINISHED) return fail("the sweep has ended");
  buffer_.append(bytes);
  waited_s_ += elapsed_s;
  if (buffer_.size() > MOST_BYTES) return fail("the device sends without end (not a NanoVNA?)");

  if (phase_ == Phase::SETTLE) {
    buffer_.clear();  // a sweeping device prints nothing; whatever comes is not an answer
    if (waited_s_ >= timeout_s_) return next_after(Phase::SETTLE);
    return Step::send("", timeout_s_ - waited_s_);
  }
  if (phase_ == Phase::SYNC) {
    // The last prompt in what came: everything before it is left from before this session.
    std::size_t last = std::string::npos;
    for (std::size_t at = buffer_.find(PROMPT); at != std::string::npos;
         at = buffer_.find(PROMPT, at + 1)) {
      last = at;
    }
    if (last != std::string::npos) {
      buffer_.erase(0, last + PROMPT.size());
      return next_after(Phase::SYNC);
    }
  } else {
    if (!echoed_) {
      // The echo, then the line's end; what lies before it is a stray prompt or noise.
      const std::string echo = sent_ + "\r\n";
      const std::size_t at = buffer_.find(echo);
      if (at != std::string::npos) {
        buffer_.erase(0, at + echo.size());
        echoed_ = true;
      } else if (buffer_.size() > 4096 + echo.size()) {
        buffer_.erase(0, buffer_.size() - echo.size());
      }
    }
    if (echoed_) {
      if (phase_ == Phase::SCAN) {
        Step step = scan_answer();
        if (step.state != Step::State::WORKING || !step.write.empty()) return step;
      } else {
        const std::size_t at = find_prompt(buffer_);
        if (at != std::string::npos) {
          const std::string reply = buffer_.substr(0, at);
          buffer_.erase(0, at + PROMPT.size());
          return answer(reply);
        }
      }
    }
  }
  if (waited_s_ >= timeout_s_) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", timeout_s_);
    if (phase_ == Phase::SYNC) {
      return fail(std::string("no NanoVNA prompt \"ch> \" within ") + seconds +
                  " s (is this a NanoVNA console? got \"" + printable_bytes(buffer_) + "\")");
    }
    if (!echoed_) {
      return fail("the device did not echo \"" + sent_ + "\" within " + seconds + " s (got \"" +
                  printable_bytes(buffer_) + "\")");
    }
    return fail("the device stalled: no end to its answer to \"" + sent_ + "\" within " + seconds +
                " s");
  }
  return Step::send("", timeout_s_ - waited_s_);
}

Step NanoVnaConsole::answer(std::string_view reply) {
  const std::vector<std::string> lines = lines_of(reply);
  switch (phase_) {
    case Phase::VERSION:
      if (!lines.empty()) identity_.firmware = lines.front();
      return next_after(phase_);
    case Phase::INFO:
      for (const std::string& line : lines) {
        if (line.find("NanoVNA") != std::string::npos ||
            line.find("nanovna") != std::string::npos) {
          // "Board: NanoVNA-H 4" on the firmware that labels its lines.
          identity_.model = line.rfind("Board: ", 0) == 0 ? line.substr(7) : line;
          break;
        }
      }
      if (identity_.model.empty() && !lines.empty() && !mentions(lines.front(), "?")) {
        identity_.model = lines.front();
      }
      if (identity_.model.empty()) identity_.model = "NanoVNA";
      return next_after(phase_);
    case Phase::HELP: {
      bool listing = false;
      for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
          if (word == "Commands:") {
            listing = true;
          } else if (listing) {
            commands_.insert(word);
          }
        }
      }
      return next_after(phase_);
    }
    case Phase::BANDWIDTH_QUERY: {
      // "bandwidth 3 (1000Hz)": a divider of a base frequency; anything else takes hertz.
      const std::size_t open = reply.find('(');
      if (open != std::string_view::npos && mentions(reply, "hz")) {
        std::string words(reply);
        for (char& c : words) {
          if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.')) c = ' ';
        }
        auto values = numbers_of(words);
        if (values && values->size() >= 2 && (*values)[1] > 0) {
          bandwidth_divider_ = true;
          bandwidth_base_hz_ = (*values)[1] * ((*values)[0] + 1);
        }
      }
      return next_after(phase_);
    }
    case Phase::BANDWIDTH_SET:
      if (mentions(reply, "usage") || mentions(reply, "error") || mentions(reply, "?")) {
        return fail("the firmware refused \"" + sent_ + "\": " + printable_bytes(reply, 80));
      }
      return next_after(phase_);
    case Phase::SWEEP:
      if (mentions(reply, "usage") || mentions(reply, "exceed") || mentions(reply, "error")) {
        return fail("the firmware refused \"" + sent_ + "\": " + printable_bytes(reply, 80));
      }
      return next_after(phase_);
    case Phase::RESUME:
    case Phase::PAUSE: return next_after(phase_);
    case Phase::FREQUENCIES: {
      segment_hz_.clear();
      for (const std::string& line : lines) {
        auto values = numbers_of(line);
        if (!values || values->size() != 1) {
          return fail("a line of the frequencies is no frequency: \"" + printable_bytes(line) +
                      "\"");
        }
        segment_hz_.push_back(values->front());
      }
      if (segment_hz_.size() != segment_points()) {
        return fail("the firmware swept " + std::to_string(segment_hz_.size()) + " points where " +
                    std::to_string(segment_points()) + " were asked");
      }
      return next_after(phase_);
    }
    case Phase::DATA0:
    case Phase::DATA1: {
      std::vector<Complex> values;
      for (const std::string& line : lines) {
        auto pair = numbers_of(line);
        if (!pair || pair->size() != 2) {
          return fail("a line of \"" + sent_ + "\" is no complex value: \"" +
                      printable_bytes(line) + "\"");
        }
        values.emplace_back((*pair)[0], (*pair)[1]);
      }
      if (values.size() != segment_points()) {
        return fail("\"" + sent_ + "\" gave " + std::to_string(values.size()) + " values where " +
                    std::to_string(segment_points()) + " were swept");
      }
      if (phase_ == Phase::DATA0) {
        segment_s11_ = std::move(values);
        return next_after(phase_);
      }
      for (std::size_t i = 0; i < values.size(); ++i) {
        sweep_.hz.push_back(segment_hz_[i]);
        sweep_.s11.push_back(segment_s11_[i]);
        sweep_.s21.push_back(values[i]);
      }
      Step step = take_points(values.size(), "data");
      if (step.state == Step::State::FAILED) return step;
      return next_after(phase_);
    }
    default: return fail("an answer came where none was awaited");
  }
}

// A scan's answer as far as it has come: a Step with bytes to write (or an end) when it is whole,
// else an empty WORKING step (wait for more).
Step NanoVnaConsole::scan_answer() {
  if (buffer_.empty()) return Step::send("", 0);
  const std::size_t count = segment_points();
  if (static_cast<unsigned char>(buffer_[0]) == (SCAN_MASK & 0xff)) {
    if (buffer_.size() < 4) return Step::send("", 0);
    const auto mask = little_endian<std::uint16_t>(buffer_, 0);
    const auto points = little_endian<std::uint16_t>(buffer_, 2);
    if (mask != SCAN_MASK) return fail("the binary scan came back with another mask");
    if (points != count) {
      return fail("the binary scan came back with " + std::to_string(points) + " points where " +
                  std::to_string(count) + " were asked");
    }
    const std::size_t end = 4 + count * BINARY_RECORD;
    if (buffer_.size() < end) return Step::send("", 0);
    // The prompt follows the records at once, or after a line's end.
    std::size_t prompt = end;
    while (prompt < buffer_.size() && (buffer_[prompt] == '\r' || buffer_[prompt] == '\n')) {
      ++prompt;
    }
    if (buffer_.size() < prompt + PROMPT.size()) return Step::send("", 0);
    if (buffer_.compare(prompt, PROMPT.size(), PROMPT) != 0) {
      return fail("bytes after the binary scan where the prompt belongs: \"" +
                  printable_bytes(std::string_view(buffer_).substr(end)) + "\"");
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = 4 + i * BINARY_RECORD;
      sweep_.hz.push_back(static_cast<double>(little_endian<std::uint32_t>(buffer_, at)));
      sweep_.s11.emplace_back(little_endian<float>(buffer_, at + 4),
                              little_endian<float>(buffer_, at + 8));
      sweep_.s21.emplace_back(little_endian<float>(buffer_, at + 12),
                              little_endian<float>(buffer_, at + 16));
    }
    buffer_.erase(0, prompt + PROMPT.size());
    Step step = take_points(count, "binary scan");
    if (step.state == Step::State::FAILED) return step;
    return next_after(Phase::SCAN);
  }
  const std::size_t prompt = find_prompt(buffer_);
  if (prompt == std::string::npos) return Step::send("", 0);
  const std::string reply = buffer_.substr(0, prompt);
  buffer_.erase(0, prompt + PROMPT.size());
  if (mentions(reply, "exceed")) {
    // "sweep points exceeds range 101": take segments of what it holds.
    std::string digits = reply;
    for (char& c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) c = ' ';
    }
    auto values = numbers_of(digits);
    const double most = values && !values->empty() ? values->back() : 0;
    if (most < 2 || static_cast<std::size_t>(most) >= count || max_points_ != 0) {
      return fail("the firmware refused \"" + sent_ + "\": " + printable_bytes(reply, 80));
    }
    max_points_ = static_cast<std::size_t>(most);
    return begin_segment();
  }
  if (mentions(reply, "usage") || mentions(reply, "error")) {
    return fail("the firmware refused \"" + sent_ + "\": " + printable_bytes(reply, 80));
  }
  const std::vector<std::string> lines = lines_of(reply);
  if (lines.size() != count) {
    return fail("the scan gave " + std::to_string(lines.size()) + " lines where " +
                std::to_string(count) + " points were asked");
  }
  for (const std::string& line : lines) {
    auto values = numbers_of(line);
    if (!values || values->size() != 5) {
      return fail("a line of the scan is not a frequency and two complex values: \"" +
                  printable_bytes(line) + "\"");
    }
    sweep_.hz.push_back((*values)[0]);
    sweep_.s11.emplace_back((*values)[1], (*values)[2]);
    sweep_.s21.emplace_back((*values)[3], (*values)[4]);
  }
  Step step = take_points(count, "scan");
  if (step.state == Step::State::FAILED) return step;
  return next_after(Phase::SCAN);
}

// The segment's points just appended: each at the grid's frequency (to the hertz the device
// rounds to), finite.
Step NanoVnaConsole::take_points(std::size_t count, const std::string& what) {
  const std::size_t first = sweep_.hz.size() - count;
  for (std::size_t i = 0; i < count; ++i) {
    const double asked = grid_[segment_first_ + i];
    const double got = sweep_.hz[first + i];
    if (!(std::fabs(got - asked) <= 2 + 1e-7 * asked)) {
      return fail("the " + what + " measured at " + hz_text(got) + " Hz where " + hz_text(asked) +
                  " Hz was asked");
    }
    const Complex a = sweep_.s11[first + i], b = sweep_.s21[first + i];
    if (!std::isfinite(a.real()) || !std::isfinite(a.imag()) || !std::isfinite(b.real()) ||
        !std::isfinite(b.imag())) {
      return fail("the " + what + " holds a value that is not a number");
    }
  }
  segment_first_ = segment_last_ + 1;
  return Step::send("", 0);
}

Step NanoVnaConsole::begin_segment() {
  const std::size_t total = grid_.size();
  // Drop what an earlier, refused try of this segment appended.
  sweep_.hz.resize(segment_first_);
  sweep_.s11.resize(segment_first_);
  sweep_.s21.resize(segment_first_);
  if (segment_first_ >= total) {
    phase_ = Phase::FINISHED;
    return Step::done();
  }
  const std::size_t left = total - segment_first_;
  const std::size_t most = max_points_ == 0 ? left : max_points_;
  const std::size_t segments = (left + most - 1) / most;
  const std::size_t size = std::max<std::size_t>(2, (left + segments - 1) / segments);
  segment_last_ = std::min(total - 1, segment_first_ + size - 1);
  if (segment_last_ == segment_first_) segment_first_ = segment_last_ - 1;  // never a lone point
  const std::string range = hz_text(grid_[segment_first_]) + " " + hz_text(grid_[segment_last_]) +
                            " " + std::to_string(segment_points());
  if (commands_.empty() || commands_.count("scan") != 0) {
    char mask[8];
    std::snprintf(mask, sizeof mask, "%u", SCAN_MASK);
    const double timeout = timeouts_.scan_base_s +
                           (timeouts_.per_point_s + (plan_.ifbw_hz > 0 ? 3 / plan_.ifbw_hz : 0)) *
                               static_cast<double>(segment_points());
    return command(Phase::SCAN, "scan " + range + " " + mask, timeout);
  }
  sweep_.device_corrected = true;
  return command(Phase::SWEEP, "sweep " + range, timeouts_.command_s);
}

Step NanoVnaConsole::next_after(Phase finished) {
  switch (finished) {
    case Phase::SYNC: return command(Phase::VERSION, "version", timeouts_.command_s);
    case Phase::VERSION: return command(Phase::INFO, "info", timeouts_.command_s);
    case Phase::INFO: return command(Phase::HELP, "help", timeouts_.command_s);
    case Phase::HELP:
      if (!commands_.empty() && commands_.count("scan") == 0 &&
          (commands_.count("sweep") == 0 || commands_.count("data") == 0 ||
           commands_.count("frequencies") == 0)) {
        return fail(
            "this firmware has neither \"scan\" nor \"sweep\", \"frequencies\" and \"data\"");
      }
      if (!commands_.empty() && commands_.count("scan") == 0) max_points_ = OLD_FIRMWARE_POINTS;
      if (plan_.ifbw_hz > 0) {
        if (!commands_.empty() && commands_.count("bandwidth") == 0) {
          return fail("this firmware has no \"bandwidth\" command: sweep without an IF bandwidth");
        }
        return command(Phase::BANDWIDTH_QUERY, "bandwidth", timeouts_.command_s);
      }
      return begin_segment();
    case Phase::BANDWIDTH_QUERY: {
      std::string text = "bandwidth ";
      if (bandwidth_divider_) {
        const double divider = std::max(0.0, std::round(bandwidth_base_hz_ / plan_.ifbw_hz) - 1);
        text += std::to_string(static_cast<long long>(divider));
      } else {
        text += hz_text(plan_.ifbw_hz);
      }
      return command(Phase::BANDWIDTH_SET, text, timeouts_.command_s);
    }
    case Phase::BANDWIDTH_SET: return begin_segment();
    case Phase::SCAN: return begin_segment();
    case Phase::SWEEP:
      if (commands_.count("resume") != 0) {
        return command(Phase::RESUME, "resume", timeouts_.command_s);
      }
      [[fallthrough]];
    case Phase::RESUME:
      phase_ = Phase::SETTLE;
      waited_s_ = 0;
      timeout_s_ = timeouts_.settle_s;
      return Step::send("", timeout_s_);
    case Phase::SETTLE:
      if (commands_.count("pause") != 0) return command(Phase::PAUSE, "pause", timeouts_.command_s);
      [[fallthrough]];
    case Phase::PAUSE: return command(Phase::FREQUENCIES, "frequencies", timeouts_.command_s);
    case Phase::FREQUENCIES: return command(Phase::DATA0, "data 0", timeouts_.command_s);
    case Phase::DATA0: return command(Phase::DATA1, "data 1", timeouts_.command_s);
    case Phase::DATA1: return begin_segment();
    default: return fail("the sweep has ended");
  }
}

}  // namespace keplo
