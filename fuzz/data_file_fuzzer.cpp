// The data-file loader on any bytes: it may refuse a file, but only with a RunFailure, and what
// it loads is always six finite single-precision values.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "coil/run_failure.h"
#include "store/data_file.h"

namespace {

// One file per fuzzing process, rewritten for every input.
class ScratchFile {
 public:
  ScratchFile() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/keplo-fuzz-XXXXXX";
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) std::abort();
  }
  ~ScratchFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  void hold(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScratchFile file;
  file.hold(data, size);
  keplo::MeasurementSet m;
  try {
    keplo::load_measurements(m, file.path());
  } catch (const keplo::RunFailure& failure) {
    require(!failure.message().empty(), "a failure without a message");
    return 0;
  }
  for (float value : {m.f1, m.f2, m.A1, m.A2, m.C1, m.C2}) {
    require(std::isfinite(value), "a loaded value beyond single precision");
  }
  // Whatever was loaded can be written as a data line of bounded length.
  require(keplo::format_data_line(m).size() <= 6 * 13 + 5 + 2, "an over-long data line");
  return 0;
}
