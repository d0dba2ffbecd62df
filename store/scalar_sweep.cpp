#include "store/scalar_sweep.h"

#include <cmath>

#include <sstream>

#include "store/line_source.h"
#include "store/table_line.h"
#include "store/touchstone_words.h"

namespace keplo {

namespace {

using namespace touchstone_words;

struct FrequencyUnit {
  const char* name;
  int shift;
};
constexpr FrequencyUnit FREQUENCY_UNITS[] = {{"Hz", 0}, {"kHz", 3}, {"MHz", 6}, {"GHz", 9}};

// The unit a heading names: what stands in brackets or parentheses, after a '/' or '_', or
// its last word ("f [MHz]", "Frequency (Hz)", "freq/GHz", "f_kHz", "Level dBm").
std::string_view unit_of(std::string_view heading) {
  heading = trimmed(heading);
  if (!heading.empty() && (heading.back() == ']' || heading.back() == ')')) {
    const std::size_t open = heading.find_last_of(heading.back() == ']' ? '[' : '(');
    if (open != heading.npos) return trimmed(heading.substr(open + 1, heading.size() - open - 2));
  }
  const std::size_t cut = heading.find_last_of("/_ \t");
  return cut == heading.npos ? heading : trimmed(heading.substr(cut + 1));
}

std::optional<int> frequency_shift(std::string_view unit) {
  for (const FrequencyUnit& u : FREQUENCY_UNITS)
    if (equal_ignoring_case(unit, u.name)) return u.shift;
  return std::nullopt;
}

// In a line apart by commas, semicolons or tabs, blanks are part of a field ("Power (dBm)"), and
// in one apart by blanks a unit in brackets is part of the heading before it ("f [Hz]");
// where the headings are apart by semicolons or tabs, a comma between digits is a decimal comma
// ("5,03"), and where they are apart by commas, it is one of them.
void join_fields(TableLine& line, bool decimal_commas) {
  bool separated = false;
  for (Gap g : line.gaps) separated = separated || g != Gap::BLANK;
  TableLine joined;
  for (std::size_t i = 0; i < line.fields.size(); ++i) {
    const Gap before = i > 0 ? line.gaps[i - 1] : Gap::BLANK;
    // Apart by blanks alone, a unit in brackets still belongs to the heading before it.
    const char first = line.fields[i].text.empty() ? ' ' : line.fields[i].text[0];
    const bool unit = !separated && (first == '[' || first == '(');
    if (i > 0 && ((separated && before == Gap::BLANK) || unit ||
                  (decimal_commas && before == Gap::TIGHT_COMMA))) {
      joined.fields.back().text += (before == Gap::BLANK ? ' ' : ',') + line.fields[i].text;
      continue;
    }
    if (i > 0) joined.gaps.push_back(line.gaps[i - 1]);
    joined.fields.push_back(line.fields[i]);
  }
  line = std::move(joined);
}

bool starts_with_letter(std::string_view s) {
  s = trimmed(s);
  return !s.empty() && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  ScalarSweep read() {
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
    if (text_.starts_with("\xFF\xFE") || text_.starts_with("\xFE\xFF") ||
        (text_.size() >= 2 && (text_[0] == '\0' || text_[1] == '\0')))
      fail(1, "UTF-16 text (a Windows program's \"Unicode\"): save the file as ASCII or UTF-8");
    std::istringstream in{std::string(text_)};
    LineSource source(in);
    for (std::string line; source.next_line(line);) {
      ++line_;
      read_line(line);
    }
    if (sweep_.hz.empty())
      fail(std::max(line_, 1L), shift_ ? "no data under the headings"
                                       : "no row of headings naming the units, such as "
                                         "'f [MHz], S21 [dB]' or 'Frequency (Hz), Level (dBm)'");
    if (skipped_ > 0)
      sweep_.notes.push_back(std::to_string(skipped_) + " line" + (skipped_ == 1 ? "" : "s") +
                             " before the headings skipped (the instrument's notes)");
    if (repeats_ > 0)
      sweep_.notes.push_back(std::to_string(repeats_) +
                             (repeats_ == 1 ? " frequency is" : " frequencies are") +
                             " written twice: read as two points at one frequency");
    return std::move(sweep_);
  }

 private:
  [[noreturn]] static void fail(long line, const std::string& message) {
    throw ScalarSweepError(line, message);
  }

  void read_line(std::string_view text) {
    if (std::string problem = cut_table_line(text, fields_); !problem.empty()) {
      if (!shift_) return skip();
      fail(line_, problem);
    }
    if (fields_.fields.empty() || fields_.blank()) return;
    join_fields(fields_, separator_ == Gap::SEMICOLON || separator_ == Gap::TAB);
    if (!shift_) return read_headings();
    read_values();
  }

  void skip() { ++skipped_; }

  void read_headings() {
    if (fields_.fields.size() < 2 || !starts_with_letter(fields_.fields[0].text)) return skip();
    const std::optional<int> shift = frequency_shift(unit_of(fields_.fields[0].text));
    const std::string_view level = unit_of(fields_.fields[1].text);
    const bool dB = equal_ignoring_case(level, "dB"), dBm = equal_ignoring_case(level, "dBm");
    if (!shift || !(dB || dBm)) {
      // A frequency's heading without its unit cannot be read one way only.
      const std::string_view first = trimmed(fields_.fields[0].text);
      if (fields_.fields.size() == 2 && (first[0] == 'f' || first[0] == 'F'))
        fail(line_, "the headings " + quoted(fields_.fields[0].text) + " and " +
                        quoted(fields_.fields[1].text) +
                        " do not name the units: a frequency in Hz, kHz, MHz or GHz, then a "
                        "level in dB or dBm (such as 'f [MHz], S21 [dB]')");
      return skip();
    }
    shift_ = shift;
    sweep_.dBm = dBm;
    separator_ = Gap::BLANK;
    for (Gap g : fields_.gaps)
      if (g != Gap::BLANK) separator_ = g == Gap::TIGHT_COMMA ? Gap::COMMA : g;
    for (const FrequencyUnit& u : FREQUENCY_UNITS)
      if (u.shift == *shift) sweep_.unit = u.name;
    sweep_.unit_exponent = *shift;
    columns_ = fields_.fields.size();
    headings_line_ = line_;
  }

  double number(const TableField& field, int shift) {
    std::string text = field.text;
    if (decimal_comma_)
      for (char& c : text)
        if (c == ',') c = '.';
    double value = 0;
    if (read_decimal(trimmed(text), shift, scratch_, value) != Decimal::OK)
      fail(line_, quoted(field.text) + " is not a number");
    return value;
  }

  void read_values() {
    if (fields_.fields.size() != columns_)
      fail(line_, "expected " + std::to_string(columns_) + " values as the headings (line " +
                      std::to_string(headings_line_) + "), found " +
                      std::to_string(fields_.fields.size()));
    bool tight = false;
    for (Gap g : fields_.gaps) tight = tight || g == Gap::TIGHT_COMMA;
    if (tight && separator_ == Gap::BLANK)
      fail(line_,
           "a comma between digits under headings apart by blanks is a separator or a "
           "decimal comma: separate the columns by semicolons or tabs");
    // Under headings apart by semicolons or tabs a comma in a number is its decimal mark.
    decimal_comma_ = separator_ == Gap::SEMICOLON || separator_ == Gap::TAB;
    const double hz = number(fields_.fields[0], *shift_), level = number(fields_.fields[1], 0);
    if (!(hz > 0)) fail(line_, "the frequency " + quoted(fields_.fields[0].text) + " is not > 0");
    if (!sweep_.hz.empty() && hz < sweep_.hz.back())
      fail(line_, "frequency " + quoted(fields_.fields[0].text) + " falls below the one before");
    if (!sweep_.hz.empty() && hz == sweep_.hz.back()) ++repeats_;
    sweep_.hz.push_back(hz);
    sweep_.level.push_back(level);
  }

  std::string_view text_;
  long line_ = 0;
  TableLine fields_;
  std::optional<int> shift_;  // the frequency unit's, once the headings are read
  std::size_t columns_ = 0;
  long headings_line_ = 0;
  bool decimal_comma_ = false;
  Gap separator_ = Gap::BLANK;  // what stands between the headings
  long skipped_ = 0, repeats_ = 0;
  std::string scratch_;
  ScalarSweep sweep_;
};

}  // namespace

ScalarSweep read_scalar_sweep(std::string_view text) { return Reader(text).read(); }

std::string relative_to(const ScalarSweep& sweep, const ScalarSweep* thru,
                        std::optional<double> thru_dBm, std::vector<double>& dB) {
  dB = sweep.level;
  if (thru) {
    if (thru->hz != sweep.hz) return "the thru's frequencies are not the sweep's";
    if (thru->dBm != sweep.dBm) return "the thru's levels are in another unit (dB and dBm)";
    for (std::size_t i = 0; i < dB.size(); ++i) dB[i] -= thru->level[i];
  } else if (thru_dBm) {
    if (!sweep.dBm) return "--thru-level is for levels in dBm, and the sweep's are in dB";
    for (double& x : dB) x -= *thru_dBm;
  } else if (sweep.dBm) {
    return "the levels are in dBm: give the thru's (--thru FILE, the same sweep with a cable "
           "in the trap's place, or --thru-level dBm)";
  }
  for (double x : dB)
    if (!std::isfinite(x)) return "a level is not finite";
  return "";
}

}  // namespace keplo
