#pragma once
// std::bit_cast for the standard libraries that lack it (the libc++ of emscripten 3.1.6): the
// same compiler builtin that the standard function is made of, so native code is unchanged.

#include <type_traits>

namespace keplo {

template <typename To, typename From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}

}  // namespace keplo
