#pragma once
// Names each case of a parameterised suite after its `name` field: letters and digits kept,
// everything else '_'.

#include <cctype>
#include <string>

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

}  // namespace keplo::test
