// keplo_bench: the real keplo executable in a pseudo-terminal of 80 x 30, measured as a user
// meets it: start-up, the bytes each key costs, the time from a key to the last byte of its
// frame, the processor used while it waits, and its peak memory. Each time is set against its
// floor, measured in the same run: a minimal program writing Keplo's own first frame in one
// write, and a one-byte echo through a pseudo-terminal.
//
// The end of a frame: only frames that could tear carry the synchronized-output wrapper, so no
// byte marks the end of every frame. Keplo is deterministic, though: the same key in the same
// state gives the same bytes. So each step's frame is learned once, outside the measured runs,
// by waiting until the output pauses; every measured run then reads exactly that many bytes and
// checks that they are the same, which also catches a byte more or less.
//
//   keplo_bench [--keplo PATH] [--floor PATH] [--runs N] [--keys N] [--idle SECONDS]
//               [--quick] [--truecolor]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pty_process.h"

extern char** environ;

namespace keplo::bench {

namespace {

constexpr std::string_view SYNC_BEGIN = "\x1b[?2026h";
constexpr std::string_view SYNC_END = "\x1b[?2026l";
constexpr double MIB = 1024.0 * 1024.0;
constexpr int WARM_UP_KEYS = 10;  // not counted: the first keys fault in pages and caches
// The key-to-frame latency of a typed character, as a multiple of the one-byte pty echo.
constexpr double LATENCY_BUDGET = 1.1;
// A pause this long ends a frame being learned: Keplo writes each frame in one write.
constexpr int QUIET_MS = 150;

// The bytes an xterm sends for each key.
namespace key {
constexpr std::string_view F1 = "\x1bOP";
constexpr std::string_view F7 = "\x1b[18~";
constexpr std::string_view LEFT = "\x1b[D";
constexpr std::string_view ESC = "\x1b";
constexpr std::string_view BACKSPACE = "\x7f";
constexpr std::string_view ENTER = "\r";
constexpr std::string_view SPACE = " ";
}  // namespace key

struct Options {
  std::string keplo;
  std::string floor;
  int runs = 20;   // start-up runs, each with the whole key script
  int keys = 200;  // keys for the key-to-frame latency
  double idle_seconds = 10;
  bool truecolor = false;  // COLORTERM=truecolor: 24-bit colours instead of the 256-colour table
};

struct Samples {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  bool empty() const { return values.empty(); }
  double median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double max() const { return *std::max_element(values.begin(), values.end()); }
};

// What one measured run of Keplo gives, keyed by figure.
struct Measured {
  std::map<std::string, Samples> bytes;
  std::map<std::string, Samples> ms;
  Samples startup_ms;
  Samples first_frame_bytes;
  Samples peak_rss;
  Samples wait4_rss;         // ru_maxrss, for comparison
  std::string first_output;  // everything up to the end of the first frame, for the floor
  std::string rss_source = "ru_maxrss";
};

std::string directory_of(const std::string& path) {
  std::filesystem::path p = std::filesystem::absolute(path);
  return p.parent_path().string();
}

std::vector<std::string> terminal_environment(bool truecolor) {
  std::vector<std::string> env;
  auto replaced = [](std::string_view entry) {
    for (std::string_view name : {"TERM=", "COLORTERM=", "LINES=", "COLUMNS="})
      if (entry.rfind(name, 0) == 0) return true;
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e)
    if (!replaced(*e)) env.emplace_back(*e);
  env.emplace_back("TERM=xterm-256color");
  if (truecolor) env.emplace_back("COLORTERM=truecolor");
  return env;
}

// The bytes of the synchronized-output wrapper around a frame: 16, or 0 where it has none.
double wrapper_bytes(const std::string& frame) {
  bool wrapped = frame.size() >= SYNC_BEGIN.size() + SYNC_END.size() &&
                 frame.find(SYNC_BEGIN) != std::string::npos &&
                 frame.compare(frame.size() - SYNC_END.size(), SYNC_END.size(), SYNC_END) == 0;
  return wrapped ? static_cast<double>(SYNC_BEGIN.size() + SYNC_END.size()) : 0;
}

// Each step's output as learned the first time, read by its length every time after. The look-up
// comes before the key is sent and the comparison after the time is taken, so that neither
// counts in a figure.
class FrameBook {
 public:
  // The output learned for `step`, or null when it is still to be learned.
  const std::string* known(const std::string& step) const {
    auto found = frames_.find(step);
    return found == frames_.end() ? nullptr : &found->second;
  }
  // The output of a step: exactly as many bytes as learned, or what comes before a pause.
  static std::string read(PtyProcess& p, const std::string* known) {
    return known ? p.read_bytes(known->size()) : p.read_until_quiet(QUIET_MS);
  }
  // Learns the output, or checks it against the learned one.
  void check(const std::string& step, const std::string* known, const std::string& frame) {
    if (!known) {
      frames_.emplace(step, frame);
    } else if (frame != *known) {
      throw std::runtime_error("the output of step \"" + step + "\" differs from the one learned");
    }
  }
  std::string read(PtyProcess& p, const std::string& step) {
    const std::string* expected = known(step);
    std::string frame = read(p, expected);
    check(step, expected, frame);
    return frame;
  }

 private:
  std::map<std::string, std::string> frames_;
};

struct Row {
  std::string figure, median, max, budget, ratio, verdict;
};

class Bench {
 public:
  explicit Bench(Options options)
      : options_(std::move(options)), env_(terminal_environment(options_.truecolor)) {}

  void run();

 private:
  Launch keplo_launch(const TempDir& dir) const {
    return Launch{{options_.keplo}, dir.path(), env_};
  }
  Launch floor_launch(std::vector<std::string> args, const TempDir& dir) const {
    args.insert(args.begin(), options_.floor);
    return Launch{args, dir.path(), env_};
  }

  // A key and the frame it brings; the bytes and the time to the frame's last byte recorded.
  // `step` names the key's place in its script.
  std::string key_frame(PtyProcess& p, std::string_view key, const std::string& figure,
                        const std::string& step) {
    const std::string* expected = frames_.known(step);
    Clock::time_point sent = Clock::now();
    p.send(key);
    std::string frame = FrameBook::read(p, expected);
    double ms = ms_since(sent);
    frames_.check(step, expected, frame);
    keplo_.bytes[figure].add(static_cast<double>(frame.size()));
    keplo_.bytes[figure + " wrapper"].add(wrapper_bytes(frame));
    keplo_.ms[figure].add(ms);
    return frame;
  }
  // A key whose frame is not measured.
  void key_unmeasured(PtyProcess& p, std::string_view key, const std::string& step) {
    p.send(key);
    frames_.read(p, step);
  }

  void session_run(bool counted);
  void floor_startup_run(const std::string& frame_file);
  void latency_runs();
  double idle_cpu(bool at_selection, double seconds);
  void idle_runs();
  void print_table() const;
  void print_floors() const;
  void add_latency_rows(std::vector<Row>& rows, std::vector<std::string>& notes) const;

  Options options_;
  std::vector<std::string> env_;
  FrameBook frames_;
  Measured keplo_;
  Samples floor_startup_ms_, floor_rss_, echo_ms_, key_ms_;
  std::map<std::string, double> idle_cpu_;
};

// Start-up to the first main screen, then every key of the figures in order, then F7.
void Bench::session_run(bool counted) {
  TempDir dir;
  PtyProcess p(keplo_launch(dir));
  std::string first = frames_.read(p, "start-up");
  double startup = ms_since(p.started());

  const std::pair<std::string_view, const char*> script[] = {
      {key::SPACE, "calculation"},
      {"c", "index hint"},
      {"1", "prompt"},
      {"5", "typed"},
      {"0", "typed"},
      {key::BACKSPACE, "backspace"},
      {key::LEFT, "left"},
      {key::ENTER, "enter"},
      {key::F1, "page 1"},
      {key::SPACE, "page 2"},
      {key::ESC, "back by esc"},
      {key::F1, "page 1"},
      {key::SPACE, "page 2"},
      {key::F7, "back by f7"},
  };
  int step = 0;
  for (auto [key, figure] : script)
    key_frame(p, key, figure, "session " + std::to_string(++step) + " " + figure);
  std::optional<long> rss = p.peak_rss_bytes();
  p.send(key::F7);
  Usage usage = p.finish();
  if (!WIFEXITED(usage.status) || WEXITSTATUS(usage.status) != 0)
    throw std::runtime_error("keplo did not end with status 0 after F7");

  if (!counted) {
    keplo_ = Measured{};  // the warm-up run only captures the first frame
    keplo_.first_output = first;
    return;
  }
  keplo_.startup_ms.add(startup);
  keplo_.first_frame_bytes.add(static_cast<double>(first.size()));
  keplo_.peak_rss.add(static_cast<double>(rss ? *rss : usage.peak_rss_bytes));
  keplo_.rss_source = rss ? "VmHWM" : "ru_maxrss";
  std::size_t frame_start = first.find(SYNC_BEGIN);
  keplo_.bytes["first frame"].add(
      static_cast<double>(first.size() - (frame_start == std::string::npos ? 0 : frame_start)));
  keplo_.wait4_rss.add(static_cast<double>(usage.peak_rss_bytes));
}

// The minimal program: Keplo's first output in one write, timed the same way.
void Bench::floor_startup_run(const std::string& frame_file) {
  TempDir dir;
  PtyProcess p(floor_launch({"frame", frame_file}, dir));
  p.read_bytes(keplo_.first_output.size());
  floor_startup_ms_.add(ms_since(p.started()));
  std::optional<long> rss = p.peak_rss_bytes();
  p.send("\n");
  Usage usage = p.finish();
  floor_rss_.add(static_cast<double>(rss ? *rss : usage.peak_rss_bytes));
}

// Keys typed on the entry line, a digit and Backspace in turn, each followed by a one-byte
// round trip through the echo program, so that both see the same machine at the same moment.
void Bench::latency_runs() {
  TempDir dir;
  PtyProcess keplo(keplo_launch(dir));
  frames_.read(keplo, "start-up");
  key_unmeasured(keplo, "c", "latency index hint");
  key_unmeasured(keplo, "1", "latency prompt");
  PtyProcess echo(floor_launch({"echo"}, dir));
  echo.read_bytes(1);  // "R": raw mode is set

  for (int i = 0; i < WARM_UP_KEYS + options_.keys; ++i) {
    Clock::time_point sent = Clock::now();
    echo.send("5");
    echo.read_bytes(1);
    double echo_ms = ms_since(sent);

    // The first digit and Backspace follow the prompt's frame; from the second pair on, the
    // same two frames alternate.
    bool digit = i % 2 == 0;
    std::string step =
        std::string(digit ? "latency digit" : "latency backspace") + (i < 2 ? " first" : "");
    const std::string* expected = frames_.known(step);
    sent = Clock::now();
    keplo.send(digit ? std::string_view("5") : key::BACKSPACE);
    std::string frame = FrameBook::read(keplo, expected);
    double key_ms = ms_since(sent);
    frames_.check(step, expected, frame);
    if (i < WARM_UP_KEYS) continue;
    echo_ms_.add(echo_ms);
    key_ms_.add(key_ms);
  }
  echo.send("q");
  echo.finish();
  // Function keys do nothing in a typed line: accept a value, then leave from the main screen.
  key_unmeasured(keplo, "5", "latency last digit");
  key_unmeasured(keplo, key::ENTER, "latency enter");
  keplo.send(key::F7);
  keplo.finish();
}

// Processor seconds Keplo uses from start to F7 with `seconds` of waiting at the main screen or
// at the index selection ("1 or 2") in between.
double Bench::idle_cpu(bool at_selection, double seconds) {
  TempDir dir;
  PtyProcess p(keplo_launch(dir));
  frames_.read(p, "start-up");
  if (at_selection) key_unmeasured(p, "c", "idle index hint");
  std::string during = p.collect_for(static_cast<int>(seconds * 1000));
  if (!during.empty())
    std::fprintf(stderr, "note: keplo wrote %zu bytes while waiting\n", during.size());
  p.send(key::F7);
  return p.finish().cpu_seconds;
}

// The wait's own cost: the same run with the wait, less the run without it.
void Bench::idle_runs() {
  for (bool at_selection : {false, true}) {
    double base = idle_cpu(at_selection, 0);
    double waited = idle_cpu(at_selection, options_.idle_seconds);
    idle_cpu_[at_selection ? "selection" : "main"] = std::max(0.0, waited - base);
  }
}

void Bench::run() {
  TempDir work;
  session_run(false);
  std::string frame_file = work.path() + "/first_frame";
  std::ofstream(frame_file, std::ios::binary) << keplo_.first_output;
  std::fprintf(stderr, "start-up and key script: %d runs, each with its floor...\n", options_.runs);
  for (int i = 0; i < options_.runs; ++i) {
    session_run(true);
    floor_startup_run(frame_file);
  }
  std::fprintf(stderr, "key-to-frame latency: %d keys against the echo floor...\n", options_.keys);
  latency_runs();
  std::fprintf(stderr, "processor while waiting: 2 x %.0f s...\n", options_.idle_seconds);
  idle_runs();
  print_table();
}

// ---- The table ---------------------------------------------------------------------------------

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string ms_text(double ms) { return format("%.3f ms", ms); }
std::string bytes_text(double b) { return format("%.0f B", b); }
std::string mib_text(double bytes) { return format("%.2f MiB", bytes / MIB); }
std::string ratio_text(double r) { return format("%.2fx", r); }

std::string verdict(bool ok) { return ok ? "OK" : "OVER"; }

void print_rows(const std::vector<Row>& rows) {
  const Row header{"figure", "median", "max", "budget", "ratio to floor", "OK/OVER"};
  std::size_t w[6] = {};
  auto widen = [&w](const Row& r) {
    const std::string* cells[] = {&r.figure, &r.median, &r.max, &r.budget, &r.ratio, &r.verdict};
    for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], cells[i]->size());
  };
  widen(header);
  for (const Row& r : rows) widen(r);
  auto print = [&w](const Row& r) {
    const std::string* cells[] = {&r.figure, &r.median, &r.max, &r.budget, &r.ratio, &r.verdict};
    std::string line = "|";
    for (int i = 0; i < 6; ++i) {
      const std::string& cell = *cells[i];
      std::string pad(w[i] - cell.size(), ' ');
      line += ' ';
      line += i == 0 ? cell : pad;  // the figure to the left, the numbers to the right
      line += i == 0 ? pad : cell;
      line += " |";
    }
    std::printf("%s\n", line.c_str());
  };
  print(header);
  std::string rule = "|";
  for (std::size_t width : w) rule += std::string(width + 2, '-') + "|";
  std::printf("%s\n", rule.c_str());
  for (const Row& r : rows) print(r);
}

void Bench::print_table() const {
  std::vector<Row> rows;
  std::vector<std::string> notes;
  auto bytes = [this](const std::string& figure) -> const Samples& {
    return keplo_.bytes.at(figure);
  };
  // A byte figure: every sample within the budget (none, when budget < 0).
  auto byte_row = [&](const std::string& label, const Samples& s, double budget) {
    Row r{label, bytes_text(s.median()), bytes_text(s.max()), "-", "-", "-"};
    if (budget >= 0) {
      r.budget = "<= " + bytes_text(budget);
      r.verdict = verdict(s.max() <= budget);
    }
    rows.push_back(r);
    return s.max() <= budget;
  };

  // Each Keplo run is followed by a floor run: the median of the pairs' ratios holds up against
  // a machine whose load changes during the benchmark.
  double floor_start = floor_startup_ms_.median();
  Samples startup_ratio;
  for (std::size_t i = 0; i < keplo_.startup_ms.values.size(); ++i)
    startup_ratio.add(keplo_.startup_ms.values[i] / floor_startup_ms_.values[i]);
  bool startup_ok = startup_ratio.median() <= 2;
  rows.push_back({"start-up to first main screen", ms_text(keplo_.startup_ms.median()),
                  ms_text(keplo_.startup_ms.max()), format("<= 2 x floor (%.3f ms)", floor_start),
                  ratio_text(startup_ratio.median()), verdict(startup_ok)});
  if (!startup_ok)
    notes.push_back(
        "start-up: the minimal program loads libc alone; Keplo, like any program "
        "using the C++ library, also maps and relocates the shared libstdc++, libm "
        "and libgcc_s before main");
  byte_row("first main screen (all bytes to its end)", keplo_.first_frame_bytes, 2000);
  byte_row("typed character on the entry line", bytes("typed"), 16);
  byte_row("  of which synchronized-output wrapper", bytes("typed wrapper"), -1);
  byte_row("Backspace on the entry line", bytes("backspace"), -1);
  byte_row("cursor move (Left)", bytes("left"), 16);
  byte_row("  of which synchronized-output wrapper", bytes("left wrapper"), -1);
  byte_row("whole calculation (Space, first results)", bytes("calculation"), 600);
  byte_row("value accepted (Enter: value line + results)", bytes("enter"), -1);
  byte_row("information page 1 (F1)", bytes("page 1"), 2500);
  byte_row("information page 2 (Space)", bytes("page 2"), 2500);
  byte_row("back to the main screen (F7 on a page)", bytes("back by f7"), -1);
  byte_row("back to the main screen (lone Esc)", bytes("back by esc"), -1);

  add_latency_rows(rows, notes);

  std::string idle = format("%.0f s", options_.idle_seconds);
  for (auto [state, label] : {std::pair{"main", "CPU waiting at the main screen"},
                              std::pair{"selection", "CPU waiting at the index selection"}}) {
    double cpu = idle_cpu_.at(state);
    std::string text = format("%.3f s", cpu);
    rows.push_back({std::string(label) + ", " + idle, text, text, "0.00 s in " + idle, "-",
                    verdict(cpu < 0.005)});
  }

  const Samples& rss = keplo_.peak_rss;
  bool rss_ok = rss.max() <= 4 * MIB;
  rows.push_back({"peak resident memory (" + keplo_.rss_source + ")", mib_text(rss.median()),
                  mib_text(rss.max()), "<= 4.00 MiB",
                  ratio_text(rss.median() / floor_rss_.median()), verdict(rss_ok)});
  if (!rss_ok)
    notes.push_back("peak memory: the minimal C++ program alone takes " +
                    mib_text(floor_rss_.median()) + " (libc, libstdc++ and libm mapped in)");

  std::printf("\nkeplo in a pseudo-terminal of 80x30, TERM=xterm-256color%s; %d runs, %d keys\n\n",
              options_.truecolor ? ", COLORTERM=truecolor" : "", options_.runs, options_.keys);
  print_rows(rows);
  print_floors();
  for (const std::string& note : notes) std::printf("OVER: %s\n", note.c_str());
}

// The time from a key to its frame, each against the echo measured just before it.
void Bench::add_latency_rows(std::vector<Row>& rows, std::vector<std::string>& notes) const {
  // Like start-up: the median of the ratios.
  double echo = echo_ms_.median();
  Samples latency_ratio;
  for (std::size_t i = 0; i < key_ms_.values.size(); ++i)
    latency_ratio.add(key_ms_.values[i] / echo_ms_.values[i]);
  bool latency_ok = latency_ratio.median() <= LATENCY_BUDGET;
  rows.push_back({"key-to-frame latency (digit / Backspace)", ms_text(key_ms_.median()),
                  ms_text(key_ms_.max()),
                  format("<= %.1f x echo", LATENCY_BUDGET) + " (" + ms_text(echo) + ")",
                  ratio_text(latency_ratio.median()), verdict(latency_ok)});
  if (!latency_ok)
    notes.push_back("key-to-frame latency: " + format("%.1f us", 1000 * (key_ms_.median() - echo)) +
                    " over the echo, which moves one byte where Keplo also decodes the key, "
                    "edits the line, draws the frame and waits in select; see the README");
  for (auto [figure, label] :
       {std::pair{"calculation", "key-to-frame latency, Space (calculation)"},
        std::pair{"page 1", "key-to-frame latency, F1 (page 1)"},
        std::pair{"back by f7", "key-to-frame latency, F7 leaving a page"}}) {
    const Samples& s = keplo_.ms.at(figure);
    rows.push_back(
        {label, ms_text(s.median()), ms_text(s.max()), "-", ratio_text(s.median() / echo), "-"});
  }
  const Samples& esc = keplo_.ms.at("back by esc");
  rows.push_back({"lone Esc leaving a page (decided after 30 ms)", ms_text(esc.median()),
                  ms_text(esc.max()), "-", ratio_text(esc.median() / echo), "-"});
}

// The floors the figures were measured against, and the figures beside them.
void Bench::print_floors() const {
  const double floor_start = floor_startup_ms_.median();
  const double echo = echo_ms_.median();
  std::printf(
      "\nfloors, measured in the same run (start-up: the median of each run's ratio to the "
      "floor run after it; latency: of each key's ratio to the echo just before it):\n");
  std::printf(
      "  minimal program writing the same %.0f bytes in one write: start-up median %s, "
      "max %s; peak memory %s\n",
      keplo_.first_frame_bytes.median(), ms_text(floor_start).c_str(),
      ms_text(floor_startup_ms_.max()).c_str(), mib_text(floor_rss_.median()).c_str());
  std::printf(
      "  one-byte pty echo: median %s, max %s; the key-to-frame latency's median over "
      "the echo's: %s\n",
      ms_text(echo).c_str(), ms_text(echo_ms_.max()).c_str(),
      ratio_text(key_ms_.median() / echo).c_str());
  std::printf("  of Keplo's first output, the frame alone (after the terminal set-up): %s\n",
              bytes_text(keplo_.bytes.at("first frame").median()).c_str());
  if (keplo_.rss_source != "ru_maxrss")
    std::printf(
        "  Keplo's ru_maxrss from wait4: median %s (on Linux it also counts the benchmark's "
        "own pages, which fork copied before exec)\n",
        mib_text(keplo_.wait4_rss.median()).c_str());
}

bool parse_options(int argc, char** argv, Options& o) {
  std::string here = directory_of(argv[0]);
  o.keplo = here + "/../keplo";
  o.floor = here + "/keplo_floor";
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--quick") {
      o.runs = 5;
      o.keys = 40;
      o.idle_seconds = 1;
    } else if (a == "--truecolor") {
      o.truecolor = true;
    } else if (a == "--keplo" && (v = value())) {
      o.keplo = v;
    } else if (a == "--floor" && (v = value())) {
      o.floor = v;
    } else if (a == "--runs" && (v = value())) {
      o.runs = std::max(1, std::atoi(v));
    } else if (a == "--keys" && (v = value())) {
      o.keys = std::max(2, std::atoi(v));
    } else if (a == "--idle" && (v = value())) {
      o.idle_seconds = std::max(0.0, std::atof(v));
    } else {
      return false;
    }
  }
  for (std::string* path : {&o.keplo, &o.floor}) {
    if (access(path->c_str(), X_OK) != 0) {
      std::fprintf(stderr, "keplo_bench: no executable at %s\n", path->c_str());
      return false;
    }
    *path = std::filesystem::canonical(*path).string();
  }
  return true;
}

}  // namespace

}  // namespace keplo::bench

namespace {

constexpr const char* USAGE =
    "usage: keplo_bench [--keplo PATH] [--floor PATH] [--runs N] [--keys N] [--idle SECONDS]\n"
    "                   [--quick] [--truecolor]\n"
    "  --keplo PATH     the keplo to measure (default: ../keplo from this program's directory)\n"
    "  --floor PATH     the floor program (default: keplo_floor beside this program)\n"
    "  --runs N         start-up runs, each with the whole key script (default 20)\n"
    "  --keys N         keys for the key-to-frame latency (default 200)\n"
    "  --idle SECONDS   the wait at each state for the processor figures (default 10)\n"
    "  --quick          --runs 5 --keys 40 --idle 1\n"
    "  --truecolor      COLORTERM=truecolor: 24-bit colours instead of the 256-colour table\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(USAGE, stdout);
      return 0;
    }
  }
  keplo::bench::Options options;
  if (!keplo::bench::parse_options(argc, argv, options)) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  try {
    keplo::bench::Bench(options).run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keplo_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
