#pragma once
// Names each case of a parameterised suite after its `name` field: letters and digits kept,
// everything else '_'; and prints a case as that name, so that a listing and a failure show it
// in place of the case's bytes (`using test::PrintTo;` where the case's type is declared).

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace keplo::test {

inline std::string test_name(const char* description) {
  std::string name;
  for (const char* p = description; *p; ++p) {
    name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
  }
  return name;
}

// For INSTANTIATE_TEST_SUITE_P: the case's own name.
inline constexpr auto BY_NAME = [](const auto& info) { return test_name(info.param.name); };

// Found by argument-dependent lookup through the using-declaration; more constrained than
// GoogleTest's own PrintTo, so it wins for any case type with a `name`.
template <class Case>
requires requires(const Case& c) { std::string_view(c.name); }
void PrintTo(const Case& c, std::ostream* out) { *out << std::string_view(c.name); }

}  // namespace keplo::test
