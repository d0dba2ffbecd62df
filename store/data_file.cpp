#include "store/data_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "coil/run_failure.h"
#include "store/measurement_reader.h"
#include "store/plain_number.h"

namespace keplo {

namespace {

constexpr std::size_t LOAD_CHUNK_SIZE = 64 * 1024;
constexpr int MAX_SYMLINK_HOPS = 40;
constexpr int MAX_TEMPORARY_ATTEMPTS = 100;
constexpr mode_t NEW_FILE_MODE = 0666;  // narrowed by the umask
constexpr mode_t ANY_WRITE_PERMISSION = 0222;
constexpr mode_t PERMISSION_BITS = 07777;
constexpr std::size_t TEMPORARY_SUFFIX_LENGTH = 6;
// A temporary this old belongs to a save that was killed: no live save takes that long.
constexpr std::time_t STALE_TEMPORARY_SECONDS = 10;
constexpr std::string_view TEMPORARY_LETTERS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Closes its descriptor on every way out.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result; close() may be the first to see a failed write-back.
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    // On Linux the descriptor is gone even after EINTR, and the data were already synced.
    return result != 0 && errno == EINTR ? 0 : result;
  }

 private:
  int fd_;
};

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the file they name, so a linked data file is updated where it lies
// (as writing through the link would do) instead of the link being replaced by a plain file. A
// dangling link gives the name its target would have.
std::string resolve_links(const std::string& path, const std::string& where) {
  std::string current = path;
  for (int hop = 0; hop < MAX_SYMLINK_HOPS; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> target(PATH_MAX + 1);
    ssize_t length = ::readlink(current.c_str(), target.data(), target.size() - 1);
    if (length < 0) throw file_failure(errno, where);
    std::string link(target.data(), static_cast<std::size_t>(length));
    current = link.starts_with('/') ? link : directory_of(current) + "/" + link;
  }
  throw file_failure(ELOOP, where);
}

void write_all(int fd, std::string_view bytes, const std::string& where) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw file_failure(errno, where);
    }
    if (written == 0) throw file_failure(ENOSPC, where);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// A file nobody may write is read-only for us too, even when running as root, where access()
// would allow it: the user made it read-only to keep it.
void refuse_read_only(const std::string& target, const struct stat& st, const std::string& where) {
  if (::access(target.c_str(), W_OK) != 0) throw file_failure(errno, where);
  if ((st.st_mode & ANY_WRITE_PERMISSION) == 0) throw file_failure(EACCES, where);
}

// Creates ".<name>.XXXXXX" beside the target, exclusively, never through a link.
std::pair<int, std::string> create_temporary(const std::string& target) {
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<std::size_t> pick(0, TEMPORARY_LETTERS.size() - 1);
  std::string prefix = directory_of(target) + "/." + name_of(target) + ".";
  for (int attempt = 0; attempt < MAX_TEMPORARY_ATTEMPTS; ++attempt) {
    std::string name = prefix;
    for (std::size_t i = 0; i < TEMPORARY_SUFFIX_LENGTH; ++i) {
      name.push_back(TEMPORARY_LETTERS[pick(random)]);
    }
    int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NEW_FILE_MODE);
    if (fd >= 0) return {fd, name};
    if (errno != EEXIST) return {-1, {}};
  }
  errno = EEXIST;
  return {-1, {}};
}

bool is_temporary_name(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + TEMPORARY_SUFFIX_LENGTH || !entry.starts_with(prefix)) {
    return false;
  }
  return entry.substr(prefix.size()).find_first_not_of(TEMPORARY_LETTERS) == std::string::npos;
}

// Best effort: removes the temporaries that killed saves of this target left behind. A fresh one
// may be another save's, still being written, and is left alone.
void remove_stale_temporaries(const std::string& target) {
  const std::string directory = directory_of(target);
  const std::string prefix = std::string(1, '.').append(name_of(target)).append(1, '.');
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    if (!is_temporary_name(entry->d_name, prefix)) continue;
    const std::string path = directory + "/" + entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime >= STALE_TEMPORARY_SECONDS) ::unlink(path.c_str());
  }
  ::closedir(listing);
}

// Best effort: makes the rename itself durable.
void sync_directory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes the new content beside the target and renames it over the target once it is on the
// medium. The old file stays as it was until that moment, and for good if anything fails.
void replace_file(const std::string& target, std::string_view line, const struct stat* old,
                  const std::string& where) {
  auto [raw_fd, temporary] = create_temporary(target);
  // A directory that refuses a new file refuses the save: writing over the old file in place
  // could leave it half written.
  if (raw_fd < 0) throw file_failure(errno, where);
  UniqueFd fd(raw_fd);
  try {
    write_all(fd.get(), line, where);
    if (old != nullptr) {
      // Keep the owner where we may (root saving someone's file), then the permission bits.
      if (::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
        // Not permitted for an ordinary user saving another's file: it becomes ours.
      }
      if (::fchmod(fd.get(), old->st_mode & PERMISSION_BITS) != 0) throw file_failure(errno, where);
    }
    if (::fsync(fd.get()) != 0) throw file_failure(errno, where);
    if (fd.close() != 0) throw file_failure(errno, where);
    if (::rename(temporary.c_str(), target.c_str()) != 0) throw file_failure(errno, where);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  sync_directory(directory_of(target));
  remove_stale_temporaries(target);
}

}  // namespace

void load_measurements(MeasurementSet& m, const std::string& path) {
  const std::string where = "the load of " + path;
  // O_NONBLOCK only so that a pipe of that name cannot hang the start.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw file_failure(errno, where);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw file_failure(errno, where);
  if (S_ISDIR(st.st_mode)) throw file_failure(EISDIR, where);
  // A device would never end (a stream of zero bytes makes one endless item).
  if (!S_ISREG(st.st_mode)) throw file_failure(ENXIO, where);

  MeasurementReader reader(m, where);
  std::vector<char> chunk(LOAD_CHUNK_SIZE);
  for (;;) {
    ssize_t count = ::read(fd.get(), chunk.data(), chunk.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      throw file_failure(errno, where);
    }
    if (count == 0) break;
    if (!reader.feed(std::string_view(chunk.data(), static_cast<std::size_t>(count)))) break;
  }
  reader.finish();
}

bool data_file_present(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

void save_measurements(const MeasurementSet& m, const std::string& path) {
  save_file_content(path, format_data_line(m), "the save of " + path);
}

void save_file_content(const std::string& path, std::string_view line, const std::string& where) {
  const std::string target = resolve_links(path, where);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) throw file_failure(errno, where);
    replace_file(target, line, nullptr, where);
    return;
  }
  if (S_ISDIR(st.st_mode)) throw file_failure(EISDIR, where);
  refuse_read_only(target, st, where);
  // A device or pipe of that name is nothing the values can be kept in (and could block).
  if (!S_ISREG(st.st_mode)) throw file_failure(ENXIO, where);
  replace_file(target, line, &st, where);
}

std::string format_data_line(const MeasurementSet& m) {
  std::string line;
  for (float value : {m.f1, m.f2, m.A1, m.A2, m.C1, m.C2}) {
    if (!line.empty()) line += ',';
    line += format_plain_number(value);
  }
  line += "\r\n";
  return line;
}

}  // namespace keplo
