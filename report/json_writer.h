#pragma once
// A small JSON writer for the command-line front ends: objects, arrays, numbers in their shortest
// round-trip form, escaped strings and null, two blanks of indentation a level.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace keplo {

// The shortest decimal that reads back to the same value; "null" for an infinity or a NaN,
// which JSON cannot hold.
std::string json_number(float value);
std::string json_number(double value);
// `text` in quotes, with the characters JSON requires escaped.
std::string json_string(std::string_view text);

class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}

  // An object or array opened `one_line` keeps its members (and theirs) on the current line.
  void begin_object(bool one_line = false);
  void end_object();
  void begin_array(bool one_line = false);
  void end_array();
  // The name of the next member of the open object.
  void key(std::string_view name);
  // A value already in JSON form (json_number, json_string, "null", "true").
  void raw(std::string_view json);
  void value(float v) { raw(json_number(v)); }
  void value(double v) { raw(json_number(v)); }
  void value(bool v) { raw(v ? "true" : "false"); }
  void value(std::string_view text) { raw(json_string(text)); }
  void value(const char* text) { value(std::string_view(text)); }  // not the bool overload
  void null() { raw("null"); }
  template <typename T>
  void value(const std::optional<T>& v) {
    if (v)
      value(*v);
    else
      null();
  }
  // A member of the open object: its name, then its value.
  template <typename T>
  void member(std::string_view name, const T& v) {
    key(name);
    value(v);
  }
  // Ends the document with a line end.
  void finish();

 private:
  void before_value();
  void open(char bracket, bool one_line);
  void close(char bracket);
  void new_line();

  struct Level {
    bool has_members = false;
    bool one_line = false;
  };
  std::ostream& out_;
  std::vector<Level> levels_;  // the open objects and arrays, innermost last
  bool after_key_ = false;
};

}  // namespace keplo
