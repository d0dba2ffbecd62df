#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace keplo {

namespace {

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

}  // namespace keplo
