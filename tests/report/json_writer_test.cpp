#include "report/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

#include "support/json_value.h"

namespace keplo {
namespace {

// A text as the strict reader of tests/support decodes json_string's form of it.
std::string read_back(const std::string& text) {
  const test::JsonValue v = test::parse_json(json_string(text));
  EXPECT_EQ(v.kind, test::JsonValue::Kind::STRING);
  return v.text;
}

TEST(JsonString, EveryControlCharacterIsEscapedAndReadsBack) {
  for (int c = 0; c < 0x20; ++c) {
    std::string text = "a";
    text += static_cast<char>(c);
    text += 'b';
    const std::string json = json_string(text);
    for (const char byte : json) EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << c;
    EXPECT_EQ(read_back(text), text) << c;
  }
}

TEST(JsonString, QuotesBackslashesAndNonAsciiReadBack) {
  const char* const texts[] = {"",          "\"",       "\\",      "a\"b\\c",          "\\u0041",
                               "µH",        "χ² ≤ 1",   "Ω ∥ −Co", "\xF0\x9F\x93\x88", "\x7F",
                               "</script>", "tab\there"};
  for (const char* text : texts) EXPECT_EQ(read_back(text), text) << text;
  // Non-ASCII goes out as its own UTF-8 bytes, never as escapes.
  EXPECT_EQ(json_string("µH"), "\"µH\"");
  EXPECT_EQ(json_string("a\"b\\c\n"), R"("a\"b\\c\n")");
}

TEST(JsonNumber, DoublesReadBackExactly) {
  const double values[] = {0.0,
                           -0.0,
                           0.1,
                           1.0 / 3,
                           -2.5e-7,
                           100e-6,
                           1e23,
                           123456789012345678.0,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(),
                           std::nextafter(1.0, 2.0)};
  for (const double v : values) {
    const std::string text = json_number(v);
    const test::JsonValue parsed = test::parse_json(text);
    ASSERT_EQ(parsed.kind, test::JsonValue::Kind::NUMBER) << text;
    const double back = std::strtod(text.c_str(), nullptr);
    EXPECT_EQ(back, v) << text;
    EXPECT_EQ(std::signbit(back), std::signbit(v)) << text;
  }
}

TEST(JsonNumber, FloatsReadBackExactlyInTheirShortestForm) {
  const float values[] = {
      0.1f,        1000.0f, 3.14159297943115234375f, 1e-45f, std::numeric_limits<float>::max(),
      16777217.0f, -2.5f};
  for (const float v : values) {
    const std::string text = json_number(v);
    ASSERT_EQ(test::parse_json(text).kind, test::JsonValue::Kind::NUMBER) << text;
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
  }
  EXPECT_EQ(json_number(0.1f), "0.1");  // the float's own shortest text, not the double's
}

TEST(JsonNumber, WhatJsonCannotHoldIsNull) {
  EXPECT_EQ(json_number(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(json_number(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(json_number(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(json_number(std::numeric_limits<float>::infinity()), "null");
}

TEST(JsonWriter, NestsWithTwoBlanksALevelAndKeepsOneLineGroupsOnOneLine) {
  std::ostringstream out;
  JsonWriter w(out);
  w.begin_object();
  w.member("name", "coil");
  w.member("L_uH", 99.5);
  w.member("SRF_kHz", std::optional<double>());
  w.key("points");
  w.begin_array();
  w.begin_object(true);
  w.member("C_pF", 100.0);
  w.member("ok", true);
  w.key("u");
  w.begin_array();
  w.value(1.0f);
  w.value(2.0f);
  w.end_array();
  w.end_object();
  w.end_array();
  w.key("empty");
  w.begin_array();
  w.end_array();
  w.end_object();
  w.finish();
  EXPECT_EQ(out.str(),
            "{\n"
            "  \"name\": \"coil\",\n"
            "  \"L_uH\": 99.5,\n"
            "  \"SRF_kHz\": null,\n"
            "  \"points\": [\n"
            "    {\"C_pF\": 100, \"ok\": true, \"u\": [1, 2]}\n"
            "  ],\n"
            "  \"empty\": []\n"
            "}\n");
  EXPECT_NO_THROW(test::parse_json(out.str()));
}

}  // namespace
}  // namespace keplo
