#include "store/point_table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "model/names.h"
#include "store/quantity_text.h"
#include "store/table_line.h"

namespace keplo {

namespace {

constexpr int END = -1;
constexpr std::size_t CHUNK = 1 << 16;

// The stream's lines a chunk at a time; a line ends in LF, CR LF or a lone CR (old spreadsheets
// on the Mac). Skips the byte-order mark spreadsheets put in front of a UTF-8 export.
class Source {
 public:
  explicit Source(std::istream& in) : in_(in), buffer_(CHUNK) {
    if (fill() && end_ >= 3 && buffer_[0] == '\xEF' && buffer_[1] == '\xBB' && buffer_[2] == '\xBF')
      pos_ = 3;
  }
  // The next line into `line`, its end taken off; false at the end of the input.
  bool next_line(std::string& line) {
    line.clear();
    if (peek() == END) return false;
    for (int c = peek(); c != END; c = peek()) {
      ++pos_;
      if (c == '\n') break;
      if (c == '\r') {
        if (peek() == '\n') ++pos_;
        break;
      }
      line.push_back(static_cast<char>(c));
    }
    return true;
  }
  // Why the input could not be read, or empty when it could.
  const std::string& failure() const { return failure_; }

 private:
  int peek() {
    if (pos_ == end_ && !fill()) return END;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  bool fill() {
    pos_ = end_ = 0;
    if (!in_) return false;
    errno = 0;
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    end_ = static_cast<std::size_t>(in_.gcount());
    if (in_.bad() && failure_.empty())
      failure_ = errno != 0 ? std::strerror(errno) : "the input cannot be read";
    return end_ > 0;
  }
  std::istream& in_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  std::string failure_;
};

enum class Kind { C, f, A, uC, uf, uA, SKIPPED };

struct Column {
  Kind kind = Kind::C;
  int exponent = 0;  // the powers of ten from the column's unit to the fit's
};

struct KindName {
  Kind kind;
  const char* name;
};
constexpr KindName KIND_NAMES[] = {{Kind::C, "C"},   {Kind::f, "f"},   {Kind::A, "A"},
                                   {Kind::uC, "uC"}, {Kind::uf, "uf"}, {Kind::uA, "uA"}};

const char* name_of(Kind k) {
  for (const KindName& n : KIND_NAMES) {
    if (n.kind == k) return n.name;
  }
  return "?";
}

UnitKind quantity_of(Kind k) {
  return k == Kind::C || k == Kind::uC   ? UnitKind::C
         : k == Kind::f || k == Kind::uf ? UnitKind::f
                                         : UnitKind::A;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "(C, f, A)"
std::string names_of(const std::vector<Column>& columns) {
  std::string names = "(";
  for (const Column& c : columns) {
    if (c.kind == Kind::SKIPPED) continue;
    names += (names.size() > 1 ? ", " : "") + std::string(name_of(c.kind));
  }
  return names + ")";
}

bool has_char(const std::vector<TableField>& fields, char c) {
  return std::any_of(fields.begin(), fields.end(),
                     [c](const TableField& f) { return f.text.find(c) != std::string::npos; });
}

// How the table writes its decimals, as far as its lines have told.
enum class Marks { UNKNOWN, POINTS, COMMAS };

class TableReader {
 public:
  explicit TableReader(std::istream& in) : source_(in) {}

  std::vector<FitPoint> read() {
    std::vector<FitPoint> points;
    while (source_.next_line(text_)) {
      ++line_;
      // "sep=;" on the first line is a spreadsheet's note of its separator, no column name.
      if (line_ == 1 && text_.size() == 5 && text_.starts_with("sep=")) continue;
      if (std::string problem = cut_table_line(text_, fields_); !problem.empty()) fail(problem);
      if (fields_.blank()) continue;
      if (columns_.empty() && points.empty() && starts_with_letter()) {
        read_column_names();
      } else {
        points.push_back(read_measurement());
      }
    }
    if (!source_.failure().empty()) {
      line_ = std::max(line_, 1L);
      fail("cannot read: " + source_.failure());
    }
    if (points.empty()) {
      line_ = std::max(line_, 1L);
      fail("no measurements");
    }
    return points;
  }

 private:
  [[noreturn]] void fail(const std::string& message) { throw PointTableError(line_, message); }

  bool starts_with_letter() const {
    const std::string& first = fields_.fields.front().text;
    return !first.empty() && std::isalpha(static_cast<unsigned char>(first.front()));
  }

  // ---- a line of column names

  // "C [ pF ]" arrives as "C", "[", "pF", "]": a unit in brackets, or after a slash, joins the
  // name before it.
  std::vector<std::string> headings() const {
    std::vector<std::string> names;
    bool open = false;  // a bracket not closed yet
    for (std::size_t i = 0; i < fields_.fields.size(); ++i) {
      const TableField& f = fields_.fields[i];
      const bool blank_before =
          i > 0 && (fields_.gaps[i - 1] == Gap::BLANK || fields_.gaps[i - 1] == Gap::TAB);
      const bool unit = !f.quoted && !f.text.empty() &&
                        (f.text[0] == '[' || f.text[0] == '(' || f.text[0] == '/');
      const bool after_slash = !names.empty() && names.back().ends_with('/');
      if (blank_before && !names.empty() && (open || unit || after_slash)) {
        names.back() += " " + f.text;
      } else {
        names.push_back(f.text);
        open = false;
      }
      if (unit && f.text[0] != '/') open = true;
      if (f.text.find_first_of("])") != std::string::npos) open = false;
    }
    return names;
  }

  void read_column_names() {
    std::vector<Column> columns;
    for (const std::string& heading : headings()) {
      const Column column = column_named(heading);
      if (column.kind != Kind::SKIPPED &&
          std::any_of(columns.begin(), columns.end(),
                      [&](const Column& c) { return c.kind == column.kind; }))
        fail(std::string("the column ") + name_of(column.kind) + " appears twice");
      columns.push_back(column);
    }
    for (Kind needed : {Kind::C, Kind::f}) {
      if (std::none_of(columns.begin(), columns.end(),
                       [&](const Column& c) { return c.kind == needed; }))
        fail(std::string("the column ") + name_of(needed) + " is missing");
    }
    columns_ = std::move(columns);
  }

  // "C", "C [nF]", "C (nF)", "C/nF", "C_nF", or one of the fit's own result columns.
  Column column_named(std::string_view heading) {
    heading = trimmed(heading);
    if (heading.empty()) fail("a column name is missing");
    for (const char* result : FIT_CSV_RESULT_COLUMNS) {
      if (heading == result) return {Kind::SKIPPED, 0};
    }
    std::size_t length = 0;
    while (length < heading.size() && std::isalpha(static_cast<unsigned char>(heading[length])))
      ++length;
    std::optional<Kind> kind;
    for (const KindName& n : KIND_NAMES) {
      if (same_letters(heading.substr(0, length), n.name)) kind = n.kind;
    }
    if (!kind) fail("unknown column " + quoted(heading));
    std::string_view rest = trimmed(heading.substr(length));
    if (rest.empty()) return {*kind, 0};
    std::string_view unit;
    if (rest.front() == '[' || rest.front() == '(') {
      const char close = rest.front() == '[' ? ']' : ')';
      if (rest.back() != close)
        fail(std::string("the unit of ") + name_of(*kind) + " has no closing '" + close + "'");
      unit = trimmed(rest.substr(1, rest.size() - 2));
    } else if (rest.front() == '/' || rest.front() == '_') {
      unit = trimmed(rest.substr(1));
    } else {
      fail("unknown column " + quoted(heading));
    }
    const std::optional<int> exponent = unit_exponent(quantity_of(*kind), unit);
    if (!exponent)
      fail(std::string("unknown unit ") + quoted(unit) + " for " + name_of(*kind) +
           (quantity_of(*kind) == UnitKind::C   ? " (pF, nF, uF)"
            : quantity_of(*kind) == UnitKind::f ? " (Hz, kHz, MHz)"
                                                : " (dB)"));
    return {*kind, *exponent};
  }

  // ---- decimal commas

  // The decimal mark of this line: ',' when its values are separated by semicolons or tabs and
  // its commas sit inside numbers; then the numbers cut at those commas are joined again.
  // Whatever could be read both ways is refused.
  char decimal_mark() {
    bool semicolon = false, tab = false, blank = false, comma = false, tight = false;
    for (Gap g : fields_.gaps) {
      semicolon |= g == Gap::SEMICOLON;
      tab |= g == Gap::TAB;
      blank |= g == Gap::BLANK;
      comma |= g == Gap::COMMA;
      tight |= g == Gap::TIGHT_COMMA;
    }
    bool quoted_comma = false;
    for (const TableField& f : fields_.fields)
      quoted_comma |= f.quoted && f.text.find(',') != std::string::npos;
    const bool point = has_char(fields_.fields, '.');
    if ((tight || quoted_comma) && (semicolon || tab)) {
      if (comma)
        fail(
            "commas both between the values and inside them: cannot tell a decimal comma from "
            "a separator");
      if ((semicolon && tab) || blank)
        fail("decimal commas with more than one kind of separator between the values");
      if (point) fail("a decimal point among decimal commas");
      if (marks_ == Marks::POINTS)
        fail("a decimal comma after lines with decimal points or commas between the values");
      check_separator(semicolon ? ';' : '\t');
      marks_ = Marks::COMMAS;
      join_decimal_commas();
      return ',';
    }
    if (tight && blank)
      fail(
          "a comma between digits where blanks separate the values: a decimal comma or a "
          "separator? Put semicolons or tabs between the values");
    if (quoted_comma)
      fail(
          "a comma inside a quoted number: a decimal comma or a digit group? Put semicolons "
          "between the values for decimal commas");
    if (marks_ == Marks::COMMAS) {
      if (comma || tight) fail("commas between the values in a table with decimal commas");
      if (point) fail("a decimal point in a table with decimal commas");
      if (semicolon || tab) check_separator(semicolon ? ';' : '\t');
    }
    if (comma || tight || point) marks_ = Marks::POINTS;
    return '.';
  }

  void check_separator(char separator) {
    if (marks_ == Marks::COMMAS && separator != separator_)
      fail(std::string("decimal commas with ") + (separator == ';' ? "semicolons" : "tabs") +
           " between the values here but " + (separator_ == ';' ? "semicolons" : "tabs") +
           " on the lines before");
    separator_ = separator;
  }

  void join_decimal_commas() {
    std::vector<TableField> joined;
    std::vector<Gap> gaps;
    for (std::size_t i = 0; i < fields_.fields.size(); ++i) {
      if (i > 0 && fields_.gaps[i - 1] == Gap::TIGHT_COMMA) {
        joined.back().text += "," + fields_.fields[i].text;
        continue;
      }
      if (i > 0) gaps.push_back(fields_.gaps[i - 1]);
      joined.push_back(std::move(fields_.fields[i]));
    }
    fields_.fields = std::move(joined);
    fields_.gaps = std::move(gaps);
  }

  // ---- a measurement

  FitPoint read_measurement() {
    const char mark = decimal_mark();
    check_count(fields_.fields.size());
    FitPoint point;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const Column& column = columns_[i];
      const std::string& text = fields_.fields[i].text;
      if (column.kind == Kind::SKIPPED) continue;
      if (text.empty()) {
        if (column.kind == Kind::C || column.kind == Kind::f) missing(i);
        continue;  // an empty optional field: this point has no such value
      }
      const QuantityRead read =
          read_quantity(text, quantity_of(column.kind), column.exponent, mark);
      if (!read.error.empty()) fail(read.error);
      store(point, column.kind, read.value);
    }
    return point;
  }

  [[noreturn]] void missing(std::size_t index) {
    const auto separator = [&](std::size_t gap) {
      return std::string(1, fields_.gaps[gap] == Gap::SEMICOLON ? ';' : ',');
    };
    if (index == 0) fail("a value is missing before '" + separator(0) + "'");
    fail("a value is missing after '" + separator(index - 1) + "'");
  }

  void store(FitPoint& point, Kind kind, double value) {
    switch (kind) {
      case Kind::C:
        if (value < 0) fail("the capacitance must not be negative");
        point.C = value + 0.0;  // "-0" is no negative capacitor, and shows as 0
        return;
      case Kind::f:
        if (!(value > 0)) fail("the frequency must be positive");
        point.f = value;
        return;
      case Kind::A:
        point.A = value;
        return;
      default:
        break;
    }
    if (value < 0) fail(std::string("the uncertainty ") + name_of(kind) + " must not be negative");
    (kind == Kind::uC ? point.uC : kind == Kind::uf ? point.uf : point.uA) = value;
  }

  void check_count(std::size_t count) {
    if (columns_.empty()) {
      if (count != 2 && count != 3)
        fail("expected 2 values (C, f) or 3 (C, f, A), found " + std::to_string(count));
      columns_ = {{Kind::C, 0}, {Kind::f, 0}};
      if (count == 3) columns_.push_back({Kind::A, 0});
      return;
    }
    if (count != columns_.size())
      fail("expected " + std::to_string(columns_.size()) + " values " + names_of(columns_) +
           ", found " + std::to_string(count));
  }

  Source source_;
  long line_ = 0;
  std::string text_;             // the line being read
  TableLine fields_;             // and its fields
  std::vector<Column> columns_;  // set by the names, or else by the first measurement
  Marks marks_ = Marks::UNKNOWN;
  char separator_ = 0;  // between the values, once decimal commas are seen
};

}  // namespace

std::vector<FitPoint> read_point_table(std::istream& in) { return TableReader(in).read(); }

}  // namespace keplo
