#pragma once
// A file written whole by a subcommand (the fit's SVG), with the system's reason when it fails.

#include <string>
#include <string_view>

namespace keplo {

// Writes `content` to `path`. A regular file, or a new one, is written to a temporary file beside
// it and renamed over it, so a failure leaves what was there; anything else (a device such as
// /dev/full or /dev/stdout, a pipe) is written in place. Returns "" when written, else the
// system's reason ("No space left on device", "Is a directory").
std::string write_whole_file(const std::string& path, std::string_view content);

}  // namespace keplo
