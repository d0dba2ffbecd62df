#include "instrument/cal_file.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "instrument/byte_link.h"
#include "numeric/float_text.h"

namespace keplo {

namespace {

[[noreturn]] void refuse(const std::string& why) {
  throw InstrumentError(InstrumentError::Kind::CALIBRATION, "calibration file: " + why);
}

// --- a small strict JSON reader: what this file needs, nothing more ---

struct Json {
  enum class Kind { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT } kind = Kind::NUL;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}
  Json document() {
    Json value = parse(0);
    skip();
    if (at_ != text_.size()) fail("text after the end");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    refuse("not JSON at byte " + std::to_string(at_) + " (" + what + ")");
  }
  void skip() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  bool take(char c) {
    skip();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  std::string string() {
    if (!take('"')) fail("a string expected");
    std::string out;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (static_cast<unsigned char>(c) < 0x20) fail("a control character in a string");
      if (c == '\\') {
        if (at_ >= text_.size()) fail("an unfinished escape");
        const char e = text_[at_++];
        switch (e) {
          case '"':
          case '\\':
          case '/': c = e; break;
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'u': {
            if (at_ + 4 > text_.size()) fail("an unfinished escape");
            unsigned code = 0;
            for (int k = 0; k < 4; ++k) {
              const char h = text_[at_++];
              if (!std::isxdigit(static_cast<unsigned char>(h))) fail("a bad \\u escape");
              code = code * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(h))
                                                           ? h - '0'
                                                           : std::tolower(h) - 'a' + 10);
            }
            // The file's own strings are ASCII; others keep their code as UTF-8.
            if (code < 0x80) {
              out += static_cast<char>(code);
            } else if (code < 0x800) {
              out += static_cast<char>(0xc0 | (code >> 6));
              out += static_cast<char>(0x80 | (code & 0x3f));
            } else {
              out += static_cast<char>(0xe0 | (code >> 12));
              out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
              out += static_cast<char>(0x80 | (code & 0x3f));
            }
            continue;
          }
          default: fail("an unknown escape");
        }
      }
      out += c;
    }
    if (!take('"')) fail("an unfinished string");
    return out;
  }
  Json parse(int depth) {
    if (depth > 16) fail("nested too deep");
    skip();
    Json value;
    if (at_ >= text_.size()) fail("the text ends");
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      value.kind = Json::Kind::OBJECT;
      if (take('}')) return value;
      do {
        const std::string name = string();
        if (!take(':')) fail("':' expected");
        if (value.members.count(name) != 0) fail("\"" + name + "\" twice");
        value.members[name] = parse(depth + 1);
      } while (take(','));
      if (!take('}')) fail("'}' expected");
    } else if (c == '[') {
      ++at_;
      value.kind = Json::Kind::ARRAY;
      if (take(']')) return value;
      do {
        value.items.push_back(parse(depth + 1));
      } while (take(','));
      if (!take(']')) fail("']' expected");
    } else if (c == '"') {
      value.kind = Json::Kind::STRING;
      value.text = string();
    } else if (text_.substr(at_, 4) == "true" || text_.substr(at_, 5) == "false") {
      value.kind = Json::Kind::BOOLEAN;
      value.number = c == 't' ? 1 : 0;
      at_ += c == 't' ? 4 : 5;
    } else if (text_.substr(at_, 4) == "null") {
      at_ += 4;
    } else {
      value.kind = Json::Kind::NUMBER;
      auto [end, error] =
          read_double(text_.data() + at_, text_.data() + text_.size(), value.number);
      if (error != std::errc() || end == text_.data() + at_ || !std::isfinite(value.number)) {
        fail("a value expected");
      }
      at_ = static_cast<std::size_t>(end - text_.data());
    }
    return value;
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

const Json& member(const Json& object, const std::string& name, const std::string& where) {
  if (object.kind != Json::Kind::OBJECT) refuse(where + " is not an object");
  auto found = object.members.find(name);
  if (found == object.members.end()) refuse(where + " has no \"" + name + "\"");
  return found->second;
}

double number(const Json& object, const std::string& name, const std::string& where,
              double fallback) {
  if (object.kind != Json::Kind::OBJECT) refuse(where + " is not an object");
  auto found = object.members.find(name);
  if (found == object.members.end()) return fallback;
  if (found->second.kind != Json::Kind::NUMBER) refuse(where + "." + name + " is not a number");
  return found->second.number;
}

void coefficients(const Json& object, const std::string& name, const std::string& where,
                  double (&out)[4]) {
  auto found = object.members.find(name);
  if (found == object.members.end()) return;
  const Json& list = found->second;
  if (list.kind != Json::Kind::ARRAY || list.items.size() > 4) {
    refuse(where + "." + name + " is not a list of up to 4 numbers");
  }
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (list.items[i].kind != Json::Kind::NUMBER)
      refuse(where + "." + name + " holds a non-number");
    out[i] = list.items[i].number;
  }
}

StandardDefinition standard(const Json& kit, const std::string& name) {
  StandardDefinition d;
  auto found = kit.members.find(name);
  if (found == kit.members.end()) return d;  // ideal
  const Json& s = found->second;
  const std::string where = "kit." + name;
  d.offset_delay_s = number(s, "offset_delay_s", where, 0);
  d.offset_loss_ohm_per_s = number(s, "offset_loss_ohm_per_s", where, 0);
  d.offset_z0_ohm = number(s, "offset_z0_ohm", where, 50);
  d.load_ohm = number(s, "load_ohm", where, 50);
  coefficients(s, "c", where, d.c);
  coefficients(s, "l", where, d.l);
  if (!(d.offset_z0_ohm > 0) || !(d.load_ohm >= 0) || d.offset_loss_ohm_per_s < 0) {
    refuse(where + " has an impossible value");
  }
  return d;
}

CalKit kit_of(const Json& kit) {
  if (kit.kind != Json::Kind::OBJECT) refuse("the kit is not an object");
  CalKit out;
  out.z0_ohm = number(kit, "z0_ohm", "kit", 50);
  if (!(out.z0_ohm > 0)) refuse("kit.z0_ohm must be above 0");
  out.open = standard(kit, "open");
  out.short_circuit = standard(kit, "short");
  out.load = standard(kit, "load");
  out.thru = standard(kit, "thru");
  if (auto found = kit.members.find("tolerances"); found != kit.members.end()) {
    const Json& t = found->second;
    KitTolerances& k = out.tolerances;
    k.open_c0_f = number(t, "open_c0_f", "kit.tolerances", 0);
    k.short_l0_h = number(t, "short_l0_h", "kit.tolerances", 0);
    k.open_delay_s = number(t, "open_delay_s", "kit.tolerances", 0);
    k.short_delay_s = number(t, "short_delay_s", "kit.tolerances", 0);
    k.thru_delay_s = number(t, "thru_delay_s", "kit.tolerances", 0);
    k.load_ohm = number(t, "load_ohm", "kit.tolerances", 0);
    for (double v :
         {k.open_c0_f, k.short_l0_h, k.open_delay_s, k.short_delay_s, k.thru_delay_s, k.load_ohm})
      if (!(v >= 0) || !std::isfinite(v))
        refuse("kit.tolerances: an uncertainty must be a finite number >= 0");
  }
  return out;
}

std::vector<Complex> complex_list(const Json& document, const std::string& name) {
  const Json& list = member(document, name, "the file");
  if (list.kind != Json::Kind::ARRAY) refuse("\"" + name + "\" is not a list");
  std::vector<Complex> out;
  for (const Json& pair : list.items) {
    if (pair.kind != Json::Kind::ARRAY || pair.items.size() != 2 ||
        pair.items[0].kind != Json::Kind::NUMBER || pair.items[1].kind != Json::Kind::NUMBER) {
      refuse("\"" + name + "\" holds something other than [re, im] pairs");
    }
    out.emplace_back(pair.items[0].number, pair.items[1].number);
  }
  return out;
}

// --- writing ---

std::string text(double v) { return shortest_text(v); }

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string standard_json(const StandardDefinition& d, const char* extra) {
  std::string out = "{\"offset_delay_s\": " + text(d.offset_delay_s) +
                    ", \"offset_loss_ohm_per_s\": " + text(d.offset_loss_ohm_per_s) +
                    ", \"offset_z0_ohm\": " + text(d.offset_z0_ohm);
  const std::string which = extra;
  if (which == "c" || which == "l") {
    const double(&k)[4] = which == "c" ? d.c : d.l;
    out += ", \"" + which + "\": [" + text(k[0]) + ", " + text(k[1]) + ", " + text(k[2]) + ", " +
           text(k[3]) + "]";
  } else if (which == "load") {
    out += ", \"load_ohm\": " + text(d.load_ohm);
  }
  return out + "}";
}

std::string list_json(const std::vector<Complex>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += (i ? ",\n  [" : "\n  [") + text(values[i].real()) + ", " + text(values[i].imag()) + "]";
  }
  return out + "]";
}

}  // namespace

std::string calibration_json(const Calibration& cal) {
  const CalKit& k = cal.kit;
  const CalStandards& s = cal.standards;
  std::string out = "{\"format\": \"keplo-calibration\", \"version\": 1,\n";
  out += "\"instrument\": " + quoted(cal.instrument) + ",\n";
  out += "\"created\": " + quoted(cal.created) + ",\n";
  out += "\"kit\": {\"z0_ohm\": " + text(k.z0_ohm) +
         ",\n  \"open\": " + standard_json(k.open, "c") +
         ",\n  \"short\": " + standard_json(k.short_circuit, "l") +
         ",\n  \"load\": " + standard_json(k.load, "load") +
         ",\n  \"thru\": " + standard_json(k.thru, "");
  const KitTolerances& t = k.tolerances;
  if (t.open_c0_f > 0 || t.short_l0_h > 0 || t.open_delay_s > 0 || t.short_delay_s > 0 ||
      t.thru_delay_s > 0 || t.load_ohm > 0) {
    out +=
        ",\n  \"tolerances\": {\"open_c0_f\": " + text(t.open_c0_f) +
        ", \"short_l0_h\": " + text(t.short_l0_h) + ", \"open_delay_s\": " + text(t.open_delay_s) +
        ", \"short_delay_s\": " + text(t.short_delay_s) +
        ", \"thru_delay_s\": " + text(t.thru_delay_s) + ", \"load_ohm\": " + text(t.load_ohm) + "}";
  }
  out += "},\n";
  out += "\"hz\": [";
  for (std::size_t i = 0; i < s.hz.size(); ++i) out += (i ? ", " : "") + text(s.hz[i]);
  out += "],\n";
  out += "\"short\": " + list_json(s.short_s11) + ",\n";
  out += "\"open\": " + list_json(s.open_s11) + ",\n";
  out += "\"load\": " + list_json(s.load_s11) + ",\n";
  out += "\"thru_s11\": " + list_json(s.thru_s11) + ",\n";
  out += "\"thru_s21\": " + list_json(s.thru_s21);
  if (!s.isolation_s21.empty()) out += ",\n\"isolation\": " + list_json(s.isolation_s21);
  return out + "\n}\n";
}

Calibration read_calibration(std::string_view input) {
  const Json document = Parser(input).document();
  const Json& format = member(document, "format", "the file");
  if (format.kind != Json::Kind::STRING || format.text != "keplo-calibration") {
    refuse("not a Keplo calibration (its \"format\" is not \"keplo-calibration\")");
  }
  if (number(document, "version", "the file", 0) != 1) refuse("a version this Keplo cannot read");
  CalStandards s;
  const Json& hz = member(document, "hz", "the file");
  if (hz.kind != Json::Kind::ARRAY) refuse("\"hz\" is not a list");
  for (const Json& f : hz.items) {
    if (f.kind != Json::Kind::NUMBER || !(f.number > 0)) refuse("\"hz\" holds a non-frequency");
    s.hz.push_back(f.number);
  }
  s.short_s11 = complex_list(document, "short");
  s.open_s11 = complex_list(document, "open");
  s.load_s11 = complex_list(document, "load");
  s.thru_s11 = complex_list(document, "thru_s11");
  s.thru_s21 = complex_list(document, "thru_s21");
  if (document.members.count("isolation") != 0)
    s.isolation_s21 = complex_list(document, "isolation");
  auto string_member = [&](const char* name) {
    auto found = document.members.find(name);
    return found != document.members.end() && found->second.kind == Json::Kind::STRING
               ? found->second.text
               : std::string();
  };
  return make_calibration(std::move(s), kit_of(member(document, "kit", "the file")),
                          string_member("instrument"), string_member("created"));
}

CalKit read_kit(std::string_view input) { return kit_of(Parser(input).document()); }

}  // namespace keplo
