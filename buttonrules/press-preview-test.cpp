// A press worked out without pressing, as keywatch's registry reader and process creation see
// the entry: value names without regard to case, REG_EXPAND_SZ expanded, the current folder
// searched for a bare name, files that are no program refused; and the preview query's
// messages, which come from another process and must decode to nothing when damaged.
#include "buttonrules/press-preview.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "buttonrules/button-actions-rules.h"
#include "buttonrules/press-query.h"

namespace orvo {
namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A small disk: programs and one text file, PATH in C:\Bin, the current folder C:\Here.
PathProbe Disk() {
  // A function-local static so the lambdas, which capture nothing, can reach it.
  static const std::set<std::wstring> files = {L"C:\\Bin\\onpath.exe", L"C:\\Here\\tool.exe",
                                               L"C:\\Windows\\system32\\notepad.exe", L"C:\\Windows\\win.ini",
                                               L"C:\\Here\\sub\\x.exe"};
  PathProbe probe;
  // Paths match as exact text, and no path counts as a folder.
  probe.isFile = [](const std::wstring& path) { return files.count(path) != 0; };
  probe.isFolder = [](const std::wstring&) { return false; };
  probe.searchFolders = {L"C:\\App", L"C:\\Windows\\system32", L"C:\\Windows", L"C:\\Bin"};
  // Hands IsProgramFile a different file start for ".ini" paths, so win.ini exists yet is refused
  // as a program while the other files are accepted.
  probe.isProgram = [](const std::wstring& path) { return IsProgramFile(path, path.ends_with(L".ini") ? "[f" : "MZ"); };
  probe.currentFolder = L"C:\\Here";
  // Only SystemRoot is defined, matched without regard to ASCII case through SameValueName; any
  // other name stays unexpanded.
  probe.environment = [](const std::wstring& name) -> std::optional<std::wstring> {
    if (SameValueName(name, L"SystemRoot")) return std::wstring(L"C:\\Windows");
    return std::nullopt;
  };
  return probe;
}

// Keeps StringValue's UTF-16 bytes but sets another type, so the same text can be stored as
// REG_EXPAND_SZ or as type 7.
RawValue Typed(const std::wstring& name, std::uint32_t type, const std::wstring& text) {
  RawValue value = StringValue(name, text);
  value.type = type;
  return value;
}

TEST(PressPreview, EachRegistryStateGivesWhatAPressDoes) {
  using W = Consequence::What;
  const struct {
    const char* row;
    std::vector<RawValue> values;
    W what;
    const wchar_t* program;
    const wchar_t* arguments;
  } rows[] = {
      {"lower-case name selects the keyboard",
       {StringValue(L"actionname", L"Virtual Keyboard"), StringValue(L"APPLICATIONPATH", L"C:\\Bin\\onpath.exe"),
        DwordValue(L"show", 0)},
       W::TogglesKeyboard,
       L"",
       L""},
      {"name text is case-sensitive",
       {StringValue(L"ActionName", L"virtual keyboard"), StringValue(L"ApplicationPath", L"C:\\Bin\\onpath.exe")},
       W::StartsProgram,
       L"C:\\Bin\\onpath.exe",
       L""},
      {"REG_EXPAND_SZ path expanded",
       {Typed(L"ApplicationPath", kRegExpandSz, L"%SystemRoot%\\system32\\notepad.exe -a")},
       W::StartsProgram,
       L"C:\\Windows\\system32\\notepad.exe",
       L"-a"},
      {"REG_EXPAND_SZ name expanded",
       {Typed(L"ActionName", kRegExpandSz, L"Virtual Keyboard"), DwordValue(L"Show", 1)},
       W::TogglesKeyboard,
       L"",
       L""},
      {"REG_MULTI_SZ path is no string",
       {Typed(L"ApplicationPath", 7, L"C:\\Bin\\onpath.exe")},
       W::NothingNoProgram,
       L"",
       L""},
      {"undefined variable stays",
       {Typed(L"ApplicationPath", kRegExpandSz, L"%NoSuch%\\a.exe")},
       W::NothingNotFound,
       L"",
       L""},
      {"blank before a quoted path",
       {StringValue(L"ApplicationPath", L" \"C:\\Bin\\onpath.exe\" -x")},
       W::NothingNotFound,
       L"",
       L""},
      {"a file that is no program",
       {StringValue(L"ApplicationPath", L"C:\\Windows\\win.ini")},
       W::NothingNotAProgram,
       L"C:\\Windows\\win.ini",
       L""},
      {"bare name from the current folder",
       {StringValue(L"ApplicationPath", L"tool")},
       W::StartsProgram,
       L"C:\\Here\\tool.exe",
       L""},
      {"bare name with arguments: never the current folder",
       {StringValue(L"ApplicationPath", L"tool -x")},
       W::NothingNotFound,
       L"",
       L""},
      {"quoted bare name from the current folder",
       {StringValue(L"ApplicationPath", L"\"tool.exe\" -x")},
       W::StartsProgram,
       L"C:\\Here\\tool.exe",
       L"-x"},
      {"relative path below the current folder",
       {StringValue(L"ApplicationPath", L"sub\\x.exe")},
       W::StartsProgram,
       L"C:\\Here\\sub\\x.exe",
       L""},
      {"keyboard without a readable Show",
       {StringValue(L"ActionName", L"Virtual Keyboard"), {L"Show", 3, {1, 2, 3, 4, 5}}},
       W::NothingNoShow,
       L"",
       L""},
  };
  for (const auto& row : rows) {
    // Every row uses bezel button 7; the recorder hands back the entry for any path, so the number
    // plays no part.
    const Consequence c = WhatAPressDoes(Entry{kBezelButton, 7, row.values}, Disk());
    EXPECT_EQ(static_cast<int>(c.what), static_cast<int>(row.what)) << row.row << ": " << Narrow(c.program);
    EXPECT_EQ(Narrow(c.program), Narrow(row.program)) << row.row;
    EXPECT_EQ(Narrow(c.arguments), Narrow(row.arguments)) << row.row;
  }
}

TEST(PressPreview, ExpandsAsTheEnvironmentCallDoes) {
  // Exact-case lookup through std::map, unlike the Disk probe.
  const EnvironmentLookup env = [](const std::wstring& name) -> std::optional<std::wstring> {
    static const std::map<std::wstring, std::wstring> vars = {{L"A", L"1"}, {L"B", L"%A%"}};
    const auto found = vars.find(name);
    return found == vars.end() ? std::nullopt : std::optional<std::wstring>(found->second);
  };
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } rows[] = {{L"%A%", L"1"}, {L"x%A%y%A%z", L"x1y1z"}, {L"%B%", L"%A%"}, {L"%X%%A%", L"%X%1"}, {L"100%", L"100%"},
              {L"%%", L"%%"}, {L"%A", L"%A"},           {L"", L""},       {L"%X%A%", L"%X1"}};
  // "%X%A%" becomes "%X1": the unknown X keeps "%X" and its closing '%' opens "%A%"; "%B%" gives
  // "%A%" because a value is not expanded again; "%%" names nothing and stays.
  for (const auto& row : rows) EXPECT_EQ(Narrow(ExpandEnvironment(row.in, env)), Narrow(row.out)) << Narrow(row.in);
}

TEST(PressQuery, RoundTripsAndRefusesDamagedMessages) {
  // Covers a non-ASCII string, binary data holding 255, and an empty-named type-0 value with no
  // data.
  const Entry entry{kHotKey, 65535, {StringValue(L"ActionName", L"caf\u00e9"), {L"Bin", 3, {0, 255}}, {L"", 0, {}}}};
  const auto query = EncodePressQuery(entry);
  const auto decoded = DecodePressQuery(query.data(), query.size());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, entry);
  // Every strict prefix must fail, the empty one included.
  for (std::size_t cut = 0; cut < query.size(); ++cut) {
    EXPECT_FALSE(DecodePressQuery(query.data(), cut).has_value()) << "cut at " << cut;
  }
  auto longer = query;
  // One extra trailing byte must fail too, so a message is accepted only at its exact length.
  longer.push_back(0);
  EXPECT_FALSE(DecodePressQuery(longer.data(), longer.size()).has_value());
  // Each damaged copy changes one field, named by its variable, to a value that must make the
  // whole message refused.
  auto badKind = query;
  badKind[4] = 3;
  EXPECT_FALSE(DecodePressQuery(badKind.data(), badKind.size()).has_value());
  auto hugeCount = query;
  hugeCount[12] = 0xFF;
  hugeCount[15] = 0xFF;
  EXPECT_FALSE(DecodePressQuery(hugeCount.data(), hugeCount.size()).has_value());

  Consequence c;
  c.what = Consequence::What::StartsProgram;
  c.program = L"C:\\a.exe";
  c.arguments = L"-x";
  c.commandLine = L"C:\\a.exe -x";
  const auto answer = EncodePressAnswer(c);
  const auto back = DecodePressAnswer(answer.data(), answer.size());
  ASSERT_TRUE(back.has_value());
  // Decoding an answer sets byKeywatch, so the expected value sets it before the comparison.
  c.byKeywatch = true;
  EXPECT_EQ(*back, c);
  for (std::size_t cut = 0; cut < answer.size(); ++cut) {
    EXPECT_FALSE(DecodePressAnswer(answer.data(), cut).has_value()) << "cut at " << cut;
  }
  auto badWhat = answer;
  badWhat[4] = 99;
  EXPECT_FALSE(DecodePressAnswer(badWhat.data(), badWhat.size()).has_value());
  // A query's bytes must not pass as an answer.
  EXPECT_FALSE(DecodePressAnswer(query.data(), query.size()).has_value());
}

}  // namespace
}  // namespace orvo
