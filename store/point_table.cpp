#include "store/point_table.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "coil/names.h"
#include "store/line_source.h"
#include "store/quantity_text.h"
#include "store/table_line.h"

namespace keplo {

namespace {

constexpr const char* UTF16_TABLE =
    "UTF-16 text (a spreadsheet's \"Unicode text\"): save the table as CSV in UTF-8";

enum class Kind { C, f, A, uC, uf, uA, SKIPPED };

struct Column {
  Kind kind = Kind::C;
  int exponent = 0;         // the powers of ten from the column's unit to the fit's
  bool unit_given = false;  // the column's name gave its unit
  bool operator==(const Column&) const = default;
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

bool is_spreadsheet_error(std::string_view text) {
  return std::find(std::begin(SPREADSHEET_ERRORS), std::end(SPREADSHEET_ERRORS), text) !=
         std::end(SPREADSHEET_ERRORS);
}

bool is_missing_mark(std::string_view text) {
  for (std::string_view mark : {"NA", "nan", "NaN", "NAN", "-", "N/A"}) {
    if (text == mark) return true;
  }
  return false;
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

// Whether the fields holding `mark` show it as a decimal mark (some number cannot be a digit
// group), leave it open (every one could be), or hold no such mark.
enum class Evidence { NONE, OPEN, DECIMAL };
Evidence evidence_of(const std::vector<TableField>& fields, char mark) {
  Evidence e = Evidence::NONE;
  for (const TableField& f : fields) {
    if (f.text.find(mark) == std::string::npos) continue;
    if (!group_shaped(trimmed(f.text), mark)) return Evidence::DECIMAL;
    e = Evidence::OPEN;
  }
  return e;
}

// How the table writes its decimals, as far as its lines have told.
enum class Marks { UNKNOWN, POINTS, COMMAS };

// What a first reading of the whole table learnt of its decimal mark, for the second.
struct MarksLearnt {
  Marks marks = Marks::UNKNOWN;
  char separator = 0;
};

class TableReader {
 public:
  // `probing`: a first reading that learns the table's decimal mark from all its numbers, and
  // so leaves a number that could be read two ways undecided instead of refusing it.
  TableReader(const std::vector<std::string>& lines, bool probing, MarksLearnt learnt)
      : lines_(lines), probing_(probing), marks_(learnt.marks), separator_(learnt.separator) {
    settled_ = state(0);
  }

  MarksLearnt learnt() const { return {marks_, separator_}; }
  bool units_given() const { return units_given_; }
  std::vector<TableNote>& notes() { return notes_; }

  // The probe that went before this reading and read the whole table: where its state stopped
  // changing, this reading is the same as the probe's from there on (see read()).
  void follow(const TableReader& probe, std::vector<FitPoint>&& points) {
    guide_ = &probe;
    guide_points_ = std::move(points);
  }

  std::vector<FitPoint> read() {
    std::vector<FitPoint> points;
    points.reserve(lines_.size());  // a line a point, most often: no copies of a growing vector
    for (const std::string& line : lines_) {
      // Each line is read alike from alike state, and the probe's state after its last line
      // that learnt a mark or left a number undecided is the state it kept to its end: once
      // this reading's state is that one at the same line, the rest of the probe's points are
      // this reading's, and reading on would only make them again.
      if (guide_ && line_ == guide_->settled_.line && state(points.size()) == guide_->settled_)
        return take_the_rest(std::move(points));
      const Marks marks = marks_;
      const char separator = separator_;
      undecided_ = false;
      read_line(line, points);
      if (probing_ && (marks_ != marks || separator_ != separator || undecided_))
        settled_ = state(points.size());
    }
    if (points.empty()) {
      line_ = std::max(line_, 1L);
      fail("no measurements");
    }
    return points;
  }

 private:
  // Everything the reading of a line leaves for the next one.
  struct State {
    long line = 0;
    std::size_t points = 0;
    std::vector<Column> columns;
    bool names_in_comment = false;
    Marks marks = Marks::UNKNOWN;
    bool comma_separated = false;
    char separator = 0;
    bool units_given = true, named = false, units_row_read = false, measured = false;
    bool row_names = false;
    long row_number = -1;
    std::vector<std::pair<long, std::string>> notes;
    bool operator==(const State&) const = default;
  };

  State state(std::size_t points) const {
    State s{line_,       points,
            columns_,    names_in_comment_,
            marks_,      comma_separated_,
            separator_,  units_given_,
            named_,      units_row_read_,
            measured_,   row_names_,
            row_number_, {}};
    for (const TableNote& n : notes_) s.notes.emplace_back(n.line, n.message);
    return s;
  }

  // The probe's points after those read here, and what the probe's reading ended with.
  std::vector<FitPoint> take_the_rest(std::vector<FitPoint>&& points) {
    std::vector<FitPoint> all = std::move(guide_points_);
    std::copy(points.begin(), points.end(), all.begin());
    units_given_ = guide_->units_given_;
    notes_ = guide_->notes_;
    marks_ = guide_->marks_;
    separator_ = guide_->separator_;
    line_ = guide_->line_;
    return all;
  }

  void read_line(const std::string& line, std::vector<FitPoint>& points) {
    text_ = line;
    ++line_;
    field_ = 0;
    // "sep=;" on the first line is a spreadsheet's note of its separator, no column name.
    if (line_ == 1 && text_.size() == 5 && text_.starts_with("sep=")) return;
    if (line_ == 1 && (text_.starts_with("\xFF\xFE") || text_.starts_with("\xFE\xFF")))
      fail(UTF16_TABLE);
    if (std::string problem = cut_table_line(text_, fields_); !problem.empty()) fail(problem);
    if (points.empty() && (columns_.empty() || names_in_comment_)) read_comment_names();
    if (fields_.blank()) return;
    if ((columns_.empty() || names_in_comment_) && points.empty() && starts_with_letter()) {
      read_column_names();
      names_in_comment_ = false;
    } else if (points.empty() && named_ && !units_row_read_ && !holds_a_number()) {
      read_units_row();
    } else {
      points.push_back(read_measurement());
    }
  }

 private:
  [[noreturn]] void fail(const std::string& message) {
    throw PointTableError(line_, message, field_);
  }

  // A line of names starts with one, or with an empty heading and then one (a pandas index).
  bool starts_with_letter() const {
    const std::vector<TableField>& f = fields_.fields;
    const std::string& first = f.size() > 1 && f[0].text.empty() ? f[1].text : f[0].text;
    return !first.empty() && std::isalpha(static_cast<unsigned char>(first.front()));
  }

  // ---- a line of column names

  // numpy's savetxt writes its header as a comment ("# f [kHz], C [pF]"), and numpy reads it
  // back as the names: a comment before the first measurement that names the columns, and
  // nothing else, sets them, so that such a table is not read in the default order. A line of
  // names that is no comment still comes first.
  void read_comment_names() {
    const std::size_t start = text_.find_first_not_of(" \t");
    if (start == std::string_view::npos || text_[start] != '#') return;
    const std::string_view comment = text_.substr(start + 1);
    TableLine line;
    if (!cut_table_line(comment, line).empty() || line.fields.empty()) return;
    std::swap(line, fields_);
    std::vector<Column> columns;
    if (starts_with_letter()) {
      try {
        columns = column_names();
      } catch (const PointTableError&) {
        columns.clear();  // a comment in words, not names
      }
    }
    std::swap(line, fields_);
    if (columns.empty()) return;
    if (names_in_comment_ && !same_columns(columns, columns_))
      fail("two comments name the columns differently");
    columns_ = std::move(columns);
    names_in_comment_ = true;
  }

  static bool same_columns(const std::vector<Column>& a, const std::vector<Column>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Column& x, const Column& y) {
      return x.kind == y.kind && x.exponent == y.exponent;
    });
  }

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
    columns_ = column_names();
    named_ = true;
  }

  // A row of units holds no digit and starts with no error value; anything else after the names
  // is a measurement.
  bool holds_a_number() const {
    for (const TableField& f : fields_.fields) {
      if (f.text.find_first_of("0123456789#") != std::string::npos) return true;
    }
    return false;
  }

  // A spreadsheet's row of units under the names ("pF;kHz;dB"), bracketed or not: each column's
  // unit, as if its name had carried it.
  void read_units_row() {
    units_row_read_ = true;
    std::vector<TableField>& f = fields_.fields;
    while (f.size() > columns_.size() && trimmed(f.back().text).empty()) f.pop_back();
    if (f.size() != columns_.size())
      fail("a row of " + std::to_string(f.size()) + " units under " +
           std::to_string(columns_.size()) + " names " + names_of(columns_));
    for (std::size_t i = 0; i < f.size(); ++i) {
      Column& column = columns_[i];
      std::string_view unit = trimmed(f[i].text);
      if (column.kind == Kind::SKIPPED || unit.empty()) continue;
      if (unit.size() >= 2 && (unit.front() == '[' || unit.front() == '('))
        unit = trimmed(unit.substr(1, unit.size() - 2));
      const std::optional<int> exponent = unit_exponent(quantity_of(column.kind), unit);
      if (!exponent)
        fail(std::string("unknown unit ") + quoted(unit) + " for " + name_of(column.kind) +
             (quantity_of(column.kind) == UnitKind::C   ? " (pF, nF, uF)"
              : quantity_of(column.kind) == UnitKind::f ? " (Hz, kHz, MHz)"
                                                        : " (dB)"));
      if (column.unit_given && *exponent != column.exponent)
        fail(std::string("the unit of ") + name_of(column.kind) + " is given twice, differently");
      column.exponent = *exponent;
      column.unit_given = true;
    }
  }

  // A first heading left empty is a pandas index (0, 1, 2, ...), skipped; empty headings at the
  // end are a spreadsheet's unused columns ("C;f;A;;").
  std::vector<Column> column_names() {
    std::vector<std::string> names = headings();
    while (names.size() > 1 && trimmed(names.back()).empty()) names.pop_back();
    std::vector<Column> columns;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i == 0 && names.size() > 1 && trimmed(names[0]).empty()) {
        columns.push_back({Kind::SKIPPED, 0});
        continue;
      }
      field_ = static_cast<long>(i) + 1;
      const Column column = column_named(names[i]);
      if (column.kind != Kind::SKIPPED &&
          std::any_of(columns.begin(), columns.end(),
                      [&](const Column& c) { return c.kind == column.kind; }))
        fail(std::string("the column ") + name_of(column.kind) + " appears twice");
      columns.push_back(column);
    }
    field_ = 0;
    for (Kind needed : {Kind::C, Kind::f}) {
      if (std::none_of(columns.begin(), columns.end(),
                       [&](const Column& c) { return c.kind == needed; }))
        fail(std::string("the column ") + name_of(needed) + " is missing");
    }
    return columns;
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
    return {*kind, *exponent, true};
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
    // Between semicolons or tabs a comma between digits is inside a number.
    if (tight && !comma && !blank && (semicolon || tab)) {
      join_decimal_commas();
      tight = false;
    }
    ungroup_fields();
    bool quoted_comma = false, inner_comma = false;
    for (const TableField& f : fields_.fields) {
      quoted_comma |= f.quoted && f.text.find(',') != std::string::npos;
      inner_comma |= f.text.find(',') != std::string::npos;
    }
    const bool point = has_char(fields_.fields, '.');
    if ((tight || inner_comma) && (semicolon || tab)) {
      if (comma)
        fail(
            "commas both between the values and inside them: cannot tell a decimal comma from "
            "a separator");
      if ((semicolon && tab) || blank)
        fail("decimal commas with more than one kind of separator between the values");
      if (point) fail("a decimal point among decimal commas");
      if (marks_ == Marks::POINTS || comma_separated_)
        fail("a decimal comma after lines with decimal points or commas between the values");
      check_separator(semicolon ? ';' : '\t');
      join_decimal_commas();
      if (marks_ != Marks::COMMAS && evidence_of(fields_.fields, ',') == Evidence::OPEN &&
          two_readings(','))
        return ',';
      marks_ = Marks::COMMAS;
      return ',';
    }
    if (tight && blank)
      fail(
          "a comma between digits where blanks separate the values: a decimal comma or a "
          "separator? Put semicolons or tabs between the values");
    if (quoted_comma) return quoted_decimal_commas(blank || point);
    if (marks_ == Marks::COMMAS) {
      if ((comma || tight) && separator_ != ',')
        fail("commas between the values in a table with decimal commas");
      if (point) fail("a decimal point in a table with decimal commas");
      if (semicolon || tab) check_separator(semicolon ? ';' : '\t');
    }
    comma_separated_ |= comma || tight;
    // "1.000" may be a digit group as well as a decimal point, whatever stands between the
    // values: a spreadsheet with decimal commas writes whole numbers so between commas too.
    if (point && marks_ != Marks::POINTS && evidence_of(fields_.fields, '.') == Evidence::OPEN &&
        two_readings('.'))
      return '.';
    if (point) marks_ = Marks::POINTS;
    return '.';
  }

  // Commas between the values and inside quoted numbers ("100","1511,6"), as a spreadsheet in
  // a decimal-comma locale writes a comma-separated file: the quotes tell the two apart.
  char quoted_decimal_commas(bool points_or_blanks) {
    if (points_or_blanks || marks_ == Marks::POINTS)
      fail(
          "a comma inside a quoted number: a decimal comma or a digit group? Put semicolons "
          "between the values for decimal commas");
    std::vector<TableField> inside;
    for (const TableField& f : fields_.fields)
      if (f.quoted) inside.push_back(f);
    check_separator(',');
    if (marks_ != Marks::COMMAS && evidence_of(inside, ',') == Evidence::OPEN && two_readings(','))
      return ',';
    marks_ = Marks::COMMAS;
    return ',';
  }

  // A number that reads as a decimal and as a digit group alike, where no number of the table
  // tells which: the first reading leaves it open (true), the second refuses it with both.
  bool two_readings(char mark) {
    if (probing_) return undecided_ = true;
    const std::string_view text = trimmed(first_with(mark));
    const std::size_t at = text.find(mark);
    if (at == std::string_view::npos || at + 4 > text.size())  // never for a group-shaped number
      fail(quoted(text) + ": a decimal mark or a digit group? No number in the table tells");
    const std::string whole(text.substr(0, at)), rest(text.substr(at + 4));
    std::string decimals(text.substr(at + 1, 3));
    const std::string grouped = whole + decimals + rest;
    while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
    const std::string decimal = whole + (decimals.empty() ? "" : "." + decimals) + rest;
    const char* name = mark == ',' ? "comma" : "point";
    fail(quoted(text) + " is " + decimal + " with a decimal " + name + " or " + grouped +
         " with a digit group, and no number in the table tells which (one with other than "
         "three digits after the " +
         name + " would)");
  }

  const std::string& first_with(char mark) const {
    for (const TableField& f : fields_.fields) {
      if (f.text.find(mark) != std::string::npos) return f.text;
    }
    return fields_.fields.front().text;
  }

  // "1.511,6" and "1,511.6" with their digit groups taken out; the other mark after groups of
  // the one is a decimal mark whatever the table, but one table has one decimal mark.
  void ungroup_fields() {
    for (TableField& f : fields_.fields) {
      if (f.text.find(',') == std::string::npos || f.text.find('.') == std::string::npos) continue;
      const std::string written = f.text;
      const std::optional<char> mark = ungroup_digits(f.text);
      if (!mark) continue;
      if ((*mark == ',' && marks_ == Marks::POINTS) || (*mark == '.' && marks_ == Marks::COMMAS))
        fail(quoted(written) + ": a decimal " + (*mark == ',' ? "comma" : "point") +
             " after digit groups, in a table with decimal " +
             (*mark == ',' ? "points" : "commas"));
    }
    // Where the decimal mark is known, from the lines before or from a number of this line
    // that cannot be a digit group, "1,000" with the other mark is a digit group.
    char known = marks_ == Marks::POINTS ? '.' : marks_ == Marks::COMMAS ? ',' : 0;
    if (!known) {
      const Evidence points = evidence_of(fields_.fields, '.'),
                     commas = evidence_of(fields_.fields, ',');
      known = points == Evidence::DECIMAL && commas != Evidence::DECIMAL   ? '.'
              : commas == Evidence::DECIMAL && points != Evidence::DECIMAL ? ','
                                                                           : 0;
    }
    for (const TableField& f : fields_.fields) {  // "1,511,600": two marks, no decimal
      for (const char group : {',', '.'}) {
        if (known || !several_digit_groups(f.text, group)) continue;
        known = group == ',' ? '.' : ',';
        // The table's decimal mark from here on, as a decimal would have shown it.
        marks_ = known == '.' ? Marks::POINTS : Marks::COMMAS;
        if (known == ',') separator_ = separator_of_line();
      }
    }
    if (!known) return;
    for (TableField& f : fields_.fields) {
      if (f.text.find(known) == std::string::npos)
        remove_digit_groups(f.text, known == '.' ? ',' : '.');
    }
  }

  char separator_of_line() const {
    const auto has = [&](Gap g) {
      return std::find(fields_.gaps.begin(), fields_.gaps.end(), g) != fields_.gaps.end();
    };
    return has(Gap::SEMICOLON) ? ';' : has(Gap::TAB) ? '\t' : ',';
  }

  void check_separator(char separator) {
    const auto name = [](char c) {
      return std::string(c == ';' ? "semicolons" : c == ',' ? "commas" : "tabs");
    };
    if (marks_ == Marks::COMMAS && separator != separator_)
      fail("decimal commas with " + name(separator) + " between the values here but " +
           name(separator_) + " on the lines before");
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
    join_words(fields_, is_unit_word);
    for (TableField& f : fields_.fields) remove_unambiguous_groups(f.text);
    const char mark = decimal_mark();
    // A spreadsheet pads a row with empty cells to the width of its widest ("100;2500;20;;").
    const std::size_t width = columns_.empty() ? 3 : columns_.size();
    while (fields_.fields.size() > width && fields_.fields.back().text.empty()) {
      fields_.fields.pop_back();
      fields_.gaps.pop_back();
    }
    check_count(fields_.fields.size());
    FitPoint point;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const Column& column = columns_[i];
      const std::string& text = fields_.fields[i].text;
      field_ = static_cast<long>(i) + 1;
      if (column.kind == Kind::SKIPPED) continue;
      if (text.empty()) {
        if (column.kind == Kind::C || column.kind == Kind::f) missing(i);
        continue;  // an empty optional field: this point has no such value
      }
      if (is_spreadsheet_error(text)) {
        if (column.kind != Kind::A)
          fail(quoted(text) + " in the " + name_of(column.kind) +
               " column: a spreadsheet's error value, no number");
        notes_.push_back({line_, quoted(text) + " in the A column: a point without a depth"});
        continue;
      }
      // How R, pandas and people write a depth that was not measured.
      if (column.kind == Kind::A && is_missing_mark(text)) continue;
      const QuantityRead read =
          read_quantity(text, quantity_of(column.kind), column.exponent, mark);
      if (!read.error.empty()) fail(read.error);
      if ((column.kind == Kind::C || column.kind == Kind::f) && !column.unit_given &&
          !read.unit_given)
        units_given_ = false;
      store(point, column.kind, read.value);
    }
    field_ = 0;
    return point;
  }

  // Named by its column, not by the separator before it: a table built by the workbench has
  // separators the user never typed.
  [[noreturn]] void missing(std::size_t index) {
    fail(std::string("the ") + name_of(columns_[index].kind) + " value is missing (field " +
         std::to_string(index + 1) + " is empty)");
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
      case Kind::A: point.A = value; return;
      default: break;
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
    // R's write.table and pandas' to_string name each row and leave the name of those names out:
    // the rows are one field wider than the names, and each starts with its name.
    if (named_ && !row_names_ && !measured_ && count == columns_.size() + 1 &&
        is_row_name(fields_.fields[0], -1)) {
      std::vector<Column> with_names(1, Column{Kind::SKIPPED, 0});
      with_names.insert(with_names.end(), columns_.begin(), columns_.end());
      columns_ = std::move(with_names);
      row_names_ = true;
    }
    measured_ = true;
    if (count != columns_.size()) {
      explain_count(columns_.size());
      fail("expected " + std::to_string(columns_.size()) + " values " + names_of(columns_) +
           ", found " + std::to_string(count));
    }
    if (row_names_) {
      if (!is_row_name(fields_.fields[0], row_number_))
        fail(quoted(fields_.fields[0].text) +
             " where a row's name should stand (the names are one fewer than the values)");
      const std::string_view name = trimmed(fields_.fields[0].text);
      if (name.find_first_not_of("0123456789") == std::string_view::npos)
        row_number_ = std::stol(std::string(name));
    }
  }

  // Where the count is off for a reason the line shows, says that reason instead.
  void explain_count(std::size_t expected) {
    const std::vector<TableField>& f = fields_.fields;
    const std::vector<Gap>& g = fields_.gaps;
    // "100 furlong": a word after a number that is no unit, counted as a value of its own.
    std::size_t words = 0, first_word = 0;
    for (std::size_t i = 1; i < f.size(); ++i) {
      if (g[i - 1] == Gap::BLANK && !f[i].quoted && is_word(f[i].text) && !f[i - 1].text.empty() &&
          !is_word(f[i - 1].text) && !words++)
        first_word = i;
    }
    if (words > 0 && f.size() - words == expected) {
      std::size_t column = 0;  // the column of the number the word follows
      for (std::size_t i = 1; i < first_word; ++i)
        if (g[i - 1] != Gap::BLANK || !is_word(f[i].text)) ++column;
      const Kind kind = column < columns_.size() ? columns_[column].kind : Kind::C;
      const std::string value = f[first_word - 1].text + " " + f[first_word].text;
      if (kind != Kind::SKIPPED) {
        const QuantityRead read = read_quantity(value, quantity_of(kind), 0);
        if (!read.error.empty()) fail(read.error);
      }
    }
    // "100,1511,6": a decimal comma where commas separate the values.
    const bool tight = std::find(g.begin(), g.end(), Gap::TIGHT_COMMA) != g.end();
    const bool others = std::any_of(
        g.begin(), g.end(), [](Gap gap) { return gap != Gap::TIGHT_COMMA && gap != Gap::COMMA; });
    if (tight && !others && f.size() > expected && !has_char(f, '.'))
      fail("expected " + std::to_string(expected) + " values " + names_of(columns_) + ", found " +
           std::to_string(f.size()) +
           ": a decimal comma where commas separate the values? Put semicolons between the "
           "values, or quotes around the numbers with decimal commas");
  }

  // Letters only (and the micro sign): a word, perhaps a unit, never a number.
  static bool is_word(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
      return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
    });
  }

  // A row's name: the number after `previous`, the first 0 or 1 (pandas, R), or a quoted word
  // (R's own names); never another number, which is more likely a value without a heading.
  static bool is_row_name(const TableField& f, long previous) {
    const std::string_view text = trimmed(f.text);
    if (text.empty()) return false;
    if (text.find_first_not_of("0123456789") == std::string_view::npos) {
      if (text.size() > 9) return false;
      const long number = std::stol(std::string(text));
      return previous < 0 ? number == 0 || number == 1 : number == previous + 1;
    }
    const char c = text.front();
    return f.quoted && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.';
  }

  const std::vector<std::string>& lines_;
  const bool probing_;
  long line_ = 0;
  long field_ = 0;                 // the field being read, from 1; 0 while the line is read whole
  std::string_view text_;          // the line being read, in lines_
  TableLine fields_;               // and its fields
  std::vector<Column> columns_;    // set by the names, or else by the first measurement
  bool names_in_comment_ = false;  // columns_ from a comment, until a line of names
  Marks marks_ = Marks::UNKNOWN;
  bool comma_separated_ = false;  // a line had commas between its values
  char separator_ = 0;            // between the values, once decimal commas are seen
  bool units_given_ = true;       // every C and f had its unit, by its column or its own
  bool named_ = false;            // a line of names set the columns
  bool units_row_read_ = false;   // and a row of units under them
  bool measured_ = false;         // a measurement was counted
  bool row_names_ = false;        // each row starts with its name, which has no heading
  long row_number_ = -1;          // the last row's name, when a number
  std::vector<TableNote> notes_;
  bool undecided_ = false;  // the probe left a number of this line undecided
  State settled_;           // the probe's, after its last line that learnt or left undecided
  const TableReader* guide_ = nullptr;
  std::vector<FitPoint> guide_points_;
};

std::vector<std::string> table_lines(std::istream& in) {
  LineSource source(in);
  std::vector<std::string> lines;
  for (std::string line; source.next_line(line);) {
    // The whole table is kept for its two readings, so bytes that no text holds end the reading
    // here: an endless device (/dev/urandom) is refused at once, not read into memory.
    if (line.find('\0') != std::string::npos) {
      if (lines.empty() && (line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF")))
        throw PointTableError(1, UTF16_TABLE);
      throw PointTableError(static_cast<long>(lines.size()) + 1,
                            "a NUL byte, which no text table has");
    }
    lines.push_back(std::move(line));
    line.clear();
  }
  if (!source.failure().empty())
    throw PointTableError(std::max<long>(static_cast<long>(lines.size()), 1),
                          "cannot read: " + source.failure());
  return lines;
}

}  // namespace

// Two readings: the first learns the decimal mark from every number of the table, up to its first
// fault, and the second reads the table with it, so that a "1.000" on the first line is read by
// what a "1.5" on the last one shows.
std::vector<FitPoint> read_point_table(std::istream& in, TableNotes* notes) {
  const std::vector<std::string> lines = table_lines(in);
  TableReader probe(lines, true, {});
  std::vector<FitPoint> probed;
  bool probed_whole = false;
  try {
    probed = probe.read();
    probed_whole = true;
  } catch (const PointTableError&) {
    // The second reading refuses the table at this fault or before it.
  }
  TableReader reader(lines, false, probe.learnt());
  if (probed_whole) reader.follow(probe, std::move(probed));
  std::vector<FitPoint> points = reader.read();
  if (notes) *notes = {reader.units_given(), std::move(reader.notes())};
  return points;
}

}  // namespace keplo
