// Saves that the real file system refuses or cuts short: the old data file must come through
// every one of them byte for byte, and a refused save must leave nothing beside it.
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "coil/measurements.h"
#include "coil/run_failure.h"
#include "store/data_file.h"
#include "support/temp_dir.h"
#include "support/test_name.h"

namespace keplo {
namespace {

namespace fs = std::filesystem;

using test::PrintTo;

MeasurementSet other_measurements() {
  MeasurementSet m;
  m.f1 = 500.8f;
  m.f2 = 1234.5f;
  m.A1 = 3.5f;
  m.A2 = 42;
  m.C1 = 470;
  m.C2 = 1.5e-7f;
  return m;
}

const std::string OLD_CONTENT = "1,2,3,4,5,6\r\n";

class SaveFaultsTest : public testing::Test {
 protected:
  std::string path() const { return dir_.file(DATA_FILE_NAME); }

  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The message of the failure the save raises, or nullopt when it succeeds.
  std::optional<std::string> save_failure(const MeasurementSet& m) const {
    try {
      save_measurements(m, path());
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::FILE_SYSTEM);
      return failure.message();
    }
    return std::nullopt;
  }

  test::TempDir dir_;
};

// No write permission for anyone: the user wants the file kept, and the save refuses it, also
// when it runs as root.
class ReadOnlyFile : public SaveFaultsTest, public testing::WithParamInterface<mode_t> {};

TEST_P(ReadOnlyFile, RefusesTheSaveAndKeepsFileAndMode) {
  dir_.write(DATA_FILE_NAME, OLD_CONTENT);
  ASSERT_EQ(::chmod(path().c_str(), GetParam()), 0);
  EXPECT_EQ(save_failure(default_measurements()), "Permission denied");
  ::chmod(path().c_str(), 0644);  // only to read it back, whoever runs the test
  EXPECT_EQ(dir_.read(DATA_FILE_NAME), OLD_CONTENT);
  EXPECT_EQ(listing(), std::set<std::string>{DATA_FILE_NAME});
}

TEST_P(ReadOnlyFile, KeepsItsModeAfterTheRefusal) {
  dir_.write(DATA_FILE_NAME, OLD_CONTENT);
  ASSERT_EQ(::chmod(path().c_str(), GetParam()), 0);
  save_failure(default_measurements());
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadOnlyFile, testing::Values(0444, 0400, 0555, 0000));

TEST_F(SaveFaultsTest, DirectoryOfThatNameIsLeftAsItWas) {
  ASSERT_EQ(::mkdir(path().c_str(), 0755), 0);
  dir_.write(std::string(DATA_FILE_NAME) + "/inside", "kept");
  EXPECT_EQ(save_failure(default_measurements()), "Path/File access error");
  EXPECT_TRUE(fs::is_directory(path()));
  EXPECT_EQ(dir_.read(std::string(DATA_FILE_NAME) + "/inside"), "kept");
  EXPECT_EQ(listing(), std::set<std::string>{DATA_FILE_NAME});
}

#ifdef __linux__
// The failure message of a save to a data file on a read-only file system: a tmpfs mounted in a
// mount namespace of a child (a user namespace too where the test is not root), the old line
// written before the remount. nullopt when this system lets no test mount one; "kept" is
// appended when the old line came through.
std::optional<std::string> save_on_read_only_file_system(const std::string& directory) {
  int report[2];
  if (::pipe(report) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const auto answer = [&](const std::string& text) {
      if (::write(report[1], text.data(), text.size()) < 0) ::_exit(1);
      ::_exit(0);
    };
    const bool in_namespace =
        ::unshare(CLONE_NEWNS) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
    if (!in_namespace || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("keplo", directory.c_str(), "tmpfs", 0, nullptr) != 0)
      ::_exit(0);
    const std::string path = directory + "/" + DATA_FILE_NAME;
    try {
      save_file_content(path, OLD_CONTENT, "test");
    } catch (const RunFailure&) {
      ::_exit(0);
    }
    if (::mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      ::_exit(0);
    std::string outcome = "saved";
    try {
      save_measurements(other_measurements(), path);
    } catch (const RunFailure& failure) {
      outcome = failure.message();
    }
    MeasurementSet loaded;
    try {
      load_measurements(loaded, path);
    } catch (const RunFailure&) {
      answer(outcome + " lost");
    }
    answer(outcome + (loaded == MeasurementSet{1, 2, 3, 4, 5, 6} ? " kept" : " lost"));
  }
  ::close(report[1]);
  std::string text;
  char buffer[128];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (text.empty()) return std::nullopt;
  return text;
}

// A medium mounted read-only says so in its own words: no permission of the file is at fault, and
// chmod, which "Permission denied" suggests, cannot help.
TEST_F(SaveFaultsTest, AReadOnlyFileSystemIsNamedAsSuch) {
  const std::optional<std::string> outcome = save_on_read_only_file_system(dir_.path());
  if (!outcome) GTEST_SKIP() << "no mount namespace for a read-only tmpfs here";
  EXPECT_EQ(*outcome, "Read-only file system kept");
}
#endif

// Saves other_measurements() in a child whose files may not grow beyond `limit` bytes, as on a
// full medium (the parent's limits stay as they were). 0 saved, 1 "Disk full", 2 another
// failure, -1 the child did not end normally.
int save_under_limit(const std::string& path, rlim_t limit) {
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {
      limit, limit
    };
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(2);
    int outcome = 0;
    try {
      save_measurements(other_measurements(), path);
    } catch (const RunFailure& failure) {
      outcome = failure.message() == "Disk full" ? 1 : 2;
    }
    ::_exit(outcome);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Every limit below the new line's length cuts the save short at a different byte.
struct FullMediumCase {
  const char* name;
  bool old_file;  // whether a data file exists before the save
  int limit;      // bytes the medium takes; negative: the new line's length less this many
};

class FullMedium : public SaveFaultsTest, public testing::WithParamInterface<FullMediumCase> {};

TEST_P(FullMedium, KeepsTheOldFileOrNoneAndLeavesNoTemporary) {
  const FullMediumCase& c = GetParam();
  const int line_length = static_cast<int>(format_data_line(other_measurements()).size());
  if (c.old_file) dir_.write(DATA_FILE_NAME, OLD_CONTENT);
  const int limit = c.limit < 0 ? line_length + c.limit : c.limit;
  ASSERT_LT(limit, line_length);

  EXPECT_EQ(save_under_limit(path(), static_cast<rlim_t>(limit)), 1);
  if (c.old_file) {
    EXPECT_EQ(dir_.read(DATA_FILE_NAME), OLD_CONTENT);
    EXPECT_EQ(listing(), std::set<std::string>{DATA_FILE_NAME});
  } else {
    EXPECT_EQ(listing(), std::set<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, FullMedium,
                         testing::Values(FullMediumCase{"NothingFitsOverOld", true, 0},
                                         FullMediumCase{"OneByteOverOld", true, 1},
                                         FullMediumCase{"HalfTheLineOverOld", true, 15},
                                         FullMediumCase{"AllButTheLineEndOverOld", true, -2},
                                         FullMediumCase{"AllButTheLastByteOverOld", true, -1},
                                         FullMediumCase{"NothingFitsNoOld", false, 0},
                                         FullMediumCase{"AllButTheLastByteNoOld", false, -1}),
                         [](const testing::TestParamInfo<FullMediumCase>& param_info) {
                           return param_info.param.name;
                         });

TEST_F(SaveFaultsTest, ALimitOfExactlyTheLineLetsTheSaveThrough) {
  dir_.write(DATA_FILE_NAME, OLD_CONTENT);
  const std::string line = format_data_line(other_measurements());
  EXPECT_EQ(save_under_limit(path(), line.size()), 0);
  EXPECT_EQ(dir_.read(DATA_FILE_NAME), line);
  EXPECT_EQ(listing(), std::set<std::string>{DATA_FILE_NAME});
}

bool is_temporary(const std::string& name) {
  return name.starts_with(std::string(".") + DATA_FILE_NAME + ".");
}

// A process killed at any point of a save, many times over: the data file is always exactly the
// old line or the new one, never missing, empty or a mixture, and the next start loads it.
TEST_F(SaveFaultsTest, KilledAtAnyPointTheFileIsTheOldOrTheNewLine) {
  constexpr int REPETITIONS = 250;
  const MeasurementSet first = default_measurements();
  const MeasurementSet second = other_measurements();
  const std::string first_line = format_data_line(first);
  const std::string second_line = format_data_line(second);
  save_measurements(first, path());

  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay_us(0, 2000);
  int seen_first = 0, seen_second = 0, kills_leaving_temporaries = 0;
  for (int repetition = 0; repetition < REPETITIONS; ++repetition) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Says it is running, then alternates the two sets, so that every save changes the file.
      ::close(ready[0]);
      if (::write(ready[1], "r", 1) != 1) ::_exit(1);
      for (bool flip = true;; flip = !flip) {
        try {
          save_measurements(flip ? second : first, path());
        } catch (const RunFailure&) {
          ::_exit(1);
        }
      }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself";

    const std::string content = dir_.read(DATA_FILE_NAME);
    ASSERT_TRUE(content == first_line || content == second_line)
        << "after kill " << repetition << " the file holds '" << content << "'";
    (content == first_line ? seen_first : seen_second) += 1;
    MeasurementSet loaded;
    ASSERT_NO_THROW(load_measurements(loaded, path()));

    // A killed process cannot remove its temporary file; clear it away so that the next round
    // sees only its own.
    bool left_temporary = false;
    for (const std::string& name : listing()) {
      if (name == DATA_FILE_NAME) continue;
      ASSERT_TRUE(is_temporary(name)) << "unexpected file " << name;
      left_temporary = true;
      fs::remove(dir_.file(name));
    }
    kills_leaving_temporaries += left_temporary ? 1 : 0;
  }
  std::cout << "[          ] " << REPETITIONS << " kills: " << seen_first
            << " left the first line, " << seen_second << " the second, "
            << kills_leaving_temporaries << " a temporary file\n";
}

// A save in progress elsewhere must not lose its temporary file to this one.
TEST_F(SaveFaultsTest, AFreshForeignTemporaryIsLeftAlone) {
  const std::string foreign = std::string(".") + DATA_FILE_NAME + ".Abc123";
  dir_.write(foreign, "half");
  save_measurements(default_measurements(), path());
  EXPECT_EQ(dir_.read(foreign), "half");
  EXPECT_EQ(dir_.read(DATA_FILE_NAME), format_data_line(default_measurements()));
}

// The temporary file of a save that was killed (power loss, SIGKILL) cannot be removed by that
// save; the next save is the one that can.
TEST_F(SaveFaultsTest, AStaleTemporaryOfAKilledSaveIsGoneAfterTheNextSave) {
  const std::string stale = std::string(".") + DATA_FILE_NAME + ".Xyz789";
  dir_.write(stale, "half");
  struct timeval an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimes(dir_.file(stale).c_str(), an_hour_ago), 0);
  save_measurements(default_measurements(), path());
  EXPECT_EQ(listing(), std::set<std::string>{DATA_FILE_NAME});
}

}  // namespace
}  // namespace keplo
