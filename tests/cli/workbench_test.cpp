// The workbench's call: every download the bytes the command writes for the same arguments and
// file, a failure with the command's own line and status and with its file, line, field and
// option, and a file's bytes carried whole, however they are encoded.

#include "cli/workbench.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/coil_command.h"
#include "cli/fit_command.h"
#include "cli/trace_command.h"
#include "numeric/float_text.h"
#include "report/json_writer.h"
#include "support/json_value.h"
#include "support/temp_dir.h"
#include "synth/coil_synth.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

using test::JsonValue;

// A file's bytes as the page sends them: a character a byte.
std::string as_characters(const std::string& bytes) {
  std::string json = "\"";
  for (const char c : bytes) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
    json += escape;
  }
  return json + '"';
}

// The same as the page's JSON.stringify sends them, then UTF-8: printable ASCII as itself (long
// runs of it between the escapes of line ends), U+0080 to U+00FF as two bytes of UTF-8.
std::string as_the_page_sends(const std::string& bytes) {
  std::string json = "\"";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (c == '\n' || c == '\r' || c == '\t') {
      json += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
    } else if (b < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", b);
      json += escape;
    } else if (b < 0x80) {
      json += c;
    } else {
      // The top two bits go in the first byte and the low six in the second: 0xB5 becomes C2 B5,
      // and 0xE9 becomes C3 A9.
      json += static_cast<char>(0xC0 | b >> 6);
      json += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return json + '"';
}

enum class Encoding { ESCAPED, AS_THE_PAGE_SENDS };

// Files are written into `dir` first. The helpers then put the same arguments to the workbench, as
// a JSON request carrying the files' bytes, and to the command run in that directory, and compare
// the two. GoogleTest builds a new fixture for each test, so no files pass from one test to the
// next.
class Workbench : public ::testing::Test {
 protected:
  // The workbench's answer for `arguments` with the files of `dir` named in `files`.
  JsonValue analyse(const std::vector<std::string>& arguments,
                    const std::vector<std::string>& files, Encoding encoding = Encoding::ESCAPED) {
    std::string request = "{\"arguments\": [";
    for (std::size_t i = 0; i < arguments.size(); ++i)
      request += (i ? ", " : "") + json_string(arguments[i]);
    request += "], \"files\": {";
    // Each file is read back from `dir`, so it must be written before this call. Only the names
    // listed go into the request, which is how a test leaves a file out.
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string bytes = dir.read(files[i]);
      request += (i ? ", " : "") + json_string(files[i]) + ": " +
                 (encoding == Encoding::ESCAPED ? as_characters(bytes) : as_the_page_sends(bytes));
    }
    return test::parse_json(workbench_analyse(request + "}}"));
  }
  // The command itself in `dir`: status, standard output, standard error.
  struct Native {
    int status;
    std::string out, err;
  };
  // Takes its arguments by value because the subcommand is removed before the rest are handed on.
  // The list must not be empty, and a first word other than fit or coil runs trace.
  Native native(std::vector<std::string> arguments) {
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    std::ostringstream out, err;
    std::istringstream in;
    // The arguments name files without a directory, so the command has to run inside `dir`. The
    // working directory belongs to the whole process and is put back once the command returns.
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const int status = command == "fit"    ? run_fit_command(arguments, in, out, err)
                       : command == "coil" ? run_coil_command(arguments, out, err)
                                           : run_trace_command(arguments, out, err);
    std::filesystem::current_path(was);
    return {status, out.str(), err.str()};
  }
  // Each download against the command run with that format's option.
  void expect_downloads_as_native(std::vector<std::string> arguments,
                                  const std::vector<std::string>& files,
                                  Encoding encoding = Encoding::ESCAPED) {
    const JsonValue answer = analyse(arguments, files, encoding);
    // A failed ASSERT leaves this helper alone; the test that called it goes on to its next line.
    ASSERT_EQ(answer["status"].number(), 0) << answer["error"].text;
    const std::vector<std::pair<std::string, std::string>> formats = {
        {"text", ""}, {"json", "--json"}, {"csv", "--csv"}, {"svg", "--svg=-"}};
    for (const auto& [format, option] : formats) {
      std::vector<std::string> with = arguments;
      // The option goes in just after the subcommand, which `native` expects first: fit m.csv
      // becomes fit --json m.csv. Each format starts from a fresh copy, so options don't pile up
      // from one pass to the next.
      if (!option.empty()) with.insert(with.begin() + 1, option);
      const Native n = native(with);
      ASSERT_EQ(n.status, 0) << n.err;
      // The test kit reads a \u00XX escape as that byte.
      EXPECT_EQ(answer["downloads"][format].text, n.out) << format;
    }
    EXPECT_EQ(answer["results"].kind, JsonValue::Kind::OBJECT);
  }
  // The kind is compared as the text given in `kind`; `want` supplies the file, line, column and
  // option. In `want`, a 0 or an empty string says that the failure has no such place to name.
  void expect_failure_as_native(const std::vector<std::string>& arguments,
                                const std::vector<std::string>& files, const Failure& want,
                                const char* kind) {
    const JsonValue answer = analyse(arguments, files);
    const Native n = native(arguments);
    EXPECT_NE(n.status, 0);
    EXPECT_EQ(answer["status"].number(), n.status);
    // The command ends its message with a newline and the answer's error leaves it off, so one is
    // added before comparing. The whole of standard error has to match, so an extra line there
    // fails the test.
    EXPECT_EQ(answer["error"].text + "\n", n.err);
    const JsonValue& f = answer["failure"];
    EXPECT_EQ(f["kind"].text, kind) << n.err;
    EXPECT_EQ(f["file"].text, want.file) << n.err;
    EXPECT_EQ(f["line"].number(), want.line) << n.err;
    EXPECT_EQ(f["column"].number(), want.column) << n.err;
    EXPECT_EQ(f["option"].text, want.option) << n.err;
    EXPECT_TRUE(answer["downloads"].is_null());
  }
  void write_trap(const std::string& name, double C_pF, std::uint64_t seed) {
    TrapSpec truth;
    // The trap's capacitance is 10 pF above the one given: 470 makes 480e-12 F. The sweep is then
    // centred on the resonance that this larger value gives.
    truth.C = (C_pF + 10) * 1e-12;
    const double f0 = trap_resonance_hz(truth);
    const Trace t = synth_trace([&](double hz) { return trap_s21(truth, hz); },
                                linear_grid(0.9 * f0, 1.1 * f0, 401), sigma_from_dB(-70), seed);
    // The lone B5 is not valid UTF-8 while C3 A9 is, so the file as a whole can't pass as UTF-8
    // text and its bytes must survive one by one.
    std::string text =
        "! a trap \xB5 and \xC3\xA9, bytes of any encoding in a comment\n"
        "# Hz S RI R 50\n";
    // A two-port Touchstone row holds the frequency, then S11, S21, S12 and S22 as real and
    // imaginary parts. Only S21 is filled in here, as the fourth and fifth numbers.
    for (std::size_t i = 0; i < t.hz.size(); ++i)
      text += shortest_text(t.hz[i]) + " 0 0 " + shortest_text(t.s[i].real()) + " " +
              shortest_text(t.s[i].imag()) + " 0 0 0 0\n";
    dir.write(name, text);
  }
  // A coil's sweep of 201 points, in series or on one port (.s1p).
  void write_coil(const std::string& name, Connection c, std::uint64_t seed) {
    const CoilSpec coil{CoilModel::WOUND, {10e-6, 5e-12, 0.5, 1.16e-3}, 50};
    // The result is dereferenced unchecked, so changed coil values must still resonate between 1e3
    // and 1e10 Hz. The sweep runs from 0.3 to 1.6 times that frequency, with the resonance inside
    // it.
    const double f0 = *model_srf(coil.model, coil.p, 1e3, 1e10);
    const CoilSweepData d =
        synth_coil_sweep(coil, c, linear_grid(0.3 * f0, 1.6 * f0, 201), {}, {}, {1e-3, 3e-4}, seed);
    std::string text = "# MHz S RI R 50\n";
    const auto pair = [&](Complex v) {
      return ' ' + shortest_text(v.real()) + ' ' + shortest_text(v.imag());
    };
    for (std::size_t i = 0; i < d.hz.size(); ++i) {
      text += shortest_text(d.hz[i] / 1e6) + pair(d.s11[i]);
      // Without S21 the row stays at three numbers, a one-port file. With it the row has nine, S12
      // repeating S21 and S22 repeating S11, as for a coil that looks the same from both ends. The
      // caller picks a name whose extension fits.
      if (!d.s21.empty()) text += pair(d.s21[i]) + pair(d.s21[i]) + pair(d.s11[i]);
      text += '\n';
    }
    dir.write(name, text);
  }
  test::TempDir dir;
};

// Semicolons part the cells so that a comma can be the decimal mark: 502,37 is 502.37. One cell is
// quoted, and one frequency has no decimals.
const std::string TABLE =
    "C [pF];f [kHz];A [dB]\n1000;502,37;51,4\n\"2200\";340,5;48\n"
    "470;720,1;50\n330;850;49\n";

TEST_F(Workbench, EveryDownloadIsTheCommandsOwn) {
  dir.write("m.csv", TABLE);
  expect_downloads_as_native({"fit", "m.csv"}, {"m.csv"});
  expect_downloads_as_native({"fit", "--tol-c=2pF", "--at=330", "--for=455kHz", "m.csv"},
                             {"m.csv"});
  write_trap("a.s2p", 470, 1);
  write_trap("b.s2p", 1000, 2);
  write_trap("c.s2p", 2200, 3);
  expect_downloads_as_native({"trace", "a.s2p"}, {"a.s2p"});
  // Each --c belongs to the file after it, and the values match those given to `write_trap`: 470
  // pF, 1 nF for 1000 and 2.2 nF for 2200.
  expect_downloads_as_native(
      {"trace", "--at=330pF", "--c=470pF", "a.s2p", "--c=1nF", "b.s2p", "--c=2.2nF", "c.s2p"},
      {"a.s2p", "b.s2p", "c.s2p"});
  write_coil("coil.s2p", Connection::SERIES, 4);
  write_coil("open.s2p", Connection::SERIES, 5);
  expect_downloads_as_native({"coil", "coil.s2p"}, {"coil.s2p"});
  expect_downloads_as_native({"coil", "--model=chip", "--from=7", "--at=10MHz", "--at=15MHz",
                              "--cal-u=0.5", "--dcr=0.5,0.01", "coil.s2p"},
                             {"coil.s2p"});
}

// A request naming its downloads gets those alone, each the same bytes as in a whole answer.
TEST_F(Workbench, OnlyTheDownloadsAskedForAreMade) {
  dir.write("m.csv", TABLE);
  const std::string files = "\"files\": {\"m.csv\": " + as_characters(dir.read("m.csv")) + "}";
  // `downloads` is spliced in after the files, so it must bring its own leading comma. An empty
  // string gives a request that names no downloads, which is the whole answer the others are held
  // against.
  const auto ask = [&](const std::string& downloads) {
    return test::parse_json(
        workbench_analyse("{\"arguments\": [\"fit\", \"m.csv\"], " + files + downloads + "}"));
  };
  const JsonValue whole = ask("");
  const JsonValue text = ask(", \"downloads\": [\"text\"]");
  ASSERT_EQ(text["status"].number(), 0) << text["error"].text;
  EXPECT_EQ(text["downloads"].members.size(), 1u);
  EXPECT_EQ(text["downloads"]["text"].text, whole["downloads"]["text"].text);
  EXPECT_TRUE(text["results"].is_null());
  const JsonValue page = ask(", \"downloads\": [\"json\", \"svg\"]");
  EXPECT_EQ(page["downloads"].members.size(), 2u);
  EXPECT_EQ(page["downloads"]["svg"].text, whole["downloads"]["svg"].text);
  EXPECT_EQ(page["results"]["L_uH"]["value"].text, whole["results"]["L_uH"]["value"].text);
  // One names an unknown format, the other gives a string where a list belongs.
  for (const char* bad : {", \"downloads\": [\"pdf\"]", ", \"downloads\": \"text\""}) {
    const JsonValue refused = ask(bad);
    EXPECT_EQ(refused["status"].number(), 2) << bad;
    EXPECT_TRUE(refused["error"].text.starts_with("keplo: a bad request: ")) << bad;
  }
}

// A file with every byte but the line ends in a comment, and quotes, backslashes and tabs in
// its lines, read the same however the request spells its characters.
TEST_F(Workbench, AFilesBytesAreTheSameInEitherSpelling) {
  write_trap("a.s2p", 470, 1);
  std::string comment = "! ";
  // Zero is left out too, so the comment carries 253 different bytes. The counter is an int
  // because an unsigned char would wrap from 255 to 0 and never end the loop.
  for (int b = 1; b < 256; ++b)
    if (b != '\n' && b != '\r') comment += static_cast<char>(b);
  const std::string trap = dir.read("a.s2p");
  // The first line of the trap file is its comment, so the split falls just before the "# Hz"
  // line. A comment of quotes and a backslash goes in there, and the "# Hz" line itself then
  // starts with a tab.
  const std::size_t second_line = trap.find('\n') + 1;
  dir.write("b.s2p", comment + "\n" + trap.substr(0, second_line) + "!\t\"\\\"\n\t" +
                         trap.substr(second_line));
  dir.write("m.csv", "# \xB5\xE9 \"\\\"\t\n" + TABLE);
  for (const Encoding encoding : {Encoding::ESCAPED, Encoding::AS_THE_PAGE_SENDS}) {
    expect_downloads_as_native({"trace", "b.s2p"}, {"b.s2p"}, encoding);
    expect_downloads_as_native({"fit", "m.csv"}, {"m.csv"}, encoding);
  }
}

TEST_F(Workbench, AFailureIsTheCommandsWithWhereItIs) {
  dir.write("bad.csv", "C;f;A\n1000;502,37;51,4\n2200;340,5;48\n470;abc;50\n");
  dir.write("heads.csv", "C;g;A\n1000;502,37;51,4\n");
  // Both rows are the same point. Each line reads well, so the failure is of the fit and names no
  // line.
  dir.write("one.csv", "C;f\n1000;502,37\n1000;502,37\n");
  write_trap("a.s2p", 470, 1);
  write_trap("b.s2p", 1000, 2);
  expect_failure_as_native({"fit", "bad.csv"}, {"bad.csv"},
                           {Failure::Kind::BAD_LINE, "bad.csv", 4, 2, {}, {}}, "bad_line");
  expect_failure_as_native({"fit", "heads.csv"}, {"heads.csv"},
                           {Failure::Kind::BAD_LINE, "heads.csv", 1, 2, {}, {}}, "bad_line");
  // The file has a bad line as well, but the option's failure is the one reported.
  expect_failure_as_native({"fit", "--tol-c=3x", "bad.csv"}, {"bad.csv"},
                           {Failure::Kind::REQUEST, "", 0, 0, "--tol-c", {}}, "request");
  expect_failure_as_native({"fit", "one.csv"}, {"one.csv"},
                           {Failure::Kind::UNFITTABLE, "", 0, 0, "", {}}, "unfittable");
  // The file named is b.s2p, the one that the unreadable --c stands before, though a.s2p comes
  // first.
  expect_failure_as_native({"trace", "--c=470pF", "a.s2p", "--c=47x", "b.s2p"}, {"a.s2p", "b.s2p"},
                           {Failure::Kind::REQUEST, "b.s2p", 0, 0, "--c", {}}, "request");
  expect_failure_as_native({"trace", "--delay=5", "a.s2p"}, {"a.s2p"},
                           {Failure::Kind::REQUEST, "", 0, 0, "--delay", {}}, "request");
  expect_failure_as_native({"trace", "--type=notch", "--c=470pF", "a.s2p"}, {"a.s2p"},
                           {Failure::Kind::REQUEST, "a.s2p", 0, 0, "--c", {}}, "request");
  expect_failure_as_native({"trace", "missing.s2p"}, {},
                           {Failure::Kind::UNREADABLE, "missing.s2p", 0, 0, "", {}}, "unreadable");
  write_coil("coil.s2p", Connection::SERIES, 4);
  write_coil("coil.s1p", Connection::REFLECTION, 5);
  dir.write("bad.s2p", "# MHz S RI R 50\n1 0 0 1 0 1 0 0 0\n0.5 0 0 1 0 1 0 0 0\n");
  expect_failure_as_native({"coil", "--model=toroid", "coil.s2p"}, {"coil.s2p"},
                           {Failure::Kind::REQUEST, "", 0, 0, "--model", {}}, "request");
  expect_failure_as_native({"coil", "--connection=series", "coil.s1p"}, {"coil.s1p"},
                           {Failure::Kind::REQUEST, "coil.s1p", 0, 0, "--connection", {}},
                           "request");
  // A file given through an option fails with both its own name and that option. It has to be
  // among the files sent, or it would be unreadable like gone.s2p below.
  expect_failure_as_native({"coil", "--open=bad.s2p", "coil.s2p"}, {"coil.s2p", "bad.s2p"},
                           {Failure::Kind::BAD_LINE, "bad.s2p", 3, 0, "--open", {}}, "bad_line");
  expect_failure_as_native({"coil", "--short=gone.s2p", "coil.s2p"}, {"coil.s2p"},
                           {Failure::Kind::UNREADABLE, "gone.s2p", 0, 0, "--short", {}},
                           "unreadable");
}

TEST_F(Workbench, ARequestItCannotReadIsSaidSo) {
  // U+0100 is the first character too large for a byte; it comes once as an escape and once as
  // UTF-8. The lone C3 begins a two-byte character that the closing quote cuts off.
  for (const char* request : {"", "{", "{\"arguments\": [1]}", "{\"files\": {\"a\": \"\\u0100\"}}",
                              "{\"files\": {\"a\": \"x\xC4\x80\"}}",
                              "{\"files\": {\"a\": \"\xC3\"}}", "{\"other\": 1}", "{} x"}) {
    const JsonValue answer = test::parse_json(workbench_analyse(request));
    EXPECT_EQ(answer["status"].number(), 2) << request;
    EXPECT_TRUE(answer["error"].text.starts_with("keplo: a bad request: ")) << request;
  }
  // An empty list is a readable request, so the message is about the missing subcommand and lacks
  // the bad request prefix.
  const JsonValue none = test::parse_json(workbench_analyse("{\"arguments\": []}"));
  EXPECT_EQ(none["error"].text, "keplo: no subcommand");
}

}  // namespace
}  // namespace keplo
