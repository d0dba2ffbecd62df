// The number syntax on any text: a typed line of up to 255 characters and a data-file item of
// any length. Neither may crash; an accepted number is always a finite single-precision value,
// and the two readings agree where the syntax says they must.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "coil/number_syntax.h"
#include "form/line_editor.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

bool known(keplo::NumberRejection r) {
  using keplo::NumberRejection;
  return r == NumberRejection::NONE || r == NumberRejection::REDO_FROM_START ||
         r == NumberRejection::OVERFLOW || r == NumberRejection::TYPE_MISMATCH;
}

bool same(const keplo::ParsedNumber& a, const keplo::ParsedNumber& b) {
  return a.rejection == b.rejection && (!a.accepted() || a.value == b.value);
}

void check_typed_line(std::string_view line) {
  const keplo::ParsedNumber typed = keplo::parse_number(line);
  require(known(typed.rejection), "an unknown rejection");
  if (typed.accepted()) require(std::isfinite(typed.value), "an accepted value not finite");
  // Blanks after the number never matter on a typed line.
  if (line.size() < static_cast<std::size_t>(keplo::MAX_LINE_LENGTH)) {
    require(same(keplo::parse_number(std::string(line) + ' '), typed),
            "a trailing space changed the typed line's outcome");
  }
  // A line that is one acceptable number reads as the same number from the data file.
  if (typed.accepted()) {
    require(same(keplo::parse_file_number(line), typed),
            "an accepted typed line reads otherwise as a data-file item");
  }
}

void check_file_item(std::string_view item) {
  const keplo::ParsedNumber read = keplo::parse_file_number(item);
  require(read.rejection == keplo::NumberRejection::NONE ||
              read.rejection == keplo::NumberRejection::OVERFLOW ||
              read.rejection == keplo::NumberRejection::TYPE_MISMATCH,
          "a data-file item rejected as a typed line");
  if (read.accepted()) require(std::isfinite(read.value), "an item value not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_typed_line(text.substr(0, keplo::MAX_LINE_LENGTH));
  check_file_item(text);
  return 0;
}
