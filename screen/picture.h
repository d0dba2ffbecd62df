#pragma once
// Renders one single-precision value through a numeric picture such as "C1 =######.# pF ".

#include <string>
#include <string_view>

namespace keplo {

// The prefix, the rendered field (fixed, "%" overflow or "%" exponent form) and the suffix.
// Rounds the 16-digit expansion of the stored value half away from zero; never fails.
std::string format_picture(std::string_view picture, float value);

}  // namespace keplo
