#pragma once
// The browser workbench's one call: a subcommand's arguments and files in, as JSON, and out, as
// JSON, its results, its warnings, its failure (the file, line, field and option at fault) and
// the bytes of every output the page offers, each exactly what the installed command writes.
//
// Request:  {"arguments": ["fit", "--tol-c=2pF", "table.csv"],
//            "files": {"table.csv": "C,f\n..."}}
//   arguments as the command line's (no output option: every format comes back), files by name,
//   each a string of the file's bytes, one character (U+0000 to U+00FF) a byte. An optional
//   "downloads": ["text", "svg"] makes only those outputs (results is null without "json").
// Response: {"status": 0, "error": null, "failure": null, "warnings": [...],
//            "results": {...}, "downloads": {"text": "...", "json": "...", "csv": "...",
//            "svg": "..."}}
//   status and error as the command would end (the line it writes to standard error);
//   failure {"kind", "file", "line", "column", "option", "message"} (analysis/failure.h, with
//   the options' own failures of kind "request"); results the --json report itself; downloads
//   in the files' encoding, a character a byte.

#include <string>
#include <string_view>

namespace keplo {

std::string workbench_analyse(std::string_view request_json);

}  // namespace keplo
