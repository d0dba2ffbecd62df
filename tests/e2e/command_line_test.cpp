// The options of the installed command, and `make install`'s files.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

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
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) outcome.output.append(buffer.data(), n);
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

TEST_F(CommandLine, InstallPutsTheBinaryAndTheManPageUnderDestdir) {
  std::filesystem::path build = std::filesystem::path(test::keplo_binary()).parent_path();
  Outcome install = run_shell("DESTDIR='" + dir.path() + "/stage' cmake --install '" +
                              build.string() + "' --prefix /opt/keplo 2>&1");
  ASSERT_EQ(install.status, 0) << install.output;
  std::filesystem::path root = dir.path() + "/stage/opt/keplo";
  EXPECT_TRUE(std::filesystem::exists(root / "bin/keplo"));
  std::filesystem::path man = root / "share/man/man1/keplo.1";
  ASSERT_TRUE(std::filesystem::exists(man));
  Outcome version = run_shell("'" + (root / "bin/keplo").string() + "' --version");
  Outcome rendered = run_shell("command -v man >/dev/null && MANWIDTH=80 man -l '" + man.string() +
                               "' 2>&1 || echo NO-MAN");
  if (rendered.output.find("NO-MAN") == std::string::npos) {
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "FILES", "EXIT STATUS"}) {
      EXPECT_NE(rendered.output.find(section), std::string::npos) << section;
    }
    std::string number = version.output.substr(std::string("keplo ").size());
    number.pop_back();
    EXPECT_NE(rendered.output.find(number), std::string::npos) << "man page names the version";
    EXPECT_EQ(rendered.output.find("warning"), std::string::npos) << rendered.output;
  }
}

}  // namespace
}  // namespace keplo
