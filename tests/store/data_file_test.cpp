#include "store/data_file.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "coil/run_failure.h"
#include "store/measurement_reader.h"
#include "support/temp_dir.h"
#include "support/test_name.h"

namespace keplo {

// Internal linkage, but found by argument-dependent lookup from the test macros.
static std::ostream& operator<<(std::ostream& os, const MeasurementSet& m) {
  return os << "{" << m.f1 << ", " << m.f2 << ", " << m.A1 << ", " << m.A2 << ", " << m.C1 << ", "
            << m.C2 << "}";
}

namespace {

using test::PrintTo;

namespace fs = std::filesystem;

MeasurementSet set_of(float f1, float f2, float A1, float A2, float C1, float C2) {
  MeasurementSet m;
  m.f1 = f1;
  m.f2 = f2;
  m.A1 = A1;
  m.A2 = A2;
  m.C1 = C1;
  m.C2 = C2;
  return m;
}

// Values no fixture produces, to see which fields a load touched.
MeasurementSet untouched() { return set_of(-1, -2, -3, -4, -5, -6); }

const MeasurementSet DEFAULTS = set_of(1000, 2000, 10, 20, 1000, 2000);
const std::string DEFAULT_LINE = "1000,2000,10,20,1000,2000\r\n";

// A fresh directory per test, removed afterwards, holding the data file.
class DataFileTest : public testing::Test {
 protected:
  void write_file(const std::string& bytes) const { temp_.write(DATA_FILE_NAME, bytes); }
  std::string read_file() const { return temp_.read(DATA_FILE_NAME); }
  std::set<std::string> directory_listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }
  mode_t mode_of(const std::string& path) const {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  // Runs a save that must fail; returns its message, or "succeeded".
  std::string failing_save(const MeasurementSet& m) const {
    try {
      save_measurements(m, path_);
    } catch (const RunFailure& failure) {
      return failure.message();
    }
    return "succeeded";
  }

  // Runs OPERATION as a user without privileges and returns the message of the RunFailure it
  // throws, or "succeeded". Root reads and writes whatever the permission bits say, so as root it
  // runs in a child that gives the test's directory and files to user 65534 and becomes that user.
  std::string outcome_unprivileged(const std::function<void()>& operation) const {
    auto outcome = [&]() -> std::string {
      try {
        operation();
      } catch (const RunFailure& failure) {
        return failure.message();
      }
      return "succeeded";
    };
    if (::geteuid() != 0) return outcome();
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    pid_t child = ::fork();
    if (child == 0) {
      ::close(channel[0]);
      std::string message = "could not drop privileges";
      if (give_away_directory() && ::setgroups(0, nullptr) == 0 && ::setgid(NOBODY) == 0 &&
          ::setuid(NOBODY) == 0) {
        message = outcome();
      }
      const bool sent = ::write(channel[1], message.data(), message.size()) ==
                        static_cast<ssize_t>(message.size());
      ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
      message.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      return "the unprivileged child failed";
    }
    return message;
  }
  bool give_away_directory() const {
    if (::chown(dir_.c_str(), NOBODY, NOBODY) != 0) return false;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (::lchown(entry.path().c_str(), NOBODY, NOBODY) != 0) return false;
    }
    return true;
  }
  static constexpr uid_t NOBODY = 65534;

  test::TempDir temp_;
  std::string dir_ = temp_.path();
  std::string path_ = temp_.file(DATA_FILE_NAME);
};

// ---- loading ----

struct LoadCase {
  const char* name;
  std::string bytes;
  std::optional<MeasurementSet> loaded;  // empty: the load fails
};

const LoadCase LOAD_CASES[] = {
    {"the written form", DEFAULT_LINE, DEFAULTS},
    {"without a line end", "1000,2000,10,20,1000,2000", DEFAULTS},
    {"one per line CR LF", "1000\r\n2000\r\n10\r\n20\r\n1000\r\n2000\r\n", DEFAULTS},
    {"one per line CR", "1000\r2000\r10\r20\r1000\r2000\r", DEFAULTS},
    // As any Unix editor writes it, and as printf '%s\n' and paste -s do.
    {"one per line LF", "1000\n2000\n10\n20\n1000\n2000\n", DEFAULTS},
    {"one line LF", "1000,2000,10,20,1000,2000\n", DEFAULTS},
    {"tabs as paste -s writes them", "1000\t2000\t10\t20\t1000\t2000\n", DEFAULTS},
    {"trailing blanks before LF", "1000 \t\n2000\t \n10\n20\n1000\n2000", DEFAULTS},
    {"an empty LF line between", "1000,2000\n\n10,20,1000", set_of(1000, 2000, 0, 10, 20, 1000)},
    {"five items LF", "1\n2\n3\n4\n5\n", std::nullopt},
    {"blanks, exponents, plus", " 1e3 , 2D3, +10, 2E+1,1000.0,2000", DEFAULTS},
    {"separated by spaces", "1000 2000   10 20 1000 2000", DEFAULTS},
    {"mixed separators", "1000 ,2000 \r\n10\r20 , 1000   \r2000", DEFAULTS},
    {"text after the last number", "1000,2000,10,20,1000,2000x", DEFAULTS},
    {"a word is 0", "1000,abc,10,20,1000,2000", set_of(1000, 0, 10, 20, 1000, 2000)},
    {"an empty item is 0", "1000,,10,20,1000,2000", set_of(1000, 0, 10, 20, 1000, 2000)},
    {"comma blanks comma", "1000,  ,10,20,1000,2000", set_of(1000, 0, 10, 20, 1000, 2000)},
    {"an empty line between", "1000,2000\r\n\r\n10,20,1000", set_of(1000, 2000, 0, 10, 20, 1000)},
    {"exponent letter without digits", "12E,12E+,1,2,3,4", set_of(12, 12, 1, 2, 3, 4)},
    {"five items", "1,2,3,4,5\r\n", std::nullopt},
    {"five items and a comma", "1,2,3,4,5,\r\n", set_of(1, 2, 3, 4, 5, 0)},
    {"five items and spaces", "1,2,3,4,5   ", std::nullopt},
    {"extra items ignored", "1000,2000,10,20,1000,2000,77,88", DEFAULTS},
    {"anything after the sixth", "1000,2000,10,20,1000,2000,1E39,\x01,abc", DEFAULTS},
    {"byte 26 after the sixth",
     "1000,2000,10,20,1000,2000\x1a"
     "1E39",
     DEFAULTS},
    {"byte 26 ends the sixth",
     "1000,2000,10,20,1000,20\x1a"
     "00",
     set_of(1000, 2000, 10, 20, 1000, 20)},
    {"byte 26 after the third", "1000,2000,10\x1a,20,1000,2000", std::nullopt},
    {"beyond float range", "1000,2000,10,20,1000,1E39", std::nullopt},
    {"beyond double range", "1E400,2000,10,20,1000,2000", std::nullopt},
    {"a tiny value is 0", "1E-50,2000,10,20,1000,2000", set_of(0, 2000, 10, 20, 1000, 2000)},
    {"a mismatching type mark", "1000,2000,10,20,1000,1.5%", std::nullopt},
    {"fitting type marks", "1000!,2000#,10%,20&,&H3E8,2000", DEFAULTS},
    {"a leading empty line shifts", "\r\n1000,2000,10,20,1000,2000\r\n",
     set_of(0, 1000, 2000, 10, 20, 1000)},
    {"TAB ends an item", "1000\t2000,1,2,3,4,5", set_of(1000, 2000, 1, 2, 3, 4)},
    {"LF CR is one line end", "10\n\r00,1,2,3,4,5", set_of(10, 0, 1, 2, 3, 4)},
    {"LF CR CR is a line end and an empty line", "10\n\r\r1,2,3,4,5", set_of(10, 0, 1, 2, 3, 4)},
    {"NUL is dropped",
     std::string("10\0"
                 "00,1,2,3,4,\0"
                 "5",
                 16),
     set_of(1000, 1, 2, 3, 4, 5)},
    // Notepad's UTF-8 byte-order mark; bytes that are no text of a number or a word.
    {"UTF-8 byte-order mark",
     "\xEF\xBB\xBF"
     "1000,2000,10,20,1000,2000\r\n",
     DEFAULTS},
    {"half a byte-order mark",
     "\xEF\xBB"
     "1000,2000,10,20,1000,2000\r\n",
     std::nullopt},
    {"a control byte in an item",
     "1000,20\x01"
     "00,10,20,1000,2000",
     std::nullopt},
    {"a word beyond ASCII", "1000,Fr\xC3\xA9q,10,20,1000,2000", std::nullopt},
    {"a no-break space in a number",
     "1\xC2\xA0"
     "000,2000,10,20,1000,2000",
     std::nullopt},
    {"DEL in an item", "1000,2000,10,20,1000,2000\x7F", std::nullopt},
    {"NUL starts an empty item", std::string("1,2,3,4,5,\0", 11), set_of(1, 2, 3, 4, 5, 0)},
    {"empty file", "", std::nullopt},
    {"blanks only", "     ", std::nullopt},
    {"line ends only", "\r\n\r\n", std::nullopt},
    {"six line ends", "\r\n\r\n\r\n\r\n\r\n\r\n", set_of(0, 0, 0, 0, 0, 0)},
    {"negative and zero values unchanged", "-5,0,-10,0,1E30,-1E-30",
     set_of(-5, 0, -10, 0, 1E30f, -1E-30f)},
};

class LoadFixture : public DataFileTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFixture, LoadsOrFailsAsTheItemRulesSay) {
  const LoadCase& c = GetParam();
  write_file(c.bytes);
  MeasurementSet m = untouched();
  if (c.loaded) {
    ASSERT_NO_THROW(load_measurements(m, path_));
    EXPECT_EQ(m, *c.loaded);
  } else {
    EXPECT_THROW(load_measurements(m, path_), RunFailure);
  }
}

// The reader must give the same result whatever the chunk boundaries are.
TEST_P(LoadFixture, ChunkBoundariesDoNotMatter) {
  const LoadCase& c = GetParam();
  for (const std::size_t chunk : {1u, 2u, 3u, 5u, 7u}) {
    MeasurementSet m = untouched();
    bool failed = false;
    try {
      MeasurementReader reader(m, "test");
      for (std::size_t at = 0; at < c.bytes.size(); at += chunk) {
        if (!reader.feed(std::string_view(c.bytes).substr(at, chunk))) break;
      }
      reader.finish();
    } catch (const RunFailure&) {
      failed = true;
    }
    EXPECT_EQ(failed, !c.loaded) << "chunk " << chunk;
    if (c.loaded && !failed) {
      EXPECT_EQ(m, *c.loaded) << "chunk " << chunk;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadFixture, testing::ValuesIn(LOAD_CASES), test::BY_NAME);

// Random bytes, as a damaged or mistaken file holds them: with LF and TAB as separators their
// items are short, and without the text rule many such files read as six values, most of them 0.
// The same generator and seeds as the browser's test of a file loaded into the page.
TEST_F(DataFileTest, RandomBytesAreNoDataFile) {
  for (const auto& [count, seed] : {std::pair<std::size_t, std::uint32_t>{4096, 1},
                                    {1u << 20, 2},
                                    {4096, 3},
                                    {4096, 4},
                                    {65536, 5}}) {
    std::string bytes(count, '\0');
    std::uint32_t state = seed;
    for (char& byte : bytes) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<char>(state >> 24);
    }
    write_file(bytes);
    MeasurementSet m;
    EXPECT_THROW(load_measurements(m, path_), RunFailure) << "seed " << seed;
  }
}

TEST_F(DataFileTest, FieldsReadBeforeAFailureKeepTheirValues) {
  write_file("1,2,3");
  MeasurementSet m = untouched();
  EXPECT_THROW(load_measurements(m, path_), RunFailure);
  EXPECT_EQ(m, set_of(1, 2, 3, -4, -5, -6));
}

TEST_F(DataFileTest, FailuresCarryTheirKind) {
  MeasurementSet m;
  write_file("1,2,3,4,5,1E39");
  try {
    load_measurements(m, path_);
    FAIL() << "loaded";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::OVERFLOW);
    EXPECT_EQ(failure.message(), "Overflow");
  }
  write_file("1,2,3,4,5,7.5%");
  try {
    load_measurements(m, path_);
    FAIL() << "loaded";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.message(), "Type mismatch");
  }
}

TEST_F(DataFileTest, MissingFileFails) {
  MeasurementSet m = untouched();
  try {
    load_measurements(m, path_);
    FAIL() << "loaded";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::FILE_SYSTEM);
    EXPECT_EQ(failure.message(), "Path/File access error");
  }
  EXPECT_EQ(m, untouched());
}

TEST_F(DataFileTest, DirectoryOfThatNameFails) {
  ASSERT_EQ(::mkdir(path_.c_str(), 0755), 0);
  MeasurementSet m = untouched();
  EXPECT_THROW(load_measurements(m, path_), RunFailure);
  EXPECT_EQ(m, untouched());
}

TEST_F(DataFileTest, UnreadableFileFails) {
  write_file(DEFAULT_LINE);
  ASSERT_EQ(::chmod(path_.c_str(), 0), 0);
  EXPECT_EQ(outcome_unprivileged([&] {
              MeasurementSet m;
              load_measurements(m, path_);
            }),
            "Permission denied");
}

// Large files: memory stays bounded, and the value is still right.
class LargeFileTest : public DataFileTest {
 protected:
  static constexpr std::size_t SIZE = 2 * 1024 * 1024;  // many load chunks

  void write_repeated(char byte, std::size_t count, const std::string& tail) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    std::string block(1 << 16, byte);
    for (std::size_t done = 0; done < count; done += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), count - done)));
    }
    out << tail;
  }
};

TEST_F(LargeFileTest, AHugeDigitRunIsBeyondFloatRange) {
  write_repeated('7', SIZE, ",2,3,4,5,6");
  MeasurementSet m;
  try {
    load_measurements(m, path_);
    FAIL() << "loaded";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.message(), "Overflow");
  }
}

TEST_F(LargeFileTest, LeadingZerosOfAnyLengthStillReadAsTheNumber) {
  write_repeated('0', SIZE, "1,2,3,4,5,6");
  MeasurementSet m;
  ASSERT_NO_THROW(load_measurements(m, path_));
  EXPECT_EQ(m, set_of(1, 2, 3, 4, 5, 6));
}

TEST_F(LargeFileTest, HugeDigitRunScaledBackByItsExponent) {
  {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << '5';
    std::string block(1 << 16, '0');
    for (std::size_t done = 0; done < SIZE; done += block.size()) out << block;
    out << "E-" << SIZE << ",2,3,4,5,6";
  }
  MeasurementSet m;
  ASSERT_NO_THROW(load_measurements(m, path_));
  EXPECT_EQ(m, set_of(5, 2, 3, 4, 5, 6));
}

TEST_F(LargeFileTest, ASparseFileOfZeroBytesIsOneEmptyItem) {
  {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(SIZE)), 0);
    ::close(fd);
  }
  MeasurementSet m = untouched();
  EXPECT_THROW(load_measurements(m, path_), RunFailure);
  EXPECT_EQ(m, set_of(0, -2, -3, -4, -5, -6));
}

// ---- saving ----

TEST(DataLine, DefaultsAreTwentySevenBytes) {
  EXPECT_EQ(format_data_line(DEFAULTS), DEFAULT_LINE);
  EXPECT_EQ(format_data_line(DEFAULTS).size(), 27u);
}

TEST(DataLine, ExampleLineIsThirtyThreeBytes) {
  std::string line = format_data_line(set_of(0.5f, 2002.0001f, 1.5E-7f, 3E12f, -3.5f, 1000));
  EXPECT_EQ(line, ".5,2002,1.5E-07,3E+12,-3.5,1000\r\n");
  EXPECT_EQ(line.size(), 33u);
}

TEST_F(DataFileTest, SaveCreatesTheFileWithTheDefaultLine) {
  save_measurements(DEFAULTS, path_);
  EXPECT_EQ(read_file(), DEFAULT_LINE);
  EXPECT_EQ(directory_listing(), std::set<std::string>{DATA_FILE_NAME});
}

TEST_F(DataFileTest, SaveReplacesALongerOldContent) {
  write_file(std::string(500, '9') + "\r\n" + DEFAULT_LINE);
  save_measurements(set_of(1, 2, 3, 4, 5, 6), path_);
  EXPECT_EQ(read_file(), "1,2,3,4,5,6\r\n");
  EXPECT_EQ(directory_listing(), std::set<std::string>{DATA_FILE_NAME});
}

TEST_F(DataFileTest, SaveThenLoadGivesTheSevenDigitValues) {
  MeasurementSet saved = set_of(0.5f, 2002.0001f, 1.5E-7f, 3E12f, -3.5f, 1001.000061f);
  save_measurements(saved, path_);
  MeasurementSet loaded = untouched();
  load_measurements(loaded, path_);
  EXPECT_EQ(loaded, set_of(0.5f, 2002, 1.5E-7f, 3E12f, -3.5f, 1001));
}

TEST_F(DataFileTest, SaveKeepsThePermissionBitsOfTheOldFile) {
  write_file(DEFAULT_LINE);
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  save_measurements(set_of(1, 2, 3, 4, 5, 6), path_);
  EXPECT_EQ(mode_of(path_), 0640u);
}

TEST_F(DataFileTest, ANewFileFollowsTheUmask) {
  mode_t old_mask = ::umask(027);
  save_measurements(DEFAULTS, path_);
  ::umask(old_mask);
  EXPECT_EQ(mode_of(path_), 0640u);
}

TEST_F(DataFileTest, SaveThroughASymlinkUpdatesTheLinkedFile) {
  const std::string real = dir_ + "/real.dat";
  std::ofstream(real, std::ios::binary) << "old";
  ASSERT_EQ(::symlink("real.dat", path_.c_str()), 0);
  save_measurements(DEFAULTS, path_);
  struct stat st {};
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(), DEFAULT_LINE);
  EXPECT_EQ(directory_listing(), (std::set<std::string>{DATA_FILE_NAME, "real.dat"}));
}

TEST_F(DataFileTest, SaveThroughADanglingSymlinkCreatesItsTarget) {
  ASSERT_EQ(::symlink("real.dat", path_.c_str()), 0);
  save_measurements(DEFAULTS, path_);
  EXPECT_EQ(read_file(), DEFAULT_LINE);
  EXPECT_EQ(directory_listing(), (std::set<std::string>{DATA_FILE_NAME, "real.dat"}));
}

// A read-only data file stays as it is, also for root: no write permission for anyone means
// the user wants it kept.
TEST_F(DataFileTest, ReadOnlyFileRefusesTheSave) {
  const std::string old = "1,2,3,4,5,6\r\n";
  write_file(old);
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  EXPECT_EQ(failing_save(DEFAULTS), "Permission denied");
  EXPECT_EQ(read_file(), old);
  EXPECT_EQ(mode_of(path_), 0444u);
  EXPECT_EQ(directory_listing(), std::set<std::string>{DATA_FILE_NAME});
}

TEST_F(DataFileTest, DirectoryOfThatNameRefusesTheSave) {
  ASSERT_EQ(::mkdir(path_.c_str(), 0755), 0);
  EXPECT_EQ(failing_save(DEFAULTS), "Path/File access error");
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_TRUE(fs::is_empty(path_));
  EXPECT_EQ(directory_listing(), std::set<std::string>{DATA_FILE_NAME});
}

TEST_F(DataFileTest, MissingDirectoryRefusesTheSave) {
  path_ = dir_ + "/no-such-directory/" + DATA_FILE_NAME;
  EXPECT_EQ(failing_save(DEFAULTS), "Path/File access error");
  EXPECT_TRUE(directory_listing().empty());
}

TEST_F(DataFileTest, UnwritableDirectoryRefusesANewFile) {
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  EXPECT_EQ(outcome_unprivileged([&] { save_measurements(DEFAULTS, path_); }), "Permission denied");
  ::chmod(dir_.c_str(), 0755);
  EXPECT_TRUE(directory_listing().empty());
}

// The directory refuses the temporary file: the save is refused rather than risk the old file by
// writing over it in place.
TEST_F(DataFileTest, UnwritableDirectoryRefusesToOverwriteInPlace) {
  const std::string old(100, '7');
  write_file(old);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  EXPECT_EQ(outcome_unprivileged([&] { save_measurements(DEFAULTS, path_); }), "Permission denied");
  ::chmod(dir_.c_str(), 0755);
  EXPECT_EQ(read_file(), old);
  EXPECT_EQ(directory_listing(), std::set<std::string>{DATA_FILE_NAME});
}

// A full medium, simulated by a file-size limit in a child process: the new line cannot be
// written whole, and the old file stays byte for byte.
TEST_F(DataFileTest, FullMediumLeavesTheOldFileIntact) {
  const std::string old = "1,2,3,4,5,6\r\n";
  write_file(old);
  constexpr int DISK_FULL = 0, OTHER_FAILURE = 1, SAVED = 2;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      10, 10
    };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(OTHER_FAILURE);
    int result = SAVED;
    try {
      save_measurements(DEFAULTS, path_);
    } catch (const RunFailure& failure) {
      result = failure.message() == "Disk full" ? DISK_FULL : OTHER_FAILURE;
    }
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), DISK_FULL);
  EXPECT_EQ(read_file(), old);
  EXPECT_EQ(directory_listing(), std::set<std::string>{DATA_FILE_NAME});
}

}  // namespace
}  // namespace keplo
