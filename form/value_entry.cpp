#include "form/value_entry.h"

#include <string_view>

#include "form/line_editor.h"

namespace keplo {

namespace {

// One of the six typed entries: which field it changes and how it asks for it.
struct EntryCase {
  Quantity quantity;
  std::string_view prompt;
  bool magnitude_only;  // notch depths are stored without sign
};

EntryCase entry_case(QuantityLetter letter, int index) {
  bool first = index == 1;
  switch (letter) {
    case QuantityLetter::A:
      return first ? EntryCase{Quantity::A1, "A1 / dB : ", true}
                   : EntryCase{Quantity::A2, "A2 / dB : ", true};
    case QuantityLetter::C:
      return first ? EntryCase{Quantity::C1, "C1 / pF : ", false}
                   : EntryCase{Quantity::C2, "C2 / pF : ", false};
    case QuantityLetter::f: break;
  }
  return first ? EntryCase{Quantity::f1, "f1 / kHz : ", false}
               : EntryCase{Quantity::f2, "f2 / kHz : ", false};
}

// The index selection's answer to one polled key.
enum class Selection { NONE, INDEX_1, INDEX_2, ABANDON, EXIT, INFORMATION };

Selection select_by_key(const KeyCode& code) {
  if (last_byte_is(code, keys::F7)) return Selection::EXIT;
  if (last_byte_is(code, keys::F1)) return Selection::INFORMATION;
  if (is_key(code, '1')) return Selection::INDEX_1;
  if (is_key(code, '2')) return Selection::INDEX_2;
  if (is_key(code, ' ') || last_byte_is(code, keys::ALT_I)) return Selection::ABANDON;
  return Selection::NONE;
}

Selection wait_for_selection(Console& console) {
  // An unmatched key is dropped and the next one read at once.
  for (;;) {
    Selection s = select_by_key(next_key(console));
    if (s != Selection::NONE) return s;
  }
}

// Tells the console a number is asked for while this lives, however the entry ends.
class NumberEntry {
 public:
  explicit NumberEntry(Console& console) : console_(console) { console_.note_number_entry(true); }
  ~NumberEntry() { console_.note_number_entry(false); }
  NumberEntry(const NumberEntry&) = delete;
  NumberEntry& operator=(const NumberEntry&) = delete;

 private:
  Console& console_;
};

}  // namespace

EntryOutcome enter_value(QuantityLetter letter, MeasurementSet& m, TextScreen& screen,
                         Console& console) {
  int index = 0;
  switch (wait_for_selection(console)) {
    case Selection::EXIT: return EntryOutcome::EXIT_REQUESTED;
    case Selection::INFORMATION: return EntryOutcome::INFORMATION_REQUESTED;
    case Selection::ABANDON:
    case Selection::NONE: return EntryOutcome::ABANDONED;
    case Selection::INDEX_1: index = 1; break;
    case Selection::INDEX_2: index = 2; break;
  }

  EntryCase chosen = entry_case(letter, index);
  screen.set_color(14);
  screen.locate(11, 8);
  float v = 0;
  {
    const NumberEntry asking(console);
    v = read_number(screen, console, chosen.prompt);
  }
  if (chosen.magnitude_only && v < 0) v = -v;
  field_of(m, chosen.quantity) = v;
  show_value_line(screen, chosen.quantity, m);
  return EntryOutcome::VALUE_STORED;
}

}  // namespace keplo
