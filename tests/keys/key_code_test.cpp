#include "keys/key_code.h"

#include <gtest/gtest.h>

#include <string>

namespace keplo {
namespace {

struct NameCase {
  KeyCode code;
  const char* name;
};

TEST(KeyName, ShowsEachKindOfCode) {
  const NameCase cases[] = {
      {KeyCode(), "none"},
      {KeyCode::character('a'), "97"},
      {KeyCode::character(0), "0"},
      {KeyCode::character(255), "255"},
      {KeyCode::extended(keys::F1), "0,59"},
      {KeyCode::extended(keys::CTRL_BREAK), "0,0"},
      {KeyCode::extended(keys::FUNCTION_KEYS[11].alt), "0,140"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(key_name(c.code), c.name);
}

TEST(AltScan, NumbersEachRowFromItsFirstKey) {
  EXPECT_EQ(keys::alt_scan('q'), 16);
  EXPECT_EQ(keys::alt_scan('p'), 25);
  EXPECT_EQ(keys::alt_scan('a'), 30);
  EXPECT_EQ(keys::alt_scan('m'), 50);
  EXPECT_EQ(keys::alt_scan('1'), 120);
  EXPECT_EQ(keys::alt_scan('='), 131);
  EXPECT_EQ(keys::alt_scan('Q'), 0);  // the caller folds the case
  EXPECT_EQ(keys::alt_scan(']'), 0);  // punctuation has a table of its own
}

}  // namespace
}  // namespace keplo
