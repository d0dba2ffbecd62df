#pragma once
// How a use case gets the text of a file its request names: the command line reads the file
// system (store/input_file.h), the workbench its own files.

#include <functional>
#include <string>

namespace keplo {

// The text of the file at `path`; throws InputFileError (store/input_file.h) when it cannot be
// read.
using ReadText = std::function<std::string(const std::string& path)>;

}  // namespace keplo
