#pragma once
// A file written whole by a subcommand (the fit's SVG), with the system's reason when it fails,
// and the check that no file a command writes is one it reads or writes already. Then how keplo
// coil and keplo trace write what they made: each file named on the command line, '-' for
// standard output, and standard output flushed, a failure of either their exit status OUTPUT.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace keplo {

// Writes `content` to `path`. A regular file, or a new one, is written to a temporary file beside
// it and renamed over it, so a failure leaves what was there and no temporary; anything else (a
// device such as /dev/full or /dev/stdout, a pipe) is written in place. A file-size limit
// (RLIMIT_FSIZE) fails the write instead of ending the process. Returns "" when written, else the
// system's reason ("No space left on device", "Is a directory", "File too large").
std::string write_whole_file(const std::string& path, std::string_view content);

// A file on a command line: how the command names it and its path.
struct NamedFile {
  std::string option;  // "--svg", "-o", ...; "" for an operand, the input
  std::string path;    // "-" is standard input or output, never the same as a file
};

struct CommandFiles {
  std::vector<NamedFile> inputs;   // what the command reads
  std::vector<NamedFile> outputs;  // what it writes (with write_whole_file)
};

// "" when every output is a file of its own; else the line that refuses the first output that is
// the same file as an input or as an output before it, naming both ("--svg 'a.csv' is the same
// file as the input 'a.csv'"), without "keplo: ". The same file: the same device and inode when
// both exist (a symbolic or a hard link too), else the same path once made absolute and
// normalised. Devices and pipes (/dev/null, /dev/stdout) may be named twice.
std::string same_file_clash(const CommandFiles& files);

// same_file_clash as a CommandFailure (cli/exit_status.h) of status USAGE, "keplo: COMMAND: ...":
// what each command calls before it reads or writes anything.
void refuse_same_files(std::string_view command, const CommandFiles& files);

// `content` written whole to `path`; with "-" it becomes `standard_output`, what the command
// writes there instead of its report. A CommandFailure OUTPUT, "keplo: COMMAND: cannot write
// 'PATH': why", when it cannot be written.
void save_output(std::string_view command, const std::string& path, std::string content,
                 std::string& standard_output);

// `out` flushed; a CommandFailure OUTPUT, "keplo: COMMAND: standard output could not be written",
// when what was written to it did not all go.
void flush_output(std::string_view command, std::ostream& out);

}  // namespace keplo
