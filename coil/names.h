#pragma once
// Names of quantities and units as a user types them ("c1", "PF", "khz"): compared without regard
// to the case of their letters. One compare for the command line and the tables.

#include <string_view>

namespace keplo {

// Whether two names are equal but for the case of their ASCII letters ("c1" and "C1", "pf" and
// "pF").
bool same_letters(std::string_view a, std::string_view b);

}  // namespace keplo
