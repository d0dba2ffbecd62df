#include "analysis/analysis_stop.h"

#include "store/input_file.h"
#include "store/quantity_text.h"

namespace keplo::analysis_detail {

void refuse(const std::string& message, const std::string& file, const std::string& option) {
  throw Stop{{Failure::Kind::REQUEST, file, 0, 0, option, message}};
}

// Appended to rather than built from a literal: GCC 12's -Wrestrict warns on the latter.
std::string named(const std::string& path) {
  std::string text(1, '\'');
  text += escaped(path);
  text += '\'';
  return text;
}

std::string read_text(const std::string& path, const ReadText& read, const std::string& option) {
  try {
    return read(path);
  } catch (const InputFileError& error) {
    std::string message = "cannot read " + named(path);
    if (*error.what() != '\0') message += std::string(": ") + error.what();
    throw Stop{{Failure::Kind::UNREADABLE, path, 0, 0, option, message}};
  }
}

}  // namespace keplo::analysis_detail
