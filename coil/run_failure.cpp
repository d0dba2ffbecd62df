#include "coil/run_failure.h"

#include <cerrno>
#include <utility>

namespace keplo {

RunFailure::RunFailure(FailureKind kind, std::string where, std::string message)
    : kind_(kind), where_(std::move(where)), message_(std::move(message)) {
  if (message_.empty()) message_ = failure_message(kind_);
}

std::string failure_message(FailureKind kind) {
  switch (kind) {
    case FailureKind::DIVISION_BY_ZERO: return "Division by zero";
    case FailureKind::OVERFLOW: return "Overflow";
    case FailureKind::ILLEGAL_FUNCTION_CALL: return "Illegal function call";
    case FailureKind::FILE_SYSTEM: return "Device I/O error";
  }
  return "Device I/O error";
}

static const char* file_condition_message(int errno_value) {
  switch (errno_value) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return "Disk full";
    case EACCES:
    case EPERM: return "Permission denied";
    // A medium mounted read-only is no matter of the file's permissions: chmod will not help.
    case EROFS: return "Read-only file system";
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EEXIST: return "Path/File access error";
    case EMFILE:
    case ENFILE: return "Too many files";
    case ENXIO:
    case ENODEV: return "Disk not ready";
    default: return "Device I/O error";
  }
}

RunFailure file_failure(int errno_value, std::string where) {
  return RunFailure(FailureKind::FILE_SYSTEM, std::move(where),
                    file_condition_message(errno_value));
}

}  // namespace keplo
