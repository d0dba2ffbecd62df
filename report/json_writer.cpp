#include "report/json_writer.h"

#include <cmath>
#include <cstdio>

#include "numeric/float_text.h"

namespace keplo {

namespace {

template <typename Float>
std::string finite_or_null(Float value) {
  return std::isfinite(value) ? shortest_text(value) : "null";
}

}  // namespace

std::string json_number(float value) { return finite_or_null(value); }
std::string json_number(double value) { return finite_or_null(value); }

std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  quoted += '"';
  return quoted;
}

void JsonWriter::new_line() { out_ << '\n' << std::string(2 * levels_.size(), ' '); }

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.has_members) out_ << ',';
  if (level.one_line) {
    if (level.has_members) out_ << ' ';
  } else {
    new_line();
  }
  level.has_members = true;
}

void JsonWriter::open(char bracket, bool one_line) {
  before_value();
  out_ << bracket;
  levels_.push_back({false, one_line || (!levels_.empty() && levels_.back().one_line)});
}

void JsonWriter::close(char bracket) {
  const Level level = levels_.back();
  levels_.pop_back();
  if (level.has_members && !level.one_line) new_line();
  out_ << bracket;
}

void JsonWriter::begin_object(bool one_line) { open('{', one_line); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array(bool one_line) { open('[', one_line); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
  before_value();
  out_ << json_string(name) << ": ";
  after_key_ = true;
}

void JsonWriter::raw(std::string_view json) {
  before_value();
  out_ << json;
}

void JsonWriter::finish() { out_ << '\n'; }

}  // namespace keplo
