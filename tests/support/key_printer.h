#pragma once
// How GoogleTest shows a KeyCode in a failure: by its key_name ("0,59", "97"), not as raw bytes.
// Found by argument-dependent lookup; include it where KeyCodes are compared.

#include <ostream>

#include "keys/key_code.h"

namespace keplo {

inline void PrintTo(const KeyCode& code, std::ostream* out) { *out << key_name(code); }

}  // namespace keplo
