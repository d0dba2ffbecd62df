#pragma once
// A file the user names as input, read whole: the one reader of keplo fit's and keplo trace's
// files, so that each says the same of a file it cannot read.

#include <stdexcept>
#include <string>

namespace keplo {

// A file that cannot be read; what() is the system's reason ("No such file or directory",
// "Is a directory"), or empty when there is none to give.
class InputFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of the file at `path`; throws InputFileError.
std::string read_input_file(const std::string& path);

}  // namespace keplo
