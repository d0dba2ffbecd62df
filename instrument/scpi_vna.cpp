#include "instrument/scpi_vna.h"

#include <cmath>
#include <cstdio>

#include "numeric/float_text.h"

namespace keplo {

namespace {

constexpr std::size_t MOST_LINE = std::size_t{1} << 24;

std::string number_text(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

bool reads_as_error(const std::string& answer) {
  return answer.find("ERROR") != std::string::npos || answer.find("error") != std::string::npos;
}

}  // namespace

ScpiVna::ScpiVna(SweepPlan plan, ScpiOptions options) : plan_(plan), options_(options) {
  identity_.protocol = "scpi";
}

Step ScpiVna::fail(std::string why) {
  finished_ = true;
  return Step::failed(std::move(why));
}

Step ScpiVna::start() {
  if (auto why = check_plan(plan_); !why.empty()) return fail(why);
  sweep_ = {};
  buffer_.clear();
  finished_ = false;
  polled_s_ = 0;
  auto set = [this](const std::string& answer) { return setting(answer); };
  script_ = {
      {"*IDN?",
       [this](const std::string& answer) {
         // "LibreVNA,LibreVNA-GUI,serial,version"
         if (answer.find("LibreVNA") == std::string::npos) {
           return fail("the server is not LibreVNA-GUI (*IDN? answered \"" +
                       printable_bytes(answer, 60) + "\")");
         }
         std::vector<std::string> fields(1);
         for (char c : answer) {
           if (c == ',') {
             fields.emplace_back();
           } else {
             fields.back() += c;
           }
         }
         identity_.model = fields.size() > 1 ? fields[0] + " " + fields[1] : fields[0];
         identity_.firmware = fields.size() > 3 ? fields[3] : "";
         return next();
       }},
      {":DEV:CONN?",
       [this](const std::string& answer) {
         if (answer.empty() || answer == "Not connected") {
           return fail("LibreVNA-GUI has no analyser connected");
         }
         identity_.model += " (" + answer + ")";
         return next();
       }},
      {":DEV:MODE VNA", set},
      {":VNA:SWEEP FREQUENCY", set},
      {":VNA:ACQuisition:AVG 1", set},
      {":VNA:ACQuisition:POINTS " + std::to_string(plan_.points), set},
      {":VNA:FREQuency:START " + number_text(plan_.start_hz), set},
      {":VNA:FREQuency:STOP " + number_text(plan_.stop_hz), set},
  };
  if (plan_.ifbw_hz > 0)
    script_.push_back({":VNA:ACQuisition:IFBW " + number_text(plan_.ifbw_hz), set});
  script_.push_back({":VNA:ACQuisition:FINished?", [this](const std::string& answer) {
                       if (answer == "TRUE") return next();
                       if (answer != "FALSE") {
                         return fail("FINished? answered \"" + printable_bytes(answer) + "\"");
                       }
                       if (polled_s_ >= options_.acquisition_s) {
                         return fail("the sweep did not finish within " +
                                     number_text(options_.acquisition_s) + " s");
                       }
                       pausing_ = true;
                       waited_s_ = 0;
                       timeout_s_ = options_.poll_s;
                       return Step::send("", options_.poll_s);
                     }});
  script_.push_back({":VNA:TRACE:DATA? S11", [this](const std::string& answer) {
                       std::string why = read_trace(answer, sweep_.s11, "S11");
                       return why.empty() ? next() : fail(why);
                     }});
  script_.push_back({":VNA:TRACE:DATA? S21", [this](const std::string& answer) {
                       std::string why = read_trace(answer, sweep_.s21, "S21");
                       if (!why.empty()) return fail(why);
                       finished_ = true;
                       return Step::done();
                     }});
  return ask(0);
}

Step ScpiVna::ask(std::size_t index) {
  current_ = index;
  waited_s_ = 0;
  timeout_s_ = options_.command_s;
  pausing_ = false;
  return Step::send(script_[index].line + "\n", timeout_s_);
}

Step ScpiVna::setting(const std::string& answer) {
  if (!answer.empty()) {
    return fail("LibreVNA-GUI refused \"" + script_[current_].line +
                "\": " + printable_bytes(answer, 60));
  }
  return next();
}

Step ScpiVna::feed(std::string_view bytes, double elapsed_s) {
  if (finished_) return fail("the sweep has ended");
  waited_s_ += elapsed_s;
  if (pausing_) {
    polled_s_ += elapsed_s;
    if (!bytes.empty()) {
      return fail("the server sent unasked bytes: \"" + printable_bytes(bytes) + "\"");
    }
    if (waited_s_ < timeout_s_) return Step::send("", timeout_s_ - waited_s_);
    return ask(current_);
  }
  if (script_[current_].line.rfind(":VNA:ACQuisition:FINished?", 0) == 0) polled_s_ += elapsed_s;
  buffer_.append(bytes);
  const std::size_t end = buffer_.find('\n');
  if (end != std::string::npos) {
    std::string answer = buffer_.substr(0, end);
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    buffer_.erase(0, end + 1);
    if (!buffer_.empty()) {
      return fail("the server answered \"" + script_[current_].line + "\" with more than a line");
    }
    if (reads_as_error(answer) && current_ > 0) {
      return fail("LibreVNA-GUI answered \"" + script_[current_].line + "\" with \"" +
                  printable_bytes(answer, 60) + "\"");
    }
    return script_[current_].on_answer(answer);
  }
  if (buffer_.size() > MOST_LINE) return fail("the server sends a line without end");
  if (waited_s_ >= timeout_s_) {
    return fail("no answer to \"" + script_[current_].line + "\" within " +
                number_text(timeout_s_) + " s");
  }
  return Step::send("", timeout_s_ - waited_s_);
}

std::string ScpiVna::read_trace(const std::string& answer, std::vector<Complex>& into,
                                const char* name) {
  // "[hz,re,im],[hz,re,im]": brackets and commas only between the numbers.
  std::vector<double> values;
  std::vector<double> hz;
  into.clear();
  std::size_t at = 0;
  const std::string where = std::string("the ") + name + " trace";
  while (at < answer.size()) {
    if (answer[at] != '[') return (where + " is not [hz,re,im] tuples");
    ++at;
    double v[3];
    for (int i = 0; i < 3; ++i) {
      auto [end, error] = read_double(answer.data() + at, answer.data() + answer.size(), v[i]);
      if (error != std::errc() || !std::isfinite(v[i])) {
        return (where + " holds \"" + printable_bytes(answer.substr(at), 20) +
                "\" where a number belongs");
      }
      at = static_cast<std::size_t>(end - answer.data());
      const char want = i < 2 ? ',' : ']';
      if (at >= answer.size() || answer[at] != want) {
        return (where + " is not [hz,re,im] tuples");
      }
      ++at;
    }
    hz.push_back(v[0]);
    into.emplace_back(v[1], v[2]);
    if (at < answer.size()) {
      if (answer[at] != ',') return (where + " is not [hz,re,im] tuples");
      ++at;
    }
  }
  if (into.size() != static_cast<std::size_t>(plan_.points)) {
    return (where + " has " + std::to_string(into.size()) + " points where " +
            std::to_string(plan_.points) + " were asked");
  }
  const std::vector<double> grid = linear_hz(plan_);
  for (std::size_t i = 0; i < hz.size(); ++i) {
    if (!(std::fabs(hz[i] - grid[i]) <= 2 + 1e-7 * grid[i])) {
      return (where + " lies at " + number_text(hz[i]) + " Hz where " + number_text(grid[i]) +
              " Hz was asked");
    }
  }
  if (sweep_.hz.empty()) {
    sweep_.hz = hz;
  } else if (sweep_.hz != hz) {
    return ("the S11 and S21 traces lie at different frequencies");
  }
  return "";
}

}  // namespace keplo
