// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "canonical_json.h"

#include <gtest/gtest.h>

namespace qkg::keycheck {
namespace {

// Pins down the canonical JSON form from both sides: the exact bytes the writer gives, which texts
// the reader takes, and which it refuses with what error. The first test writes one object with
// every kind of value and reads it back to an equal one. The next two run tables of texts through
// ParseJson, and the last tries the UTF-8 test by itself.
TEST(CanonicalJson, WritesSortedMembersWithoutWhitespaceAndOneEscapeEach) {
  JsonValue o = JsonValue::Object();
  o.Set("b", JsonValue::Integer(-12));
  o.Set("a", JsonValue::Array({JsonValue::Bool(true), JsonValue::Null(), JsonValue::Bool(false)}));
  // Byte order: "Z" (0x5a) before "_" (0x5f) before "a"; "\xc3\xa9" (é) after everything ASCII.
  o.Set("\xc3\xa9", JsonValue::String("\xc3\xa9"));
  o.Set("_", JsonValue::String("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f"));
  o.Set("Z", JsonValue::Object());
  EXPECT_EQ(
      CanonicalJson(o),
      "{\"Z\":{},\"_\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\",\"a\":[true,null,false],\"b\":-12,"
      "\"\xc3\xa9\":\"\xc3\xa9\"}");
  const ParsedJson back = ParseJson(CanonicalJson(o));
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.canonical);
  EXPECT_EQ(back.value, o);
}

TEST(CanonicalJson, ReadsAnyJsonAndTellsWhetherItIsCanonical) {
  struct Case {
    const char *text;
    bool canonical;
    const char *value;  // its canonical form
  };
  // All of these are valid. The ones marked false differ from their canonical form in one point,
  // such as member order, a space, an escape that is not needed or upper-case hex, and -0 loses
  // its sign as it becomes the integer 0.
  const Case cases[] = {
      {"{\"a\":1,\"b\":[]}", true, "{\"a\":1,\"b\":[]}"},
      {"{\"b\":[],\"a\":1}", false, "{\"a\":1,\"b\":[]}"},
      {" {\"a\":1}", false, "{\"a\":1}"},
      {"{\"a\" : 1}", false, "{\"a\":1}"},
      {"{\"a\":1}\n", false, "{\"a\":1}"},
      {"\"\\/\"", false, "\"/\""},
      {"\"\\u0041\"", false, "\"A\""},
      {"\"\\u00e9\"", false, "\"\xc3\xa9\""},
      {"\"\\ud83d\\ude00\"", false, "\"\xf0\x9f\x98\x80\""},
      {"\"\\u001F\"", false, "\"\\u001f\""},
      {"\"\\u000a\"", false, "\"\\n\""},
      {"-0", false, "0"},
      {"9223372036854775807", true, "9223372036854775807"},
  };
  for (const Case &c : cases) {
    const ParsedJson parsed = ParseJson(c.text);
    ASSERT_TRUE(parsed.ok) << c.text << ": " << parsed.error;
    EXPECT_EQ(parsed.canonical, c.canonical) << c.text;
    // Writing the value that was read must give the canonical text, even where the input was not
    // canonical.
    EXPECT_EQ(CanonicalJson(parsed.value), c.value) << c.text;
  }
}

TEST(CanonicalJson, RefusesWhatHasNoOneMeaning) {
  struct Case {
    std::string text;
    const char *error;
  };
  // The third of the malformed UTF-8 strings would encode 0xd800, and the second spells a slash in
  // two bytes where one is enough. The 40 brackets go past the limit at the 34th, which stands at
  // depth 33.
  const Case cases[] = {
      {"", "ends where a value is due at byte 0"},
      {"{\"a\":1,\"a\":2}", "a member name twice in one object"},
      {"1.5", "a number that is not an integer"},
      {"1e3", "a number that is not an integer"},
      {"01", "a number with a leading zero"},
      {"-", "a number without digits"},
      {"9223372036854775808", "an integer beyond 64 bits"},
      {"\"\xc3\"", "a string that is not UTF-8"},
      {"\"\xc0\xaf\"", "a string that is not UTF-8"},      // overlong "/"
      {"\"\xed\xa0\x80\"", "a string that is not UTF-8"},  // a surrogate
      {"\"\\ud800\"", "a lone high surrogate"},
      {"\"\\udc00\"", "a lone low surrogate"},
      {std::string("\"a\nb\""), "a control character in a string"},
      {"\"\\x\"", "an unknown escape in a string"},
      {"{\"a\":1", "an object without its closing brace"},
      {"[1 2]", "not JSON"},
      {"{} {}", "more follows the value at byte 3"},
      {"tru", "not JSON"},
      {std::string(40, '[') + std::string(40, ']'), "nested deeper than 32 levels"},
  };
  for (const Case &c : cases) {
    const ParsedJson parsed = ParseJson(c.text);
    EXPECT_FALSE(parsed.ok) << c.text;
    // Looks for the message inside the error, because the reader adds the byte position to it.
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.text << ": " << parsed.error;
  }
}

TEST(CanonicalJson, IsUtf8KnowsWellFormedFromIllFormed) {
  EXPECT_TRUE(IsUtf8("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  // In turn: a byte that starts no sequence, a sequence cut short, an overlong slash, a code point
  // above 0x10ffff (it would be 0x110000), and the surrogate 0xdfff.
  for (const char *bad : {"\xff", "\xc3", "\xe0\x80\xaf", "\xf4\x90\x80\x80", "\xed\xbf\xbf"})
    EXPECT_FALSE(IsUtf8(bad)) << bad;
}

}  // namespace
}  // namespace qkg::keycheck
