#include "cli/workbench.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <utility>
#include <vector>

#include "analysis/coil_sweep.h"
#include "analysis/fit_table.h"
#include "analysis/trace_analysis.h"
#include "cli/coil_command.h"
#include "cli/command_arguments.h"
#include "cli/exit_status.h"
#include "cli/failure_text.h"
#include "cli/fit_command.h"
#include "cli/trace_command.h"
#include "cli/trace_request.h"
#include "report/json_writer.h"
#include "report/trace_svg.h"
#include "store/input_file.h"
#include "store/quantity_text.h"

namespace keplo {

namespace {

// ---- the request: a JSON object of strings, arrays of strings and objects of strings

class BadRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void expect(char c) {
    skip_blanks();
    if (pos_ >= text_.size() || text_[pos_] != c)
      throw BadRequest(std::string("expected '") + c + "' at " + std::to_string(pos_));
    ++pos_;
  }
  bool next_is(char c) {
    skip_blanks();
    return pos_ < text_.size() && text_[pos_] == c;
  }
  // A string's characters as UTF-8.
  std::string string() {
    expect('"');
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      // A run without an escape in one append: a file of a million lines is 60 MB of it.
      std::size_t end = pos_;
      while (end < text_.size() && text_[end] != '"' && text_[end] != '\\') ++end;
      out.append(text_.data() + pos_, end - pos_);
      pos_ = end;
      if (pos_ >= text_.size() || text_[pos_] == '"') break;
      ++pos_;  // the backslash
      if (pos_ >= text_.size()) break;
      switch (const char e = text_[pos_++]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': append_utf8(out, code_point()); break;
        default: out += e;  // '"', '\\', '/'
      }
    }
    expect('"');
    return out;
  }
  void end() {
    skip_blanks();
    if (pos_ != text_.size()) throw BadRequest("text after the request");
  }

 private:
  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\t'))
      ++pos_;
  }
  unsigned hex4() {
    if (pos_ + 4 > text_.size()) throw BadRequest("a short \\u escape");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      value <<= 4;
      if (h >= '0' && h <= '9')
        value |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        value |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        value |= static_cast<unsigned>(h - 'A' + 10);
      else
        throw BadRequest("a bad \\u escape");
    }
    return value;
  }
  unsigned code_point() {
    const unsigned high = hex4();
    if (high < 0xD800 || high > 0xDBFF || text_.substr(pos_, 2) != "\\u") return high;
    pos_ += 2;
    const unsigned low = hex4();
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
  }
  static void append_utf8(std::string& out, unsigned c) {
    const auto byte = [&](unsigned b) { out += static_cast<char>(b); };
    if (c < 0x80) {
      byte(c);
    } else if (c < 0x800) {
      byte(0xC0 | (c >> 6));
      byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      byte(0xE0 | (c >> 12));
      byte(0x80 | ((c >> 6) & 0x3F));
      byte(0x80 | (c & 0x3F));
    } else {
      byte(0xF0 | (c >> 18));
      byte(0x80 | ((c >> 12) & 0x3F));
      byte(0x80 | ((c >> 6) & 0x3F));
      byte(0x80 | (c & 0x3F));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// A file's bytes from its string, one character U+0000 to U+00FF a byte (UTF-8 here). A file
// all ASCII (a Touchstone file, a CSV table) is its string itself, not a copy.
std::string bytes_of(std::string utf8) {
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  const std::size_t first =
      static_cast<std::size_t>(std::find_if_not(utf8.begin(), utf8.end(), ascii) - utf8.begin());
  if (first == utf8.size()) return utf8;
  std::string bytes = utf8.substr(0, first);
  for (std::size_t i = first; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[++i]);
      bytes += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
    } else {
      throw BadRequest("a file holds a character above U+00FF");
    }
  }
  return bytes;
}

// The outputs a request asks for: every one unless it names some.
struct Wanted {
  bool text = true, json = true, csv = true, svg = true;
};

struct Request {
  std::vector<std::string> arguments;
  std::map<std::string, std::string> files;
  Wanted wanted;
};

Wanted wanted_of(const std::vector<std::string>& names) {
  Wanted w{false, false, false, false};
  for (const std::string& name : names) {
    if (name == "text")
      w.text = true;
    else if (name == "json")
      w.json = true;
    else if (name == "csv")
      w.csv = true;
    else if (name == "svg")
      w.svg = true;
    else
      throw BadRequest("no download is called '" + name + "'");
  }
  return w;
}

// ["a", "b", ...]
std::vector<std::string> string_array(Reader& in) {
  std::vector<std::string> items;
  in.expect('[');
  while (!in.next_is(']')) {
    items.push_back(in.string());
    if (!in.next_is(']')) in.expect(',');
  }
  in.expect(']');
  return items;
}

Request read_request(std::string_view json) {
  Reader in(json);
  Request request;
  in.expect('{');
  while (!in.next_is('}')) {
    const std::string key = in.string();
    in.expect(':');
    if (key == "arguments") {
      request.arguments = string_array(in);
    } else if (key == "files") {
      in.expect('{');
      while (!in.next_is('}')) {
        const std::string name = in.string();
        in.expect(':');
        request.files[name] = bytes_of(in.string());
        if (!in.next_is('}')) in.expect(',');
      }
      in.expect('}');
    } else if (key == "downloads") {
      request.wanted = wanted_of(string_array(in));
    } else {
      throw BadRequest("unknown member '" + key + "'");
    }
    if (!in.next_is('}')) in.expect(',');
  }
  in.expect('}');
  in.end();
  return request;
}

// ---- the response

// Bytes as a JSON string, a character a byte: the page turns it back into the same bytes.
std::string byte_string(std::string_view bytes) {
  const auto plain = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
  };
  std::string json = "\"";
  json.reserve(bytes.size() + bytes.size() / 8 + 2);
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  for (;;) {
    // The plain characters up to the next that needs an escape, in one append of a pointer and
    // a length (libc++'s append of two iterators copies a character at a time).
    const char* const run = std::find_if_not(at, end, plain);
    json.append(at, static_cast<std::size_t>(run - at));
    if (run == end) break;
    const char c = *run;
    at = run + 1;
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (c == '\n') {
      json += "\\n";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x",
                    static_cast<unsigned>(static_cast<unsigned char>(c)));
      json += escape;
    }
  }
  json += '"';
  return json;
}

const char* kind_name(Failure::Kind kind) {
  switch (kind) {
    case Failure::Kind::REQUEST: return "request";
    case Failure::Kind::UNREADABLE: return "unreadable";
    case Failure::Kind::BAD_LINE: return "bad_line";
    case Failure::Kind::UNFITTABLE: return "unfittable";
  }
  return "request";
}

struct Downloads {
  std::optional<std::string> text, json, csv, svg;  // those the request asked for
};

// The outputs asked for, each made only then: a fit of a large table spends most of its time
// writing reports, which a caller after the plot alone need not wait for.
template <class Format, class Report, class Write, class Plot>
Downloads downloads_of(const Wanted& wanted, const Report& report, Write write, Plot plot) {
  Downloads d;
  if (wanted.text) d.text = write(Format::TEXT, report);
  if (wanted.json) d.json = write(Format::JSON, report);
  if (wanted.csv) d.csv = write(Format::CSV, report);
  if (wanted.svg) d.svg = plot(report);
  return d;
}

struct Answer {
  ExitStatus status = ExitStatus::OK;
  std::optional<std::string> error;  // the line for standard error
  std::optional<Failure> failure;
  std::vector<std::string> warnings;
  std::optional<Downloads> downloads;
};

// An output stream's characters appended to a string, which is then moved out: a fit's answer
// holds its report's every line three times over, and std::ostringstream's str() copied all of
// it once more, a character at a time in libc++.
class StringBuffer : public std::streambuf {
 public:
  std::string text;

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) text += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text.append(s, static_cast<std::size_t>(n));
    return n;
  }
};

std::string response(const Answer& a) {
  StringBuffer buffer;
  std::ostream out(&buffer);
  JsonWriter json(out);
  json.begin_object();
  json.member("status", static_cast<double>(code(a.status)));
  json.member("error", a.error);
  json.key("failure");
  if (a.failure) {
    const Failure& f = *a.failure;
    json.begin_object(true);
    json.member("kind", kind_name(f.kind));
    json.member("file", f.file);
    json.member("line", static_cast<double>(f.line));
    json.member("column", static_cast<double>(f.column));
    json.member("option", f.option);
    json.member("message", f.message);
    json.end_object();
  } else {
    json.null();
  }
  json.key("warnings");
  json.begin_array();
  for (const std::string& w : a.warnings) json.value(w);
  json.end_array();
  json.key("results");
  if (a.downloads && a.downloads->json)
    json.raw(std::string_view(*a.downloads->json)
                 .substr(0, a.downloads->json->find_last_not_of('\n') + 1));
  else
    json.null();
  json.key("downloads");
  if (a.downloads) {
    json.begin_object();
    for (const auto& [name, bytes] :
         {std::pair{"text", &a.downloads->text}, std::pair{"json", &a.downloads->json},
          std::pair{"csv", &a.downloads->csv}, std::pair{"svg", &a.downloads->svg}}) {
      if (!*bytes) continue;
      json.key(name);
      json.raw(byte_string(**bytes));
    }
    json.end_object();
  } else {
    json.null();
  }
  json.end_object();
  json.finish();
  return std::move(buffer.text);
}

// A failure as the command ends with it.
Answer failed(const Failure& failure, std::string_view command) {
  return {failure_status(failure), failure_text(failure, command), failure, {}, {}};
}

Answer usage_failed(const UsageError& error, std::string_view command) {
  Failure f{Failure::Kind::REQUEST, error.file(), 0, 0, error.option(), error.what()};
  return failed(f, command);
}

// ---- the subcommands

Answer fit(const std::vector<std::string>& arguments, const Request& request) {
  FitRequest fit;
  try {
    fit = parse_fit_request(arguments);
  } catch (const UsageError& error) {
    return usage_failed(error, "fit");
  }
  const std::string name = fit.file.value_or("<stdin>");
  const auto found = fit.file ? request.files.find(*fit.file) : request.files.end();
  std::istringstream text(found == request.files.end() ? std::string() : found->second);
  if (fit.file && found == request.files.end())
    return failed({Failure::Kind::UNREADABLE,
                   name,
                   0,
                   0,
                   {},
                   "cannot read '" + escaped(name) + "': No such file or directory"},
                  "fit");
  Outcome<std::vector<FitPoint>> points = read_table(text, name);
  if (const Failure* f = std::get_if<Failure>(&points)) return failed(*f, "fit");
  Outcome<CoilFit> coil = fit_table(std::get<std::vector<FitPoint>>(std::move(points)),
                                    fit.tolerances, fit.predictions);
  if (const Failure* f = std::get_if<Failure>(&coil)) return failed(*f, "fit");
  const FitReport report = std::get<CoilFit>(coil).report();
  Answer answer;
  answer.warnings = fit_warnings(report);
  answer.downloads = downloads_of<FitFormat>(
      request.wanted, report, [](FitFormat f, const FitReport& r) { return fit_report_text(f, r); },
      [](const FitReport& r) { return fit_svg_text(r); });
  return answer;
}

// The page's files by name, as the command line's file system.
ReadText reader_of(const Request& request) {
  return [&request](const std::string& path) {
    const auto found = request.files.find(path);
    if (found == request.files.end()) throw InputFileError("No such file or directory");
    return found->second;
  };
}

Answer trace(const std::vector<std::string>& arguments, const Request& request) {
  TraceRequest trace;
  try {
    trace = parse_trace_request(arguments);
  } catch (const UsageError& error) {
    return usage_failed(error, "trace");
  }
  Outcome<TraceAnalysis> outcome = analyse_traces(trace, reader_of(request));
  if (const Failure* f = std::get_if<Failure>(&outcome)) return failed(*f, "trace");
  const TraceAnalysis& analysis = std::get<TraceAnalysis>(outcome);
  const TraceReport report = analysis.report();
  Answer answer;
  for (const FittedTrace& t : analysis.traces)
    for (const TraceWarning& w : t.warnings()) answer.warnings.push_back(t.file + ": " + w.message);
  if (analysis.coil)
    for (const std::string& w : fit_warnings(analysis.coil->report()))
      answer.warnings.push_back("the coil: " + w);
  answer.downloads = downloads_of<TraceFormat>(
      request.wanted, report,
      [](TraceFormat f, const TraceReport& r) { return trace_report_text(f, r); },
      [](const TraceReport& r) { return trace_svg(r); });
  return answer;
}

Answer coil(const std::vector<std::string>& arguments, const Request& request) {
  CoilRequest coil;
  try {
    coil = parse_coil_request(arguments);
  } catch (const UsageError& error) {
    return usage_failed(error, "coil");
  }
  Outcome<CoilReport> outcome = analyse_coil_sweep(coil, reader_of(request));
  if (const Failure* f = std::get_if<Failure>(&outcome)) return failed(*f, "coil");
  const CoilReport& report = std::get<CoilReport>(outcome);
  Answer answer;
  for (const CoilWarning& w : report.result.warnings)
    answer.warnings.push_back(coil_warning_text(w));
  answer.downloads = downloads_of<CoilFormat>(
      request.wanted, report,
      [](CoilFormat f, const CoilReport& r) { return coil_report_text(f, r); },
      [](const CoilReport& r) { return coil_svg(r); });
  return answer;
}

Answer analyse(const Request& request) {
  if (request.arguments.empty())
    return {ExitStatus::USAGE, "keplo: no subcommand", std::nullopt, {}, {}};
  const std::vector<std::string> rest(request.arguments.begin() + 1, request.arguments.end());
  if (request.arguments[0] == "fit") return fit(rest, request);
  if (request.arguments[0] == "trace") return trace(rest, request);
  if (request.arguments[0] == "coil") return coil(rest, request);
  return {
      ExitStatus::USAGE,
      "keplo: the workbench runs fit, trace and coil, not '" + escaped(request.arguments[0]) + "'",
      std::nullopt,
      {},
      {}};
}

}  // namespace

std::string workbench_analyse(std::string_view request_json) {
  Answer answer;
  try {
    answer = analyse(read_request(request_json));
  } catch (const BadRequest& error) {
    answer = {ExitStatus::USAGE,
              std::string("keplo: a bad request: ") + error.what(),
              std::nullopt,
              {},
              {}};
  } catch (const std::bad_alloc&) {
    answer = {ExitStatus::OUT_OF_MEMORY, "keplo: out of memory", std::nullopt, {}, {}};
  }
  return response(answer);
}

}  // namespace keplo
