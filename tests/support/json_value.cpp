/*
 * Reads JSON by recursive descent over one text and one offset, at_. value() looks at the next
 * character and hands over to object(), array(), string() or number(); the first two call value()
 * again for what they contain. Each of these leaves at_ just past what it read, and fault() throws
 * with the offset reached. Numbers stay as text until JsonValue::number() converts them.
 */
#include "support/json_value.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace keplo::test {

namespace {

// Keeps only a view, so the text must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  JsonValue document() {
    JsonValue v = value();
    skip_blanks();
    // Blanks are skipped first, so a final newline is accepted but a second value is not.
    if (at_ < text_.size()) fault("text after the value");
    return v;
  }

 private:
  [[noreturn]] void fault(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(at_));
  }
  void skip_blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
      ++at_;
  }
  char peek() {
    skip_blanks();
    if (at_ >= text_.size()) fault("unexpected end");
    return text_[at_];
  }
  void expect(char c) {
    if (peek() != c) fault(std::string("expected '") + c + "'");
    ++at_;
  }
  // Moves at_ only on a match, so value() can try one word after another from the same place.
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  JsonValue value() {
    const char c = peek();
    JsonValue v;
    if (c == '{') return object();
    if (c == '[') return array();
    if (c == '"') {
      v.kind = JsonValue::Kind::STRING;
      v.text = string();
      return v;
    }
    if (literal("null")) return v;
    if (literal("true") || literal("false")) {
      v.kind = JsonValue::Kind::BOOLEAN;
      // at_ is already past the word: the four characters before it are "true" or, for false,
      // "alse".
      v.boolean = text_.substr(at_ - 4, 4) == "true";
      return v;
    }
    // Whatever is left must be a number; a stray letter ends in "digits expected".
    return number();
  }

  JsonValue number() {
    const std::size_t start = at_;
    auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
      if (at_ == from) fault("digits expected");
    };
    if (text_[at_] == '-') ++at_;
    // A leading 0 ends the whole part, so "01" reads as 0 and the 1 is left for the caller to
    // refuse.
    if (at_ < text_.size() && text_[at_] == '0')
      ++at_;
    else
      digits();
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      digits();
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      digits();
    }
    JsonValue v;
    v.kind = JsonValue::Kind::NUMBER;
    v.text = std::string(text_.substr(start, at_ - start));
    return v;
  }

  std::string string() {
    expect('"');
    std::string s;
    while (at_ < text_.size() && text_[at_] != '"') {
      const char c = text_[at_++];
      if (static_cast<unsigned char>(c) < 0x20) fault("control character in a string");
      if (c != '\\') {
        s += c;
        continue;
      }
      if (at_ >= text_.size()) fault("unexpected end");
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/': s += e; break;
        case 'n': s += '\n'; break;
        case 't': s += '\t'; break;
        case 'r': s += '\r'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'u': {
          if (at_ + 4 > text_.size()) fault("short \\u escape");
          s += static_cast<char>(std::stoi(std::string(text_.substr(at_, 4)), nullptr, 16));
          at_ += 4;
          break;
        }
        default: fault("bad escape");
      }
    }
    if (at_ >= text_.size()) fault("unterminated string");
    ++at_;
    return s;
  }

  JsonValue array() {
    expect('[');
    JsonValue v;
    v.kind = JsonValue::Kind::ARRAY;
    // The empty array is handled before the loop, so that "[1,]" goes on to value() and faults at
    // the bracket.
    if (peek() == ']') {
      ++at_;
      return v;
    }
    for (;;) {
      v.items.push_back(value());
      if (peek() == ']') break;
      expect(',');
    }
    ++at_;
    return v;
  }

  JsonValue object() {
    expect('{');
    JsonValue v;
    v.kind = JsonValue::Kind::OBJECT;
    if (peek() == '}') {
      ++at_;
      return v;
    }
    for (;;) {
      peek();
      std::string name = string();
      expect(':');
      // emplace leaves an existing member alone and reports it, which is how a repeated name is
      // caught.
      if (!v.members.emplace(name, value()).second) fault("member '" + name + "' twice");
      if (peek() == '}') break;
      expect(',');
    }
    ++at_;
    return v;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

double JsonValue::number() const {
  if (kind != Kind::NUMBER) throw std::runtime_error("JSON: not a number");
  return std::strtod(text.c_str(), nullptr);
}

// Anything but an object has no members, so a wrong kind and a missing name give the same error.
const JsonValue& JsonValue::operator[](const std::string& name) const {
  auto it = members.find(name);
  if (kind != Kind::OBJECT || it == members.end())
    throw std::runtime_error("JSON: no member '" + name + "'");
  return it->second;
}

JsonValue parse_json(std::string_view text) { return Parser(text).document(); }

}  // namespace keplo::test
