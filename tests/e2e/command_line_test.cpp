// The options of the installed command, and `make install`'s files.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace keplo {
namespace {

struct Outcome {
  int status = -1;
  std::string output;  // standard output and, where asked for, standard error
};

Outcome run_shell(const std::string& command) {
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return outcome;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    outcome.output.append(buffer.data(), n);
  int raw = pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(test::keplo_binary().empty()) << "KEPLO_BINARY is not set"; }
  // Runs keplo in the temporary directory with no terminal at all.
  Outcome keplo(const std::string& arguments, bool with_stderr = false) {
    return run_shell("cd '" + dir.path() + "' && '" + test::keplo_binary() + "' " + arguments +
                     " </dev/null" + (with_stderr ? " 2>&1" : " 2>/dev/null"));
  }
  test::TempDir dir;
};

TEST_F(CommandLine, HelpDescribesKeysFileAndStatuses) {
  Outcome help = keplo("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"Usage: keplo", "F7", "keplo1.dat", "Exit status", "255", "NO_COLOR"}) {
    EXPECT_NE(help.output.find(part), std::string::npos) << part;
  }
  EXPECT_FALSE(dir.exists("keplo1.dat"));
}

TEST_F(CommandLine, VersionPrintsTheVersion) {
  Outcome version = keplo("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("keplo ", 0), 0u) << version.output;
  EXPECT_EQ(version.output.back(), '\n');
}

// Help and version to a full medium: not shown, so not a success.
TEST_F(CommandLine, HelpAndVersionThatCannotBeWrittenEndWithStatusOne) {
  for (const char* argument : {"--help", "--version"}) {
    Outcome o = run_shell("cd '" + dir.path() + "' && '" + test::keplo_binary() + "' " + argument +
                          " </dev/null >/dev/full 2>stderr");
    EXPECT_EQ(o.status, 1) << argument;
    EXPECT_EQ(dir.read("stderr"), "keplo: standard output could not be written\n") << argument;
  }
}

TEST_F(CommandLine, AnyOtherArgumentIsAnErrorOnOneLine) {
  for (const char* argument : {"--bogus", "keplo1.dat", "-h --help"}) {
    Outcome bad = keplo(argument, true);
    EXPECT_EQ(bad.status, 2) << argument;
    EXPECT_EQ(std::count(bad.output.begin(), bad.output.end(), '\n'), 1) << bad.output;
  }
}

TEST_F(CommandLine, WithoutATerminalItRefusesBeforeDrawing) {
  Outcome piped = keplo("", true);
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.output.find("terminal"), std::string::npos) << piped.output;
  EXPECT_EQ(piped.output.find('\x1b'), std::string::npos);
  EXPECT_FALSE(dir.exists("keplo1.dat"));
}

TEST_F(CommandLine, HelpNamesTheSubcommandsAndEachHasItsOwn) {
  Outcome help = keplo("--help");
  for (const char* part : {"keplo calc", "keplo fit", "keplo trace"})
    EXPECT_NE(help.output.find(part), std::string::npos) << part;
  for (const char* sub : {"calc", "fit", "trace"}) {
    Outcome own = keplo(std::string(sub) + " --help");
    EXPECT_EQ(own.status, 0) << sub;
    EXPECT_EQ(own.output.rfind(std::string("Usage: keplo ") + sub, 0), 0u) << own.output;
  }
}

// A subcommand run through the shell with `input` piped in; standard error kept apart.
struct Streams {
  int status = -1;
  std::string out;
  std::string err;
};

class Subcommand : public CommandLine {
 protected:
  Streams run(const std::string& arguments, const std::string& input = "") {
    dir.write("input", input);
    Outcome o = run_shell("cd '" + dir.path() + "' && cat input | '" + test::keplo_binary() + "' " +
                          arguments + " 2>stderr");
    return {o.status, o.output, dir.read("stderr")};
  }
  std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST_F(Subcommand, StatusesAndNothingOnStandardOutputOnError) {
  const std::string table = "C f A\n100 1517.68 26\n220 1049.59 24\n470 726.44 22\n";
  struct Case {
    const char* arguments;
    std::string input;
    int status;
    const char* err_start;
  };
  const Case cases[] = {
      {"calc C1=12x", "", 2, "keplo: C1: '12x' is not a number"},
      {"calc C1=1 c1=2", "", 2, "keplo: C1 is given twice"},
      {"calc f1=0", "", 3, "keplo: Division by zero in the calculation of L"},
      {"fit --tol-f", table, 2, "keplo: fit: option '--tol-f' needs a value"},
      {"fit", "C f\n100 1500\n100 x\n", 2, "<stdin>:3: "},
      {"fit -", "100 1500\n100 1400\n", 3, "keplo: fit: "},
      {"fit missing.csv", "", 2, "keplo: fit: cannot read 'missing.csv'"},
  };
  for (const Case& c : cases) {
    Streams s = run(c.arguments, c.input);
    EXPECT_EQ(s.status, c.status) << c.arguments;
    EXPECT_EQ(s.out, "") << c.arguments;
    EXPECT_EQ(s.err.rfind(c.err_start, 0), 0u) << c.arguments << ": " << s.err;
    EXPECT_EQ(lines(s.err), 1u) << s.err;
  }
  EXPECT_FALSE(dir.exists("keplo1.dat"));
}

TEST_F(Subcommand, CalcPrintsTheSavedValuesAndFitReadsStandardInput) {
  dir.write("keplo1.dat", "500.8,355,20,20,1000,2000\r\n");
  Streams calc = run("calc");
  EXPECT_EQ(calc.status, 0);
  EXPECT_EQ(lines(calc.out), 17u);
  EXPECT_NE(calc.out.find("\nL  =  99.996 uH\n"), std::string::npos) << calc.out;
  EXPECT_EQ(dir.read("keplo1.dat"), "500.8,355,20,20,1000,2000\r\n");

  Streams fit = run("fit --csv", "C f A\n100 1517.68 26\n220 1049.59 24\n470 726.44 22\n");
  EXPECT_EQ(fit.status, 0) << fit.err;
  EXPECT_EQ(fit.err, "");
  EXPECT_EQ(fit.out.rfind("C_pF,f_kHz,", 0), 0u) << fit.out;
  EXPECT_NE(fit.out.find("\n# L_uH,"), std::string::npos);
}

// A full medium behind standard output: the subcommands say so on one line and end with 1.
TEST_F(Subcommand, OutputThatCannotBeWrittenEndsWithStatusOne) {
  dir.write("table", "100 1517.68\n220 1049.59\n470 726.44\n");
  for (const char* arguments : {"calc", "fit table", "fit --json table", "calc --help"}) {
    Outcome o = run_shell("cd '" + dir.path() + "' && '" + test::keplo_binary() + "' " + arguments +
                          " </dev/null >/dev/full 2>stderr");
    EXPECT_EQ(o.status, 1) << arguments;
    const std::string err = dir.read("stderr");
    EXPECT_EQ(lines(err), std::string(arguments) == "calc --help" ? 0u : 1u) << err;
  }
}

// A file-size limit below the picture's size (ulimit -f, setrlimit in the shell's child): the
// system's reason on one line, status 1, and no temporary file left beside the picture.
TEST_F(Subcommand, AFileSizeLimitCutsThePictureCleanly) {
  dir.write("table", "100 1517.68\n220 1049.59\n470 726.44\n");
  Outcome o = run_shell("cd '" + dir.path() + "' && ulimit -f 8 && '" + test::keplo_binary() +
                        "' fit table --svg fit.svg </dev/null >/dev/null 2>stderr");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(dir.read("stderr"), "keplo: fit.svg: File too large\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"stderr", "table"}));
}

// A trap of 100 uH and C + 10 pF in a 50-ohm line as an analyser saves it: `# Hz S RI R 50`,
// S21 with a little noise, the other parameters written as zeros.
std::string trap_file(double C_pF, unsigned seed) {
  const double C = (C_pF + 10) * 1e-12, L = 100e-6, Q0 = 118;
  const double f0 = 1 / (2 * 3.14159265358979323846 * std::sqrt(L * C));
  const double Rp = Q0 * std::sqrt(L / C);
  std::mt19937_64 random(seed);
  std::normal_distribution<double> noise(0, 3e-4);
  std::string text = "! synthetic trap\r\n# Hz S RI R 50\r\n";
  for (int i = 0; i <= 200; ++i) {
    const double f = f0 * (0.9 + 0.2 * i / 200), t = f / f0 - f0 / f;
    const std::complex<double> s = 100.0 / (100.0 + Rp / std::complex<double>(1, Q0 * t)) +
                                   std::complex<double>(noise(random), noise(random));
    char line[160];
    std::snprintf(line, sizeof line, "%.0f 0 0 %.12f %.12f 0 0 0 0\r\n", f, s.real(), s.imag());
    text += line;
  }
  return text;
}

TEST_F(Subcommand, TracePointsGoIntoFitAndErrorsAreOneLine) {
  dir.write("a.s2p", trap_file(1000, 1));
  dir.write("b.s2p", trap_file(470, 2));
  Streams one = run("trace a.s2p");
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("trap (read from the data)"), std::string::npos) << one.out;
  Outcome piped = run_shell("cd '" + dir.path() + "' && '" + test::keplo_binary() +
                            "' trace --c 1000pF a.s2p --c=470pF b.s2p --points - 2>stderr | '" +
                            test::keplo_binary() + "' fit -");
  EXPECT_EQ(piped.status, 0) << dir.read("stderr");
  EXPECT_NE(piped.output.find("Coil from 2 measurements"), std::string::npos) << piped.output;
  EXPECT_NE(piped.output.find("\n  L   = "), std::string::npos) << piped.output;
  for (const char* arguments : {"trace missing.s2p", "trace --type x a.s2p", "trace"}) {
    Streams bad = run(arguments);
    EXPECT_EQ(bad.status, 2) << arguments;
    EXPECT_EQ(bad.out, "") << arguments;
    EXPECT_EQ(lines(bad.err), 1u) << bad.err;
  }
  Outcome full = run_shell("cd '" + dir.path() + "' && '" + test::keplo_binary() +
                           "' trace --json a.s2p </dev/null >/dev/full 2>stderr");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(lines(dir.read("stderr")), 1u);
}

TEST_F(CommandLine, InstallPutsTheBinaryAndTheManPageUnderDestdir) {
  std::filesystem::path build = std::filesystem::path(test::keplo_binary()).parent_path();
  Outcome install = run_shell("DESTDIR='" + dir.path() + "/stage' cmake --install '" +
                              build.string() + "' --prefix /opt/keplo 2>&1");
  ASSERT_EQ(install.status, 0) << install.output;
  std::filesystem::path root = dir.path() + "/stage/opt/keplo";
  EXPECT_TRUE(std::filesystem::exists(root / "bin/keplo"));
  std::filesystem::path man = root / "share/man/man1/keplo.1";
  ASSERT_TRUE(std::filesystem::exists(man));
  const std::string binary = (root / "bin/keplo").string();
  Outcome version = run_shell(std::string(1, '\'').append(binary).append("' --version"));
  Outcome rendered = run_shell("command -v man >/dev/null && MANWIDTH=80 man -l '" + man.string() +
                               "' 2>&1 || echo NO-MAN");
  if (rendered.output.find("NO-MAN") == std::string::npos) {
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "FILES", "EXIT STATUS"}) {
      EXPECT_NE(rendered.output.find(section), std::string::npos) << section;
    }
    std::string number = version.output.substr(std::string("keplo ").size());
    number.pop_back();
    EXPECT_NE(rendered.output.find(number), std::string::npos) << "man page names the version";
    // groff's diagnostics, in either of its forms ("warning: ...", "warning [p 1, 2.0i]: ...");
    // the page itself speaks of the fit's warnings.
    EXPECT_FALSE(std::regex_search(rendered.output, std::regex("warning(:| \\[)")))
        << rendered.output;
  }
}

}  // namespace
}  // namespace keplo
