#pragma once
// A strict little JSON reader for tests of the JSON the command-line front ends write: it throws
// on anything that is not JSON, and keeps each number's text so tests can read it back exactly.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace keplo::test {

struct JsonValue {
  enum class Kind { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT };
  Kind kind = Kind::NUL;
  bool boolean = false;
  std::string text;  // a number as written, or a string's decoded content
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  bool is_null() const { return kind == Kind::NUL; }
  double number() const;                                       // throws unless a number
  const JsonValue& operator[](const std::string& name) const;  // throws when missing
  const JsonValue& operator[](std::size_t index) const { return items.at(index); }
};

// Throws std::runtime_error naming the offset of the first fault.
JsonValue parse_json(std::string_view text);

}  // namespace keplo::test
