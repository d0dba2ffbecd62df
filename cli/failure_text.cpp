#include "cli/failure_text.h"

#include "store/quantity_text.h"

namespace keplo {

std::string failure_text(const Failure& failure, std::string_view command) {
  if (failure.kind == Failure::Kind::BAD_LINE)
    return escaped(failure.file) + ':' + std::to_string(failure.line) + ": " + failure.message;
  std::string text = "keplo: ";
  text += command;
  text += ": ";
  return text + failure.message;
}

ExitStatus failure_status(const Failure& failure) {
  return failure.kind == Failure::Kind::UNFITTABLE ? ExitStatus::UNFITTABLE : ExitStatus::USAGE;
}

}  // namespace keplo
