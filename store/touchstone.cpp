#include "store/touchstone.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <system_error>
#include <utility>

#include "numeric/exact_math.h"
#include "store/touchstone_words.h"

namespace keplo {

std::complex<double> Touchstone::at(std::size_t point, int row, int col) const {
  if (row < 1 || row > ports || col < 1 || col > ports)
    throw std::out_of_range("no S" + std::to_string(row) + std::to_string(col) + " in the file");
  if (only_row != 0) {
    if (row != only_row || col != only_col)
      throw std::out_of_range("S" + std::to_string(row) + std::to_string(col) + " was not kept");
    return s.at(point);
  }
  const auto n = static_cast<std::size_t>(ports);
  return s.at(point * n * n + static_cast<std::size_t>(row - 1) * n +
              static_cast<std::size_t>(col - 1));
}

namespace {

// The same constant as numpy.pi / 180, so that an angle turns into the same radians.
constexpr double RADIANS_PER_DEGREE = std::numbers::pi / 180;

using namespace touchstone_words;

// What the two numbers of a pair are: decibels and degrees, magnitude and degrees, or real and
// imaginary part. complex_of turns each into a complex value.
enum class Format { DB, MA, RI };

// A frequency unit and its power of ten over Hz, which number() takes as its decimal shift.
struct Unit {
  const char* name;
  int exponent;
};
// The reader's default unit is picked by position, as UNITS[3], so reordering or inserting entries
// changes what a file without a unit means.
constexpr Unit UNITS[] = {{"Hz", 0}, {"kHz", 3}, {"MHz", 6}, {"GHz", 9}};

// The keywords of version 2.0, in the order of NAMES; those from BEGIN_INFORMATION on take no
// argument.
enum Keyword {
  VERSION,
  PORTS,
  ORDER,
  FREQUENCIES,
  NOISE_FREQUENCIES,
  REFERENCE,
  MATRIX,
  MIXED_MODE,
  BEGIN_INFORMATION,
  END_INFORMATION,
  NETWORK_DATA,
  NOISE_DATA,
  END,
  KEYWORDS
};
// keyword_of turns an index in this table into a Keyword, so the two lists must keep the same
// order.
constexpr const char* NAMES[KEYWORDS] = {"Version",
                                         "Number of Ports",
                                         "Two-Port Data Order",
                                         "Number of Frequencies",
                                         "Number of Noise Frequencies",
                                         "Reference",
                                         "Matrix Format",
                                         "Mixed-Mode Order",
                                         "Begin Information",
                                         "End Information",
                                         "Network Data",
                                         "Noise Data",
                                         "End"};

std::string bracketed(Keyword k) { return std::string("[") + NAMES[k] + "]"; }

class Reader {
 public:
  Reader(std::string_view text, int ports, TouchstoneParameter only)
      : text_(text), ports_(ports), record_size_(1 + 2 * static_cast<std::size_t>(ports * ports)) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
    result_.ports = ports;
    one_port_like_ = ports == 2;
    if (only.row != 0) {
      kept_ = static_cast<std::size_t>((only.row - 1) * ports + only.col - 1);
      result_.only_row = only.row;
      result_.only_col = only.col;
    }
    // A record takes a line at least: as many records as lines at most, so that the vectors
    // never grow by doubling (which would hold up to three times the data at the copy).
    const std::size_t lines = line_count(text_);
    result_.hz.reserve(lines);
    result_.s.reserve(only.row != 0 ? lines : lines * static_cast<std::size_t>(ports * ports));
  }

  Touchstone read() {
    // A Windows program's "Unicode" text: every other byte 0, which no line of ASCII holds.
    if (text_.starts_with("\xFF\xFE") || text_.starts_with("\xFE\xFF") ||
        (text_.size() >= 2 && (text_[0] == '\0' || text_[1] == '\0'))) {
      line_ = 1;
      fail("UTF-16 text (a Windows program's \"Unicode\"): save the file as ASCII or UTF-8");
    }
    std::string_view line;
    while (next_line(line)) {
      line = trimmed(line.substr(0, line.find('!')));
      if (line.empty()) continue;
      read_line(line);
      started_ = true;
    }
    finish();
    return std::move(result_);
  }

 private:
  // Reports the current line. Where the fault lies further up, finish() sets line_ back before
  // calling this.
  [[noreturn]] void fail(const std::string& message) const {
    throw TouchstoneError(line_, message);
  }

  // The lines of a text, ended by LF, CR LF or a lone CR, counted by memchr (a lone CR's file is
  // counted by its CRs).
  static std::size_t line_count(std::string_view text) {
    std::size_t lf = 0, cr = 0;
    for (const char *p = text.data(), *last = p + text.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(last - p))));
         ++p)
      ++lf;
    if (lf == 0)
      for (const char *p = text.data(), *last = p + text.size();
           (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(last - p))));
           ++p)
        ++cr;
    return std::max(lf, cr) + 1;
  }

  // The next line without its end (LF, CR LF or a lone CR); false after the last. One memchr for
  // the LF, and one for a CR within the line (the libraries' find_first_of called memchr once a
  // byte, a tenth of a notch's run).
  bool next_line(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    ++line_;
    const char* start = text_.data() + pos_;
    const std::size_t left = text_.size() - pos_;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', left));
    const std::size_t to_lf = lf ? static_cast<std::size_t>(lf - start) : left;
    const auto* cr = static_cast<const char*>(std::memchr(start, '\r', to_lf));
    const std::size_t end = cr ? static_cast<std::size_t>(cr - start) : to_lf;
    line = text_.substr(pos_, end);
    pos_ += end + 1;
    if (cr && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    return true;
  }

  void read_line(std::string_view line) {
    // The order of these tests matters: a skipped block must swallow its lines before they can be
    // taken for options, keywords or data.
    if (after_end_) fail("nothing may follow [End]");
    if (in_information_) {
      if (line.front() == '[' && keyword_of(line) == END_INFORMATION) in_information_ = false;
      return;
    }
    if (in_noise_data_) {
      if (line.front() == '[' && keyword_of(line) == END) after_end_ = true;
      return;
    }
    // [Reference] still lacks values, so this line must bring them. A keyword or option line here
    // means that the list ended too soon.
    if (references_wanted_ > 0) {
      if (line.front() == '[' || line.front() == '#') fail_references();
      read_references(line);
    } else if (line.front() == '#') {
      if (!options_seen_) read_options(line.substr(1));  // only the first option line counts
    } else if (line.front() == '[') {
      read_keyword(line);
    } else {
      read_data(line);
    }
  }

  // ---- numbers

  // `word` read as a decimal times 10^shift, rounded once (1.75 GHz is 1750000000 Hz exactly).
  double number(std::string_view word, int shift = 0) {
    double value = 0;
    // fail throws, so the failing cases do not fall through into one another.
    switch (read_decimal(word, shift, scratch_, value)) {
      case Decimal::OK: return value;
      case Decimal::NOT_FINITE: fail(quoted(word) + " is not a finite number");
      case Decimal::OUT_OF_RANGE: fail(quoted(word) + " is out of range");
      default: fail(quoted(word) + " is not a number");
    }
  }

  long whole_number(std::string_view text) {
    long value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    // The number must fill the whole text: "12x", "-1", an empty text and a count too large for a
    // long are all refused.
    if (error != std::errc() || end != last || text.empty() || value < 0)
      fail(quoted(text) + " is not a count");
    return value;
  }

  // ---- the option line: "# GHz S MA R 50" in any order and case, each part optional

  void read_options(std::string_view rest) {
    // Parts left out keep the members' initial values, so a bare "#" means GHz, MA and 50 ohms.
    // The parts share no words, which is why they may come in any order.
    options_seen_ = true;
    bool unit = false, parameter = false, format = false, resistance = false;
    auto once = [this](bool& seen, const char* what) {
      if (seen) fail(std::string("the option line gives ") + what + " twice");
      seen = true;
    };
    for (std::string_view word = next_word(rest); !word.empty(); word = next_word(rest)) {
      if (const Unit* u = unit_named(word)) {
        once(unit, "the frequency unit");
        unit_ = u;
      } else if (const std::optional<Format> f = format_named(word)) {
        once(format, "the format");
        format_ = *f;
      } else if (word.size() == 1 && std::string_view("SYZHGsyzhg").find(word[0]) != word.npos) {
        once(parameter, "the parameter");
        // The other parameter letters are recognised only to give a clearer message than "unknown
        // option". Clearing bit 0x20 makes an ASCII letter upper case: 'y' (0x79) becomes 'Y'
        // (0x59).
        if (lower(word[0]) != 's')
          fail(std::string(1, static_cast<char>(word[0] & ~0x20)) +
               " parameters are not read, only S");
      } else if (equal_ignoring_case(word, "R")) {
        once(resistance, "R");
        // Takes the value out of the same `rest`, so the loop goes on with the word after it.
        const std::string_view value = next_word(rest);
        if (value.empty()) fail("R needs the reference resistance after it");
        option_ohm_ = resistance_of(value);
      } else {
        fail("unknown option " + quoted(word) + " (a unit, S, DB, MA, RI, or R and ohms)");
      }
    }
  }

  static const Unit* unit_named(std::string_view word) {
    for (const Unit& u : UNITS) {
      if (equal_ignoring_case(word, u.name)) return &u;
    }
    return nullptr;
  }

  static std::optional<Format> format_named(std::string_view word) {
    if (equal_ignoring_case(word, "DB")) return Format::DB;
    if (equal_ignoring_case(word, "MA")) return Format::MA;
    if (equal_ignoring_case(word, "RI")) return Format::RI;
    return std::nullopt;
  }

  double resistance_of(std::string_view word) {
    const double ohm = number(word);
    // Zero is refused as well as negative values.
    if (!(ohm > 0)) fail("the reference resistance " + shown(word) + " is not positive");
    return ohm;
  }

  // ---- the keywords of version 2.0

  // The keyword a line starts with; KEYWORDS when it names none.
  static Keyword keyword_of(std::string_view line) {
    // The line must start with '[', which the callers check, as the name is taken from its second
    // character on. Blanks inside the brackets are dropped: "[ End ]" is END.
    const std::size_t close = line.find(']');
    if (close == line.npos) return KEYWORDS;
    const std::string_view name = trimmed(line.substr(1, close - 1));
    for (int k = 0; k < KEYWORDS; ++k) {
      if (equal_ignoring_case(name, NAMES[k])) return static_cast<Keyword>(k);
    }
    return KEYWORDS;
  }

  // Checks what holds for all keywords first (known, allowed in this version, not repeated, no
  // stray argument), then acts on the one found. Some keywords only set a flag that steers
  // read_line from the next line on.
  void read_keyword(std::string_view line) {
    const std::size_t close = line.find(']');
    if (close == line.npos) fail("the keyword " + quoted(line) + " has no closing ']'");
    const Keyword k = keyword_of(line);
    if (k == KEYWORDS) fail("unknown keyword " + quoted(line.substr(0, close + 1)));
    if (k == VERSION && started_) fail("[Version] must come before everything else");
    if (k != VERSION && !version2_) fail(bracketed(k) + " needs [Version] 2.0 at the top");
    // Bit k of seen_ stands for keyword k: PORTS is 1, so its bit is 2. begin_network_data tests
    // the same bits.
    if (seen_ & (1u << k)) fail(bracketed(k) + " appears twice");
    seen_ |= 1u << k;
    const std::string_view argument = trimmed(line.substr(close + 1));
    if (k >= BEGIN_INFORMATION && !argument.empty())
      fail(bracketed(k) + " takes nothing after it, not " + quoted(argument));
    switch (k) {
      case VERSION:
        if (argument != "2.0") fail("version " + quoted(argument) + " is not read, only 2.0");
        version2_ = true;
        break;
      case PORTS:
        if (whole_number(argument) != ports_)
          fail("[Number of Ports] is " + shown(argument) + " but the file name says " +
               std::to_string(ports_) + " (.s" + std::to_string(ports_) + "p)");
        break;
      case ORDER: read_order(argument); break;
      case FREQUENCIES:
        // Compared in finish(), once all records are stored. The line is kept so that a mismatch
        // is reported at the keyword.
        expected_count_ = whole_number(argument);
        expected_line_ = line_;
        break;
      // The count is checked for its form and then dropped, since noise data is skipped.
      case NOISE_FREQUENCIES: whole_number(argument); break;
      case REFERENCE:
        // Set before the values are read, as each one counts it down. If some are left at the end
        // of this line, read_line sends the next lines to read_references.
        references_wanted_ = static_cast<std::size_t>(ports_);
        read_references(argument);
        break;
      case MATRIX: read_matrix_format(argument); break;
      case MIXED_MODE: fail("mixed-mode data is not read");
      case BEGIN_INFORMATION: in_information_ = true; break;
      // Reached only outside a block: inside one, read_line takes the closing keyword itself.
      case END_INFORMATION: fail("[End Information] without [Begin Information]");
      case NETWORK_DATA: begin_network_data(); break;
      case NOISE_DATA:
        in_noise_data_ = true;
        result_.notes.push_back("noise data (from line " + std::to_string(line_) + ") skipped");
        break;
      // Only END is left here, as KEYWORDS was refused above.
      default: after_end_ = true; break;
    }
  }

  void read_order(std::string_view argument) {
    if (ports_ != 2) fail("[Two-Port Data Order] in a 1-port file");
    if (argument != "12_21" && argument != "21_12")
      fail("[Two-Port Data Order] must be 12_21 or 21_12, not " + quoted(argument));
    // Stays empty in a version 1 file, which store_record treats like 21_12.
    order_ = argument;
  }

  void read_matrix_format(std::string_view argument) {
    const bool full = equal_ignoring_case(argument, "Full");
    if (!full && !equal_ignoring_case(argument, "Lower") && !equal_ignoring_case(argument, "Upper"))
      fail("[Matrix Format] must be Full, Lower or Upper, not " + quoted(argument));
    // A 1-port's matrix has one element, whatever half is written.
    if (!full && ports_ != 1)
      fail("[Matrix Format] " + shown(argument) + " is not read, only Full");
  }

  // Data needs the unit and format of the option line and, with 2 ports, the pair order, so these
  // must come before it.
  void begin_network_data() {
    if (!options_seen_) fail("[Network Data] before the option line");
    if (!(seen_ & (1u << PORTS))) fail("[Number of Ports] is missing");
    if (ports_ == 2 && order_.empty()) fail("[Two-Port Data Order] is missing");
    in_network_data_ = true;
  }

  // [Reference]'s values, one a port, on its line and perhaps the lines after; one is kept, so
  // they must be equal.
  void read_references(std::string_view rest) {
    for (std::string_view word = next_word(rest); !word.empty(); word = next_word(rest)) {
      if (references_wanted_ == 0) fail("[Reference] has more than one value a port");
      const double ohm = resistance_of(word);
      // Compared as numbers, not as text, so "50" and "50.0" agree.
      if (keyword_ohm_ && *keyword_ohm_ != ohm)
        fail("the ports' references differ (" + shown(first_reference_) + " and " + shown(word) +
             " ohms); only one is read");
      if (!keyword_ohm_) first_reference_ = word;
      keyword_ohm_ = ohm;
      --references_wanted_;
    }
  }

  [[noreturn]] void fail_references() const {
    // A 2-port file with one value still wanted has found 2 - 1 = 1.
    fail("[Reference] needs " + std::to_string(ports_) + " values, one a port, found " +
         std::to_string(static_cast<std::size_t>(ports_) - references_wanted_));
  }

  // ---- network data: a frequency and its pairs, perhaps over several lines

  void read_data(std::string_view line) {
    if (!options_seen_) fail("data before the option line (such as '# GHz S MA R 50')");
    if (version2_ && !in_network_data_) fail("data before [Network Data]");
    const bool starts_record = record_.empty();
    std::string_view rest = line;
    const std::string_view first = next_word(rest);
    const double f = number(first, starts_record || in_noise_ ? unit_->exponent : 0);
    line_values_.assign(1, f);
    for (std::string_view word = next_word(rest); !word.empty(); word = next_word(rest))
      line_values_.push_back(number(word));
    if (in_noise_) return read_noise(first);
    if (starts_record) {
      if (f < 0) fail("frequency " + shown(first) + " " + unit_->name + " is negative");
      if (!result_.hz.empty() && !(f > result_.hz.back())) {
        if (ports_ == 2 && !version2_ && line_values_.size() == 5) return read_noise(first);
        if (!(f == result_.hz.back()))
          fail("frequency " + shown(first) + " " + unit_->name +
               " does not rise (the one before is " + shown(last_frequency_) + " " + unit_->name +
               ")");
        note_repeat(first);
      }
      record_line_ = line_;
      last_frequency_ = first;
    }
    if (one_port_like_) {
      // Lines of three values whose first values rise are also a 1-port file's records.
      const double hz = starts_record ? f : number(first, unit_->exponent);
      one_port_like_ = line_values_.size() == 3 && (first_data_line_ == 0 || hz > line_hz_);
      line_hz_ = hz;
      if (first_data_line_ == 0) first_data_line_ = line_;
    }
    if (record_.size() + line_values_.size() > record_size_) {
      if (starts_record)
        fail("expected " + std::to_string(record_size_) + " values (a frequency and " +
             (ports_ == 1 ? "a pair" : "4 pairs") + "), found " +
             std::to_string(line_values_.size()));
      fail("the values of frequency " + shown(last_frequency_) + " " + unit_->name + " (line " +
           std::to_string(record_line_) + ") run past " + std::to_string(record_size_));
    }
    record_.insert(record_.end(), line_values_.begin(), line_values_.end());
    if (record_.size() == record_size_) store_record();
  }

  void store_record() {
    result_.hz.push_back(record_[0] + 0.0);  // -0 Hz as 0
    // Version 1 writes a 2-port's S21 before S12, as does version 2's 21_12.
    static constexpr std::size_t STRAIGHT[] = {0, 1, 2, 3}, SWAPPED[] = {0, 2, 1, 3};
    const bool swapped = ports_ == 2 && order_ != "12_21";
    for (std::size_t i = 0; i < record_size_ / 2; ++i) {
      const std::size_t pair = swapped ? SWAPPED[i] : STRAIGHT[i];
      if (!first_record_.empty() && (first_record_[1 + 2 * pair] != record_[1 + 2 * pair] ||
                                     first_record_[2 + 2 * pair] != record_[2 + 2 * pair]))
        result_.varying |= 1u << i;
      if (!kept_ || *kept_ == i)
        result_.s.push_back(complex_of(record_[1 + 2 * pair], record_[2 + 2 * pair]));
      else
        check_value(record_[1 + 2 * pair]);
    }
    if (first_record_.empty()) first_record_ = record_;
    record_.clear();
  }

  // A value not kept fails where complex_of would: only a magnitude in dB can overflow (cosine
  // and sine are at most 1).
  void check_value(double a) const {
    if (format_ == Format::DB && !std::isfinite(exact_pow(10.0, a / 20.0)))
      fail("a value of frequency " + shown(last_frequency_) + " " + unit_->name +
           " is out of range");
  }

  // Angles in degrees. The arithmetic is the one other readers use (magnitude times the cosine
  // and sine of degrees times pi/180, 10^(dB/20)), so that where the C library agrees, so do we.
  std::complex<double> complex_of(double a, double b) const {
    if (format_ == Format::RI) return {a, b};
    const double magnitude = format_ == Format::MA ? a : exact_pow(10.0, a / 20.0);
    const double radians = b * RADIANS_PER_DEGREE;
    const std::complex<double> value(magnitude * exact_cos(radians),
                                     magnitude * exact_sin(radians));
    if (!std::isfinite(value.real()) || !std::isfinite(value.imag()))
      fail("a value of frequency " + shown(last_frequency_) + " " + unit_->name +
           " is out of range");
    return value;
  }

  // An analyser that prints 7 significant digits writes a step of 4.7 Hz at 11 MHz as the same
  // frequency now and then: two points at one frequency, which the fits take as they are.
  void note_repeat(std::string_view first) {
    if (repeats_++ == 0) {
      first_repeat_ = shown(first);
      first_repeat_line_ = line_;
    }
  }

  // Version 1's noise parameters follow a 2-port's network data, starting again at a frequency
  // no higher than the last: five values a line, skipped.
  void read_noise(std::string_view first) {
    // The first noise line was already checked for five values by read_data, so this fails only on
    // later lines, when noise_line_ is set.
    if (line_values_.size() != 5)
      fail("the noise data from line " + std::to_string(noise_line_) +
           " has 5 values a line, found " + std::to_string(line_values_.size()));
    const double f = line_values_[0];
    // The first noise line has no predecessor to rise from; its frequency is at or below the last
    // network one.
    if (in_noise_ && !(f > noise_hz_))
      fail("noise frequency " + shown(first) + " " + unit_->name + " does not rise");
    if (!in_noise_) noise_line_ = line_;
    // A line of five values cannot be a 1-port record, so the doubt is settled.
    one_port_like_ = false;
    in_noise_ = true;
    noise_hz_ = f;
    ++noise_count_;
  }

  void finish() {
    line_ = std::max(line_, 1L);
    if (references_wanted_ > 0) fail_references();
    if (in_information_) fail("[Begin Information] has no [End Information]");
    if (!record_.empty() && one_port_like_) {
      line_ = first_data_line_;
      fail("every line has 3 values, as a 1-port file's, and the last frequency has " +
           std::to_string(record_.size()) + " of its " + std::to_string(record_size_) +
           " values: is it a .s1p file?");
    }
    if (!record_.empty()) {
      line_ = record_line_;
      fail("frequency " + shown(last_frequency_) + " " + unit_->name + " has " +
           std::to_string(record_.size()) + " of its " + std::to_string(record_size_) + " values");
    }
    if (result_.hz.empty()) fail(version2_ ? "no network data" : "no data");
    if (one_port_like_) {
      line_ = first_data_line_;
      fail("every line has 3 values and reads as a 1-port file's as well (is it a .s1p file?)");
    }
    if (expected_count_ && *expected_count_ != static_cast<long>(result_.hz.size())) {
      line_ = expected_line_;
      fail("[Number of Frequencies] is " + std::to_string(*expected_count_) + ", the file has " +
           std::to_string(result_.hz.size()));
    }
    if (repeats_ > 0)
      result_.notes.push_back(
          std::to_string(repeats_) + (repeats_ == 1 ? " frequency is" : " frequencies are") +
          " written twice (the first " + first_repeat_ + " " + unit_->name + " at line " +
          std::to_string(first_repeat_line_) +
          "), as an analyser rounding its frequencies writes them: read as two points at one "
          "frequency");
    if (noise_count_ > 0)
      result_.notes.push_back("noise data (" + std::to_string(noise_count_) +
                              (noise_count_ == 1 ? " frequency" : " frequencies") + " from line " +
                              std::to_string(noise_line_) + ") skipped");
    result_.reference_ohm = keyword_ohm_.value_or(option_ohm_);
    result_.unit = unit_->name;
    result_.unit_exponent = unit_->exponent;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  long line_ = 0;
  const int ports_;
  const std::size_t record_size_;    // a frequency and ports^2 pairs
  std::optional<std::size_t> kept_;  // the one parameter kept, its place in the matrix
  Touchstone result_;
  bool started_ = false;  // a line other than comments has been read

  bool options_seen_ = false;
  const Unit* unit_ = &UNITS[3];
  Format format_ = Format::MA;
  double option_ohm_ = 50;

  bool version2_ = false;
  unsigned seen_ = 0;  // the keywords met, a bit each
  std::string order_;  // "12_21" or "21_12"
  std::optional<long> expected_count_;
  long expected_line_ = 0;
  // How many [Reference] values are still to come; while it is not 0, read_line accepts nothing
  // else.
  std::size_t references_wanted_ = 0;
  std::optional<double> keyword_ohm_;
  std::string first_reference_;  // as written, for messages
  bool in_network_data_ = false, in_noise_data_ = false, in_information_ = false;
  bool after_end_ = false;

  std::vector<double> record_;        // the values of the frequency being read
  std::vector<double> first_record_;  // the first frequency's, for Touchstone::varying
  std::vector<double> line_values_;   // the values of this line
  long record_line_ = 0;              // where that frequency began
  std::string_view last_frequency_;   // as written (in text_), shown in messages only
  // A 2-port file whose data lines have all had 3 values, their first ones rising as
  // frequencies, reads as a 1-port file too.
  bool one_port_like_;
  double line_hz_ = 0;  // the first value of the last data line, as a frequency
  long first_data_line_ = 0;
  std::string scratch_;  // a frequency's digits with its unit's exponent

  long repeats_ = 0;  // frequencies equal to the one before
  std::string first_repeat_;
  long first_repeat_line_ = 0;

  bool in_noise_ = false;
  double noise_hz_ = 0;
  long noise_count_ = 0, noise_line_ = 0;
};

}  // namespace

int touchstone_ports(std::string_view file_name) {
  // Without this, size() - 4 would wrap around for a shorter name.
  if (file_name.size() < 4) return 0;
  const std::string_view extension = file_name.substr(file_name.size() - 4);
  if (equal_ignoring_case(extension, ".s1p")) return 1;
  if (equal_ignoring_case(extension, ".s2p")) return 2;
  return 0;
}

Touchstone read_touchstone(std::string_view text, int ports, TouchstoneParameter only) {
  if (ports != 1 && ports != 2) throw std::invalid_argument("only 1- and 2-port files are read");
  const bool all = only.row == 0 && only.col == 0;
  if (!all && (only.row < 1 || only.row > ports || only.col < 1 || only.col > ports))
    throw std::invalid_argument("no such parameter in the file");
  return Reader(text, ports, only).read();
}

}  // namespace keplo
