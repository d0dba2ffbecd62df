#include "cli/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cli/exit_status.h"
#include "store/quantity_text.h"

namespace keplo {

namespace {

// A write past the file-size limit (RLIMIT_FSIZE) raises SIGXFSZ, whose default action ends the
// process with the temporary file left behind; ignored, write() fails with EFBIG instead and the
// temporary is removed. The disposition the process had is put back afterwards.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    saved_ = ::sigaction(SIGXFSZ, &ignore, &before_) == 0;
  }
  ~FileSizeSignalIgnored() {
    if (saved_) ::sigaction(SIGXFSZ, &before_, nullptr);
  }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction before_ {};
  bool saved_ = false;
};

// Every byte, or errno's reason.
std::string write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::strerror(n < 0 ? errno : EIO);
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string write_in_place(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  std::string failure = write_all(fd, content);
  if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
  return failure;
}

// The mode a new file gets from open(..., 0666): the process's umask applied.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string write_by_rename(const std::string& path, std::string_view content, mode_t mode) {
  std::vector<char> name(path.begin(), path.end());
  for (char c : std::string_view(".XXXXXX")) name.push_back(c);
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::strerror(errno);
  std::string failure = write_all(fd, content);
  if (failure.empty() && ::fchmod(fd, mode) != 0) failure = std::strerror(errno);
  if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
  if (failure.empty() && ::rename(name.data(), path.c_str()) != 0) failure = std::strerror(errno);
  if (!failure.empty()) ::unlink(name.data());
  return failure;
}

}  // namespace

std::string write_whole_file(const std::string& path, std::string_view content) {
  const FileSizeSignalIgnored cut_writes_fail;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::strerror(errno);
    return write_by_rename(path, content, new_file_mode());
  }
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  struct stat link {};
  // A symbolic link stays one: what it points to is written.
  const bool linked = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (!S_ISREG(st.st_mode) || linked) return write_in_place(path, content);
  return write_by_rename(path, content, st.st_mode & 07777);
}

namespace {

// What tells two names of one file apart or together.
struct FileIdentity {
  bool exists = false;
  bool shared = false;  // a device, a pipe or a socket: written in place, never replaced
  dev_t device = 0;
  ino_t inode = 0;
  std::string normal;  // the absolute path, its links and '..' resolved where they exist
};

FileIdentity identify(const std::string& path) {
  FileIdentity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.shared = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path normal = fs::weakly_canonical(path, error);
  if (error) normal = fs::absolute(path, error).lexically_normal();
  id.normal = normal.string();
  return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists) return false;
  if (!a.exists) return a.normal == b.normal;
  return !a.shared && a.device == b.device && a.inode == b.inode;
}

std::string described(const NamedFile& file) {
  std::string text = file.option.empty() ? "the input" : file.option;
  return text + " '" + escaped(file.path) + "'";
}

}  // namespace

std::string same_file_clash(const CommandFiles& files) {
  std::vector<std::pair<const NamedFile*, FileIdentity>> seen;
  for (const NamedFile& input : files.inputs)
    if (input.path != "-") seen.emplace_back(&input, identify(input.path));
  for (const NamedFile& output : files.outputs) {
    if (output.path == "-") continue;
    FileIdentity id = identify(output.path);
    for (const auto& [earlier, earlier_id] : seen)
      if (same_file(id, earlier_id))
        return described(output) + " is the same file as " + described(*earlier) +
               ": nothing written";
    seen.emplace_back(&output, std::move(id));
  }
  return {};
}

void refuse_same_files(std::string_view command, const CommandFiles& files) {
  if (const std::string clash = same_file_clash(files); !clash.empty())
    throw CommandFailure(ExitStatus::USAGE, "keplo: " + std::string(command) + ": " + clash);
}

void save_output(std::string_view command, const std::string& path, std::string content,
                 std::string& standard_output) {
  if (path == "-") {
    standard_output = std::move(content);
    return;
  }
  if (const std::string why = write_whole_file(path, content); !why.empty())
    throw CommandFailure(ExitStatus::OUTPUT, "keplo: " + std::string(command) + ": cannot write '" +
                                                 escaped(path) + "': " + why);
}

void flush_output(std::string_view command, std::ostream& out) {
  out << std::flush;
  if (!out)
    throw CommandFailure(ExitStatus::OUTPUT, "keplo: " + std::string(command) +
                                                 ": standard output could not be written");
}

}  // namespace keplo
