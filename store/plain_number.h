#pragma once
// The data file's form of a number: at most 7 significant digits, shortest plain or "E" form.

#include <string>

namespace keplo {

// "1000", ".5", "-3.5", "1.234568E+07", "1.5E-07", "0".
std::string format_plain_number(float value);

}  // namespace keplo
