#include "form/driver.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coil/coil.h"
#include "coil/run_failure.h"
#include "form/information_pages.h"
#include "form/line_editor.h"
#include "form/value_entry.h"
#include "screen/main_screen.h"
#include "store/data_file.h"

namespace keplo {

namespace {

constexpr const char* HIT_ANY_KEY = "Hit any key to return to system";
constexpr const char* KEPT_FILE = "Kept as it is: F7 asks before it saves these values over it.";
constexpr const char* CONFIRM_OVERWRITE =
    "F7 again saves these values over it; Ctrl+C while typing quits unsaved.";
constexpr const char* NOT_SAVED =
    "Nothing saved. F7 tries again; Ctrl+C while typing quits unsaved.";

enum class DriverState {
  START,
  RESTART,
  SETUP,
  MAIN_SCREEN,
  KEY_WAIT,
  SELECTION,
  CALCULATE,
  INFORMATION,
  EXIT
};

// A line of the main screen ("Rp1=   37.1 kohm") as "name = value unit": its runs of blanks made
// one, its ends trimmed.
std::string tightened(const std::string& text) {
  std::string out;
  const auto add = [&](std::string_view part) {
    for (const char c : part) {
      if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
      out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
  };
  const std::size_t equals = text.find('=');
  add(std::string_view(text).substr(0, equals));
  if (equals == std::string::npos) return out;
  out += " = ";
  add(std::string_view(text).substr(equals + 1));
  return out;
}

// The six value lines and the ten result lines as the screen shows them, in its reading order.
std::vector<std::string> shown_lines(const MeasurementSet& m, const CoilResults& r) {
  std::vector<ScreenLine> lines;
  for (Quantity q :
       {Quantity::C1, Quantity::f1, Quantity::A1, Quantity::C2, Quantity::f2, Quantity::A2})
    lines.push_back(value_line(q, m));
  for (const ScreenLine& line : result_lines(r)) lines.push_back(line);
  std::stable_sort(lines.begin(), lines.end(), [](const ScreenLine& a, const ScreenLine& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  std::vector<std::string> texts;
  for (const ScreenLine& line : lines) texts.push_back(tightened(line.text));
  return texts;
}

// Owns the run's one measurement set and one set of results, and walks the main cycle.
class Driver {
 public:
  Driver(TextScreen& screen, Console& console, std::string data_path)
      : screen_(screen), console_(console), data_path_(std::move(data_path)) {}

  RunOutcome run();

 private:
  DriverState step(DriverState state);
  DriverState dispatch_key();
  DriverState run_selection();
  void calculate_and_show();
  void load();
  bool save_and_exit();
  void set_notice(std::string first, std::string second);
  RunOutcome end_on_uncaught(const RunFailure& failure);
  RunOutcome end_on_break();
  void wait_for_any_key();

  TextScreen& screen_;
  Console& console_;
  std::string data_path_;
  MeasurementSet measurements_;
  CoilResults results_;
  QuantityLetter chosen_ = QuantityLetter::A;
  bool restart_taken_ = false;  // the trap answers only the first failure of a run
  // A data file that was there but could not be read holds the user's values in some form the
  // form cannot show: it is written over only when F7 is pressed a second time.
  bool file_refused_ = false;
  bool overwrite_confirmed_ = false;
  std::string notice_first_, notice_second_;  // shown below the results while they apply
};

// The data file's name as the notice lines show it: its last part, which always fits.
std::string shown_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

RunOutcome Driver::run() {
  DriverState state = DriverState::START;
  for (;;) {
    try {
      while (state != DriverState::EXIT) state = step(state);
      if (save_and_exit()) return RunOutcome::SAVED;
      state = DriverState::KEY_WAIT;
    } catch (const RunFailure& failure) {
      if (restart_taken_) return end_on_uncaught(failure);
      restart_taken_ = true;
      state = DriverState::RESTART;
    } catch (const BreakRequested&) {
      return end_on_break();
    }
  }
}

DriverState Driver::step(DriverState state) {
  switch (state) {
    case DriverState::START: load(); return DriverState::SETUP;
    case DriverState::RESTART:  // after the first run-time failure: the defaults, silently
      measurements_ = default_measurements();
      return DriverState::SETUP;
    case DriverState::SETUP: screen_.set_graphics_mode(); return DriverState::MAIN_SCREEN;
    case DriverState::MAIN_SCREEN:
      draw_main_screen(screen_, measurements_);
      console_.note_results({});  // a fresh screen shows no results
      if (!notice_first_.empty()) show_notice(screen_, notice_first_, notice_second_);
      return DriverState::KEY_WAIT;
    case DriverState::KEY_WAIT: return dispatch_key();
    case DriverState::SELECTION: return run_selection();
    case DriverState::CALCULATE: calculate_and_show(); return DriverState::KEY_WAIT;
    case DriverState::INFORMATION:
      show_information_pages(screen_, console_);
      return DriverState::MAIN_SCREEN;
    case DriverState::EXIT: return DriverState::EXIT;
  }
  return DriverState::KEY_WAIT;
}

// An unrecognised key leads back to KEY_WAIT and changes nothing on the screen.
DriverState Driver::dispatch_key() {
  KeyCode key = next_key(console_);
  // F7 and F1 are matched by their scan code alone, so capital A and the semicolon act as them.
  if (last_byte_is(key, keys::F7)) return DriverState::EXIT;
  if (last_byte_is(key, keys::F1)) return DriverState::INFORMATION;
  const std::pair<char, QuantityLetter> quantity_keys[] = {
      {'a', QuantityLetter::A}, {'c', QuantityLetter::C}, {'f', QuantityLetter::f}};
  for (const auto& [letter, quantity] : quantity_keys) {
    if (is_key(key, letter)) {
      show_index_hint(screen_);
      chosen_ = quantity;
      return DriverState::SELECTION;
    }
  }
  if (is_key(key, ' ')) return DriverState::CALCULATE;
  return DriverState::KEY_WAIT;
}

DriverState Driver::run_selection() {
  switch (enter_value(chosen_, measurements_, screen_, console_)) {
    // A stored value is calculated with at once, without waiting for the space bar.
    case EntryOutcome::VALUE_STORED: return DriverState::CALCULATE;
    case EntryOutcome::ABANDONED: return DriverState::KEY_WAIT;
    case EntryOutcome::EXIT_REQUESTED: return DriverState::EXIT;
    case EntryOutcome::INFORMATION_REQUESTED: return DriverState::INFORMATION;
  }
  return DriverState::KEY_WAIT;
}

void Driver::calculate_and_show() {
  clear_entry_line(screen_);
  compute_results(measurements_, results_);
  show_results(screen_, results_);
  console_.note_results(shown_lines(measurements_, results_));
}

// A start without a usable data file shows the defaults and has no restart left. A file that is
// there but refused stays as it is until the user saves over it knowingly.
void Driver::load() {
  try {
    load_measurements(measurements_, data_path_);
  } catch (const RunFailure& failure) {
    restart_taken_ = true;
    measurements_ = default_measurements();
    if (!data_file_present(data_path_)) return;
    file_refused_ = true;  // shown with the main screen
    notice_first_ = failure.message() + " in the load of " + shown_name(data_path_);
    notice_second_ = KEPT_FILE;
  }
}

// Saves and restores the display, or says on the form why not and keeps the values shown: a save
// the medium refuses must not cost the user what they typed.
bool Driver::save_and_exit() {
  if (file_refused_ && !overwrite_confirmed_) {
    overwrite_confirmed_ = true;
    set_notice(notice_first_, CONFIRM_OVERWRITE);
    return false;
  }
  try {
    save_measurements(measurements_, data_path_);
  } catch (const RunFailure& failure) {
    set_notice(failure.message() + " in the save of " + shown_name(data_path_), NOT_SAVED);
    return false;
  }
  screen_.restore_display();
  return true;
}

void Driver::set_notice(std::string first, std::string second) {
  notice_first_ = std::move(first);
  notice_second_ = std::move(second);
  show_notice(screen_, notice_first_, notice_second_);
}

// Pending keys are discarded after the pause, so that keys struck during it are dropped too and
// only a fresh key press ends the wait.
void Driver::wait_for_any_key() {
  console_.pause();
  console_.discard_pending();
  console_.wait_key();
}

RunOutcome Driver::end_on_uncaught(const RunFailure& failure) {
  screen_.new_line();
  screen_.write_text(failure.message() + " in " + failure.where());
  screen_.new_line();
  screen_.new_line();
  screen_.write_text(HIT_ANY_KEY);
  wait_for_any_key();
  // Restored only after the key press, so that the message can be read first.
  screen_.restore_display();
  return RunOutcome::FAILED;
}

RunOutcome Driver::end_on_break() {
  // The line editor has written "*Break*" behind the typed text.
  screen_.new_line();
  screen_.write_text(HIT_ANY_KEY);
  wait_for_any_key();
  screen_.restore_display();
  return RunOutcome::BROKEN_OFF;
}

}  // namespace

// A run ended by the break key counts as normal, although nothing was saved.
int exit_status(RunOutcome outcome) {
  return outcome == RunOutcome::FAILED ? EXIT_UNCAUGHT : EXIT_NORMAL;
}

RunOutcome run_program(TextScreen& screen, Console& console, const std::string& data_path) {
  return Driver(screen, console, data_path).run();
}

}  // namespace keplo
