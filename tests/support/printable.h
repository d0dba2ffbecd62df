#pragma once
// Bytes as text a failure message can show: ESC as "ESC ", every other byte outside printable
// ASCII as "\xHH", the rest as itself.

#include <string>
#include <string_view>

namespace keplo::test {

std::string printable(std::string_view bytes);

}  // namespace keplo::test
