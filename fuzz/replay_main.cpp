// Replays inputs through a fuzz target's entry point without libFuzzer, so the ordinary build and
// its tests run every seed: each argument is a file or a folder of files (read in name order).
// A target's checks abort on a broken property; the abort then names the input that broke it.
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The input being replayed, for the abort handler: written before each input, read only there.
char current_input[4096];

extern "C" void name_input_and_abort(int signal_number) {
  static const char PREFIX[] = "replay: aborted on input ";
  const ssize_t ignored_a = ::write(2, PREFIX, sizeof PREFIX - 1);
  const ssize_t ignored_b = ::write(2, current_input, std::strlen(current_input));
  const ssize_t ignored_c = ::write(2, "\n", 1);
  static_cast<void>(ignored_a + ignored_b + ignored_c);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

bool read_file(const std::filesystem::path& path, std::vector<char>& bytes) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return false;
  std::ifstream in(path, std::ios::binary);
  bytes.resize(static_cast<std::size_t>(size));
  return in && in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) &&
         in.peek() == std::ifstream::traits_type::eof();
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGABRT, name_input_and_abort);
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path argument(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(argument, error)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(argument, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      if (error) {
        std::fprintf(stderr, "replay: cannot list %s: %s\n", argv[i], error.message().c_str());
        return 2;
      }
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else {
      inputs.push_back(argument);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs (usage: %s FILE-OR-FOLDER...)\n", argv[0]);
    return 2;
  }
  std::vector<char> bytes;
  for (const std::filesystem::path& path : inputs) {
    if (!read_file(path, bytes)) {
      std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
      return 2;
    }
    std::snprintf(current_input, sizeof current_input, "%s", path.c_str());
    // A block of exactly the input's size, as libFuzzer gives, so AddressSanitizer sees a read
    // past its end (a vector's spare capacity would hide it).
    const auto input = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(input.get(), bytes.data(), bytes.size());
    LLVMFuzzerTestOneInput(input.get(), bytes.size());
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
