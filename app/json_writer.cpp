/*
 * Writes indented JSON to a stream as calls arrive, keeping one has_members_ flag per open
 * container. Keys, values and opening brackets pass through before_value, which places commas and
 * line breaks. Each end call must match an open begin, and a key must be followed by its value.
 */
#include "app/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace keplo {

namespace {

// Float stays the caller's type because to_chars gives the fewest digits that round-trip in it:
// 0.1f gives 0.1, not 0.10000000149011612.
template <typename Float>
std::string shortest(Float value) {
  // JSON has no NaN or infinity.
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "null";
  return std::string(buffer, end);
}

}  // namespace

std::string json_number(float value) { return shortest(value); }
std::string json_number(double value) { return shortest(value); }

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
        // Unsigned, so that UTF-8 bytes from 0x80 up pass through unchanged instead of comparing
        // as negative.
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

void JsonWriter::new_line() {
  out_ << '\n' << std::string(2 * has_members_.size(), ' ');
}

void JsonWriter::before_value() {
  // The key already placed the comma and indentation.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;
  if (has_members_.back()) out_ << ',';
  has_members_.back() = true;
  new_line();
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ << bracket;
  has_members_.push_back(false);
}

void JsonWriter::close(char bracket) {
  const bool had_members = has_members_.back();
  // Popped before new_line, so the bracket aligns with the container's opening line; an empty
  // container stays "[]".
  has_members_.pop_back();
  if (had_members) new_line();
  out_ << bracket;
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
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
