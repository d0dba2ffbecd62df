#include "store/point_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <utility>

#include "model/float_text.h"
#include "model/names.h"

namespace keplo {

PointTableError::PointTableError(long line, const std::string& message)
    : std::runtime_error(std::to_string(line) + ": " + message), line_(line), message_(message) {}

namespace {

constexpr int END = -1;
constexpr std::size_t CHUNK = 1 << 16;
// A value quoted in a message is cut after this many bytes, so a huge one stays a short line.
constexpr std::size_t QUOTE_LIMIT = 32;

// The stream's bytes a chunk at a time, with one byte of look-ahead; skips the byte-order mark
// spreadsheets put in front of a UTF-8 export.
class Source {
 public:
  explicit Source(std::istream& in) : in_(in), buffer_(CHUNK) {
    if (fill() && end_ >= 3 && buffer_[0] == '\xEF' && buffer_[1] == '\xBB' && buffer_[2] == '\xBF')
      pos_ = 3;
  }
  int peek() {
    if (pos_ == end_ && !fill()) return END;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  void skip() { ++pos_; }
  bool failed() const { return in_.bad(); }

 private:
  bool fill() {
    pos_ = end_ = 0;
    if (!in_) return false;
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    end_ = static_cast<std::size_t>(in_.gcount());
    return end_ > 0;
  }
  std::istream& in_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, end_ = 0;
};

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_delimiter(int c) { return c == ',' || c == ';'; }
bool is_line_end(int c) { return c == '\n' || c == END || c == '#'; }
bool ends_value(int c) { return is_blank(c) || is_delimiter(c) || is_line_end(c); }

// Text from the input, made fit for a one-line message: cut short, control bytes as '?'.
std::string quoted(std::string_view text) {
  std::size_t length = std::min(text.size(), QUOTE_LIMIT);
  while (length < text.size() && length > 0 && (text[length] & 0xC0) == 0x80) --length;
  std::string q = "'";
  for (char c : text.substr(0, length)) {
    const auto byte = static_cast<unsigned char>(c);
    q.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
  if (length < text.size()) q += "...";
  return q + "'";
}

enum class Column { C, f, A };

const char* name_of(Column c) {
  switch (c) {
    case Column::C: return "C";
    case Column::f: return "f";
    default: return "A";
  }
}

const char* unit_of(Column c) {
  switch (c) {
    case Column::C: return "pF";
    case Column::f: return "kHz";
    default: return "dB";
  }
}

// "(C, f, A)"
std::string names_of(const std::vector<Column>& columns) {
  std::string names = "(";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) names += ", ";
    names += name_of(columns[i]);
  }
  return names + ")";
}

// Decimal digits with an optional sign, point and exponent, as spreadsheets write numbers;
// no "inf", "nan", hexadecimal or digit groups.
bool is_plain_decimal(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

class TableReader {
 public:
  explicit TableReader(std::istream& in) : source_(in) {}

  std::vector<FitPoint> read() {
    std::vector<FitPoint> points;
    for (;;) {
      skip_blanks();
      const int c = source_.peek();
      if (c == END) break;
      ++line_;
      if (c == '#' || c == '\n') {
        skip_line();
      } else if (columns_.empty() && std::isalpha(c)) {
        read_column_names();
      } else {
        points.push_back(read_measurement());
      }
    }
    if (source_.failed()) fail("the input cannot be read");
    if (points.empty()) {
      line_ = std::max(line_, 1L);
      fail("no measurements");
    }
    return points;
  }

 private:
  [[noreturn]] void fail(const std::string& message) { throw PointTableError(line_, message); }

  void skip_blanks() {
    while (is_blank(source_.peek())) source_.skip();
  }

  // Through the end of the line, comment included.
  void skip_line() {
    for (int c = source_.peek(); c != END; c = source_.peek()) {
      source_.skip();
      if (c == '\n') return;
    }
  }

  // ---- a line of column names: C, f and perhaps A, each perhaps with its unit in brackets

  void read_column_names() {
    text_.clear();
    for (int c = source_.peek(); !is_line_end(c); c = source_.peek()) {
      text_.push_back(static_cast<char>(c));
      source_.skip();
    }
    skip_line();
    std::vector<Column> columns;
    std::string_view rest = text_;
    for (;;) {
      columns.push_back(column_name(rest, columns));
      rest = after_blanks(rest);
      if (rest.empty()) break;
      if (is_delimiter(rest.front())) {
        rest = after_blanks(rest.substr(1));
        if (rest.empty() || is_delimiter(rest.front())) fail("a column name is missing");
      }
    }
    for (Column needed : {Column::C, Column::f}) {
      if (!has(columns, needed)) fail(std::string("the column ") + name_of(needed) + " is missing");
    }
    columns_ = std::move(columns);
  }

  static std::string_view after_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return s;
  }

  static bool has(const std::vector<Column>& columns, Column c) {
    for (Column x : columns) {
      if (x == c) return true;
    }
    return false;
  }

  // One name and its unit, taken off the front of `rest`.
  Column column_name(std::string_view& rest, const std::vector<Column>& before) {
    std::size_t length = 0;
    while (length < rest.size() && !ends_value(rest[length]) && rest[length] != '[' &&
           rest[length] != '(')
      ++length;
    const std::string_view name = rest.substr(0, length);
    if (name.empty()) fail("a column name is missing");
    rest.remove_prefix(length);
    Column column = Column::C;
    for (Column c : {Column::C, Column::f, Column::A}) {
      if (same_letters(name, name_of(c))) column = c;
    }
    if (!same_letters(name, name_of(column))) fail("unknown column " + quoted(name));
    if (has(before, column)) fail(std::string("the column ") + name_of(column) + " appears twice");
    rest = after_blanks(rest);
    if (!rest.empty() && (rest.front() == '[' || rest.front() == '(')) check_unit(rest, column);
    return column;
  }

  void check_unit(std::string_view& rest, Column column) {
    const char close = rest.front() == '[' ? ']' : ')';
    const std::size_t end = rest.find(close);
    if (end == std::string_view::npos)
      fail(std::string("the unit of ") + name_of(column) + " has no closing '" + close + "'");
    std::string_view unit = after_blanks(rest.substr(1, end - 1));
    while (!unit.empty() && is_blank(unit.back())) unit.remove_suffix(1);
    if (!same_letters(unit, unit_of(column)))
      fail(std::string(name_of(column)) + " must be in " + unit_of(column) + ", not " +
           quoted(unit));
    rest.remove_prefix(end + 1);
  }

  // ---- a measurement: two or three values

  FitPoint read_measurement() {
    const std::size_t wanted = columns_.empty() ? 3 : columns_.size();
    std::array<double, 3> values{};
    long count = 0;
    for (;;) {
      const bool kept = static_cast<std::size_t>(count) < wanted;
      if (!read_value(kept)) {
        fail(count == 0 ? std::string("a value is missing before '") +
                              static_cast<char>(source_.peek()) + "'"
                        : "a value is missing");
      }
      if (kept) values[static_cast<std::size_t>(count)] = value_of(column_at(count));
      ++count;
      skip_blanks();
      const int c = source_.peek();
      if (is_delimiter(c)) {
        source_.skip();
        skip_blanks();
        const int next = source_.peek();
        if (is_delimiter(next) || is_line_end(next))
          fail(std::string("a value is missing after '") + static_cast<char>(c) + "'");
      } else if (is_line_end(c)) {
        break;
      }
    }
    skip_line();
    check_count(count);
    FitPoint point;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      switch (columns_[i]) {
        case Column::C: point.C = values[i]; break;
        case Column::f: point.f = values[i]; break;
        case Column::A: point.A = values[i]; break;
      }
    }
    return point;
  }

  // Without column names the order is C, f, A.
  Column column_at(long index) const {
    if (!columns_.empty()) return columns_[static_cast<std::size_t>(index)];
    return index == 0 ? Column::C : index == 1 ? Column::f : Column::A;
  }

  // Reads one value's characters, into text_ when `kept`; false when there are none.
  bool read_value(bool kept) {
    text_.clear();
    bool any = false;
    for (int c = source_.peek(); !ends_value(c); c = source_.peek()) {
      if (kept) text_.push_back(static_cast<char>(c));
      any = true;
      source_.skip();
    }
    return any;
  }

  double value_of(Column column) {
    if (!is_plain_decimal(text_)) fail(quoted(text_) + " is not a number");
    const char* first = text_.data() + (text_.front() == '+' ? 1 : 0);
    double value = 0;
    const auto [end, error] =
        read_double(first, text_.data() + text_.size(), value);
    if (error != std::errc() || end != text_.data() + text_.size())
      fail(quoted(text_) + " is out of range");
    if (column == Column::f && !(value > 0)) fail("the frequency must be positive");
    return value;
  }

  void check_count(long count) {
    if (columns_.empty()) {
      if (count != 2 && count != 3)
        fail("expected 2 values (C, f) or 3 (C, f, A), found " + std::to_string(count));
      columns_ = {Column::C, Column::f};
      if (count == 3) columns_.push_back(Column::A);
      return;
    }
    const auto wanted = static_cast<long>(columns_.size());
    if (count != wanted)
      fail("expected " + std::to_string(wanted) + " values " + names_of(columns_) + ", found " +
           std::to_string(count));
  }

  Source source_;
  long line_ = 0;
  std::vector<Column> columns_;  // set by the names, or else by the first measurement
  std::string text_;             // the value or the line of names being read
};

}  // namespace

std::vector<FitPoint> read_point_table(std::istream& in) { return TableReader(in).read(); }

}  // namespace keplo
