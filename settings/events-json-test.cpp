// The export file: every value comes back byte for byte, and a damaged document is refused
// whole, with a one-line reason.
#include "settings/events-json.h"

#include <gtest/gtest.h>

#include "buttonrules/button-actions-rules.h"

namespace orvo::settings {
namespace {

// Each value below is chosen to reach one output form of EventsToJson, and the final checks show
// that parsing the export gives back equal entries and that exporting those again gives the
// identical text.
TEST(EventsJson, RoundTripsEveryValueByteForByte) {
  const std::vector<Entry> entries = {
      {kBezelButton,
       8553,
       {StringValue(L"ApplicationPath", L"\"C:\\A B\\x.exe\" -q \\ /"), StringValue(L"ActionName", L"Rotate")}},
      {kBezelButton, 0, {}},
      {kHotKey, 305, {DwordValue(L"Show", 0xFFFFFFFFu), {L"Show2", 4, {1, 2, 3}}, {L"Bin", 3, {0, 255, 16}}}},
      {kHotKey,
       65535,
       {{L"NoNull", kRegSz, {'a', 0, 'b', 0}},
        {L"Inner", kRegSz, {'a', 0, 0, 0, 'b', 0, 0, 0}},
        {L"Odd", kRegSz, {'a', 0, 0}},
        {L"Empty", kRegSz, {}},
        {L"Multi", 7, {'a', 0, 0, 0, 0, 0}},
        StringValue(L"Uni\u00e9", L"caf\u00e9 \u65e5\u672c \x01\t\n\"")}},
  };
  const std::string json = EventsToJson(entries);
  // AppendJsonString escapes every unit outside 0x20 to 0x7e, and hex data uses only 0-9 and a-f,
  // so the layout's own newlines are the only bytes outside printable ASCII.
  for (const char c : json) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "not plain ASCII: " << json;
  const ParsedEvents parsed = EventsFromJson(json);
  ASSERT_TRUE(parsed.ok) << parsed.error << "\n" << json;
  EXPECT_EQ(parsed.entries, entries) << json;
  // A second export that matches byte for byte shows that the writer's choice of text, dword or
  // hex depends only on the entries, with no state of its own.
  EXPECT_EQ(EventsToJson(parsed.entries), json);
}

// The writer never emits raw UTF-8, but the reader accepts it: the bytes C3 A9 go through Utf16 to
// the single unit 0x00E9.
TEST(EventsJson, ReadsHandWrittenUtf8) {
  const ParsedEvents parsed = EventsFromJson(
      "{\"format\":\"orvo-jumpdeck-events\",\"version\":1,\"entries\":[{\"kind\":\"bezel\",\"number\":7,"
      "\"values\":[{\"name\":\"ActionName\",\"type\":1,\"text\":\"caf\xc3\xa9\"}]}]}");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // at() throws instead of reading past the end if the parse produced no entry or no value.
  EXPECT_EQ(parsed.entries.at(0).values.at(0), StringValue(L"ActionName", L"caf\u00e9"));
}

TEST(EventsJson, RefusesADamagedDocumentWhole) {
  // A valid document cut off just inside the "entries" array; most cases append to it, so each one
  // breaks a single rule.
  const std::string head = "{\"format\":\"orvo-jumpdeck-events\",\"version\":1,\"entries\":[";
  // One valid entry. Repeating it is the "same button twice" case, and putting it before a bad
  // entry shows that an entry already read is thrown away too.
  const std::string good = "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":1,\"text\":\"x\"}]}";
  // Cases and what catches them: duplicate names, deep nesting, comments, trailing text and bad
  // UTF-8 fail in DocumentCheck's pass. "A" and "a" collide because value names are folded. 65536
  // is one past the 65535 limit for "number", and 4294967296 is 2^32, one past the dword limit.
  // The 40 brackets exceed kMaxDepth of 16.
  const struct {
    // A label printed with a failing expectation to name the case.
    const char* row;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"truncated", head + good},
      {"text after", head + good + "]} x"},
      {"not an object", "[]"},
      {"wrong format", "{\"format\":\"other\",\"version\":1,\"entries\":[]}"},
      {"unknown version", "{\"format\":\"orvo-jumpdeck-events\",\"version\":2,\"entries\":[]}"},
      {"no entries", "{\"format\":\"orvo-jumpdeck-events\",\"version\":1}"},
      {"unknown field", "{\"format\":\"orvo-jumpdeck-events\",\"version\":1,\"entries\":[],\"x\":1}"},
      {"bad kind", head + good + ",{\"kind\":\"key\",\"number\":2,\"values\":[]}]}"},
      {"number too big", head + good + ",{\"kind\":\"bezel\",\"number\":65536,\"values\":[]}]}"},
      {"fractional number", head + "{\"kind\":\"bezel\",\"number\":1.5,\"values\":[]}]}"},
      {"same button twice", head + good + "," + good + "]}"},
      {"value named twice", head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":4,\"dword\":"
                                   "1},{\"name\":\"a\",\"type\":4,\"dword\":2}]}]}"},
      {"text of a dword",
       head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":4,\"text\":\"1\"}]}]}"},
      {"dword too big",
       head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":4,\"dword\":4294967296}]}]}"},
      {"odd hex",
       head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":3,\"hex\":\"abc\"}]}]}"},
      {"bad hex", head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":3,\"hex\":\"zz\"}]}]}"},
      {"two data forms", head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":1,\"text\":"
                                "\"a\",\"hex\":\"00\"}]}]}"},
      {"bad escape",
       head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":1,\"text\":\"\\q\"}]}]}"},
      {"bad UTF-8",
       head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":1,\"text\":\"\xc3\"}]}]}"},
      {"overlong '/' (C0 AF)",
       head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":1,\"text\":\"a\xc0\xaf\"}]}]}"},
      {"overlong three-byte", head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":1,"
                                     "\"text\":\"\xe0\x80\xaf\"}]}]}"},
      {"encoded surrogate (ED A0 80)",
       head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":1,\"text\":\"\xed\xa0\x80\"}]}]}"},
      {"beyond U+10FFFF", head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":1,"
                                 "\"text\":\"\xf4\x90\x80\x80\"}]}]}"},
      {"lone surrogate escape",
       head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":1,\"text\":\"\\ud800\"}]}]}"},
      {"field named twice", "{\"format\":\"orvo-jumpdeck-events\",\"version\":1,\"version\":1,\"entries\":[]}"},
      {"comment", "{\"format\":\"orvo-jumpdeck-events\",/* x */\"version\":1,\"entries\":[]}"},
      {"nested too deep", std::string(40, '[') + std::string(40, ']')},
      {"null inside text",
       head + "{\"kind\":\"bezel\",\"number\":1,\"values\":[{\"name\":\"A\",\"type\":1,\"text\":\"a\\u0000\"}]}]}"},
  };
  // Every case must be refused as a whole: not ok, no entries and a single-line reason.
  for (const auto& c : cases) {
    const ParsedEvents parsed = EventsFromJson(c.text);
    EXPECT_FALSE(parsed.ok) << c.row;
    // EventsFromJson clears the entries on any fault, so the good entry that precedes a bad one
    // must not be returned.
    EXPECT_TRUE(parsed.entries.empty()) << c.row;
    EXPECT_FALSE(parsed.error.empty()) << c.row;
    // Printable turns control bytes from the input into '?', and this check relies on it.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << c.row << ": " << parsed.error;
  }
}

// A registry string that is not valid UTF-16 still goes out and comes back byte for byte.
TEST(EventsJson, StringsThatAreNotValidUtf16GoOutAsHex) {
  // Bytes are little-endian UTF-16 units. Lone is 0xD800 followed by the terminator, and Low is
  // 0xDC00 with no high surrogate before it, so both fail CleanString. Pair is the valid pair D83D
  // DE00 followed by a null, so it can be written as text.
  const std::vector<Entry> entries = {
      {kBezelButton,
       1,
       {{L"Lone", kRegSz, {0x00, 0xD8, 0, 0}},
        {L"Pair", kRegSz, {0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
        {L"Low", kRegSz, {0x00, 0xDC, 'a', 0, 0, 0}}}},
  };
  const std::string json = EventsToJson(entries);
  // The searched strings depend on EventsToJson's exact spacing: ", \"type\": " with one space
  // after each colon.
  EXPECT_NE(json.find("\"name\": \"Lone\", \"type\": 1, \"hex\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"name\": \"Pair\", \"type\": 1, \"text\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"name\": \"Low\", \"type\": 1, \"hex\""), std::string::npos) << json;
  const ParsedEvents parsed = EventsFromJson(json);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.entries, entries);
}

}  // namespace
}  // namespace orvo::settings
