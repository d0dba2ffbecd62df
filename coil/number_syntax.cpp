#include "coil/number_syntax.h"

#include "coil/number_scanner.h"

namespace keplo {

ParsedNumber parse_number(std::string_view line) {
  NumberScanner scanner(NumberContext::TYPED_LINE);
  scanner.feed(line);
  return scanner.finish();
}

ParsedNumber parse_file_number(std::string_view item) {
  NumberScanner scanner(NumberContext::FILE_ITEM);
  scanner.feed(item);
  return scanner.finish();
}

std::string_view rejection_text(NumberRejection rejection) {
  switch (rejection) {
    case NumberRejection::OVERFLOW: return "Overflow";
    case NumberRejection::TYPE_MISMATCH: return "Type mismatch";
    case NumberRejection::NONE:
    case NumberRejection::REDO_FROM_START: return {};
  }
  return {};
}

}  // namespace keplo
