// What the settings program says a press does, and the changes it makes, against an Event tree
// in memory. The command lines come from the table keywatch's own tests run.
#include "settings/event-entries.h"

#include <gtest/gtest.h>

#include <set>

#include "buttonrules/button-actions-rules.h"
#include "buttonrules/start-application-cases.h"
#include "settings/memory-event-store.h"

namespace orvo::settings {
namespace {

// Each wide character is converted to a char on its own, which keeps the ASCII paths of these
// tests readable in failure messages and lets two texts be compared as plain strings.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// WithRoot puts this root into the shared table's paths, so every path this test expects to run
// begins with C:\Root.
const std::wstring kRoot = L"C:\\Root";

// A disk holding just the table's files. isFile answers true only for those files. isFolder
// answers true for any path that one of them lies below. Example: with C:\Root\A\b.exe on the
// disk, C:\Root\A is a folder, but C:\Root\A\b.exe and C:\Roo are not.
PathProbe TableDisk() {
  // The set is built once, on the first call; the lambdas below reach it without a capture because
  // it has static storage.
  static std::set<std::wstring> files = [] {
    std::set<std::wstring> f;
    for (const wchar_t* file : startcases::kFiles) f.insert(startcases::WithRoot(file, kRoot));
    return f;
  }();
  PathProbe probe;
  probe.isFile = [](const std::wstring& path) { return files.count(path) != 0; };
  probe.isFolder = [](const std::wstring& path) {
    for (const auto& file : files) {
      // The file must be longer than the path, start with it, and have a backslash right after it;
      // so C:\Root\Orv does not count as a folder of C:\Root\Orvo Jumpdeck\rotor.exe.
      if (file.size() > path.size() && file.compare(0, path.size(), path) == 0 && file[path.size()] == L'\\')
        return true;
    }
    return false;
  };
  // Lookups of a bare program name search this one folder.
  probe.searchFolders = {startcases::WithRoot(startcases::kSearchFolder, kRoot)};
  return probe;
}

// An entry of bezel button 8606 with both ActionName and ApplicationPath. The default name "Tool"
// is not the keyboard name, so the line alone decides what a press does.
Entry ProgramEntry(const std::wstring& line, const std::wstring& name = L"Tool") {
  return {kBezelButton, 8606, {StringValue(kActionNameValue, name), StringValue(kApplicationPathValue, line)}};
}

// Every row of the table keywatch's own tests use is checked here against the settings program's
// answer, so the two cannot drift apart.
TEST(WhatAPressDoes, NamesTheProgramTheSharedTableSaysRuns) {
  for (const auto& c : startcases::kCases) {
    const std::wstring line = startcases::WithRoot(c.line, kRoot);
    const Consequence consequence = WhatAPressDoes(ProgramEntry(line), TableDisk());
    // A row with no program to run expects the press to start nothing; the message shows the line
    // and whatever program was chosen.
    if (c.runs == nullptr) {
      EXPECT_TRUE(StartsNothing(consequence)) << Narrow(line) << " -> " << Narrow(consequence.program);
    } else {
      EXPECT_EQ(consequence.what, Consequence::What::StartsProgram) << Narrow(line);
      EXPECT_EQ(Narrow(consequence.program), Narrow(startcases::WithRoot(c.runs, kRoot))) << Narrow(line);
    }
  }
}

TEST(WhatAPressDoes, FollowsActionNameAndShowAsKeywatchDoes) {
  // These rows expect StartsProgram for this path, so it has to be one of the table's files that
  // TableDisk reports.
  const std::wstring rotor = startcases::WithRoot(L"{R}\\Orvo Jumpdeck\\rotor.exe", kRoot);
  using W = Consequence::What;
  const struct {
    const char* row;
    Entry entry;
    W what;
    const wchar_t* arguments;
  } cases[] = {
      {"arguments after a path with blanks", ProgramEntry(rotor + L" -x \"a b\"  "), W::StartsProgram, L"-x \"a b\""},
      {"arguments after a quoted path", ProgramEntry(L"\"" + rotor + L"\" /q"), W::StartsProgram, L"/q"},
      {"no arguments", ProgramEntry(rotor), W::StartsProgram, L""},
      {"missing program", ProgramEntry(kRoot + L"\\Orvo Jumpdeck\\gone.exe"), W::NothingNotFound, L""},
      {"keyboard with Show",
       {kBezelButton, 1, {StringValue(kActionNameValue, kVirtualKeyboardAction), DwordValue(kShowValue, 1)}},
       W::TogglesKeyboard,
       L""},
      {"keyboard with a 2-byte binary Show",
       {kHotKey, 1, {StringValue(kActionNameValue, kVirtualKeyboardAction), {kShowValue, 3, {1, 0}}}},
       W::TogglesKeyboard,
       L""},
      {"keyboard without Show",
       {kBezelButton,
        2,
        {StringValue(kActionNameValue, kVirtualKeyboardAction), StringValue(kApplicationPathValue, rotor)}},
       W::NothingNoShow,
       L""},
      {"keyboard with an 8-byte Show",
       {kBezelButton,
        2,
        {StringValue(kActionNameValue, kVirtualKeyboardAction), {kShowValue, 11, std::vector<std::uint8_t>(8)}}},
       W::NothingNoShow,
       L""},
      {"name in lower case is a program",
       {kBezelButton,
        3,
        {StringValue(kActionNameValue, L"virtual keyboard"), DwordValue(kShowValue, 0),
         StringValue(kApplicationPathValue, rotor)}},
       W::StartsProgram,
       L""},
      {"path alone", {kBezelButton, 4, {StringValue(kApplicationPathValue, rotor)}}, W::StartsProgram, L""},
      {"path of another type",
       {kBezelButton,
        5,
        {StringValue(kActionNameValue, L"x"), {kApplicationPathValue, 7, StringValue(L"", rotor).data}}},
       W::NothingNoProgram,
       L""},
      // keywatch's RegGetValueW expands REG_EXPAND_SZ for a REG_SZ reader.
      {"path as REG_EXPAND_SZ",
       {kBezelButton,
        5,
        {StringValue(kActionNameValue, L"x"), {kApplicationPathValue, 2, StringValue(L"", rotor + L" -e").data}}},
       W::StartsProgram,
       L"-e"},
      {"empty key", {kBezelButton, 6, {}}, W::NothingNoProgram, L""},
  };
  // Each row checks both the kind of consequence and the arguments split off the line. Example:
  // the first row expects the blanks at the end to be trimmed, leaving -x "a b".
  for (const auto& c : cases) {
    const Consequence consequence = WhatAPressDoes(c.entry, TableDisk());
    EXPECT_EQ(static_cast<int>(consequence.what), static_cast<int>(c.what)) << c.row;
    EXPECT_EQ(Narrow(consequence.arguments), Narrow(c.arguments)) << c.row;
  }
}

TEST(Changes, WriteWhatKeywatchReadsAndKeepEverythingElse) {
  MemoryEventStore store;
  // A value whose name is unknown to this code; every change below must carry its bytes through
  // untouched.
  const RawValue unknown{L"Vendor", 3, {9, 8, 7}};
  store.entries = {{kBezelButton,
                    8554,
                    {DwordValue(kShowValue, 1), StringValue(kActionNameValue, kVirtualKeyboardAction), unknown}}};

  // A keyboard entry set to a program loses the keyboard name, keeps "Show" and the unknown value.
  ASSERT_EQ(SetProgram(store, kBezelButton, 8554, L"C:\\Tools\\player.exe -x", std::nullopt), ChangeResult::Done);
  // SetProgram replaced ActionName where it stood and appended ApplicationPath. The values are
  // therefore Show, ActionName, Vendor, ApplicationPath, which the index checks below rely on.
  Entry entry = store.ReadEntries().at(0);
  // The old name was the keyboard name, so it is not kept; the title "player" is derived from the
  // line instead.
  EXPECT_EQ(Narrow(StringOf(entry, kActionNameValue).value_or(L"?")), "player");
  EXPECT_EQ(Narrow(StringOf(entry, kApplicationPathValue).value_or(L"?")), "C:\\Tools\\player.exe -x");
  EXPECT_EQ(entry.values.at(2), unknown);
  EXPECT_EQ(entry.values.at(0), DwordValue(kShowValue, 1));
  // REG_SZ with exactly one terminating null.
  EXPECT_EQ(entry.values.at(1).data.size(), (6 + 1) * 2u);

  EXPECT_EQ(Rename(store, kBezelButton, 8554, L"Music"), ChangeResult::Done);
  // A program entry cannot be renamed to the keyboard name, because that exact name would turn it
  // into the toggle.
  EXPECT_EQ(Rename(store, kBezelButton, 8554, kVirtualKeyboardAction), ChangeResult::NameSelectsKeyboard);
  EXPECT_EQ(SetProgram(store, kBezelButton, 8554, L"x.exe", std::wstring(kVirtualKeyboardAction)),
            ChangeResult::NameSelectsKeyboard);
  // Only a bezel button 8554 exists, so the same number as a hotkey is missing.
  EXPECT_EQ(Rename(store, kHotKey, 8554, L"Music"), ChangeResult::NoSuchEntry);
  // The rejected calls above left the name written by the successful Rename.
  EXPECT_EQ(Narrow(StringOf(store.ReadEntries().at(0), kActionNameValue).value_or(L"?")), "Music");

  // Back to the keyboard: the readable "Show" stays as it is.
  ASSERT_EQ(SetKeyboard(store, kBezelButton, 8554), ChangeResult::Done);
  entry = store.ReadEntries().at(0);
  // The DWORD Show of 1 is readable, so SetKeyboard leaves it as it was rather than writing 0.
  EXPECT_EQ(entry.values.at(0), DwordValue(kShowValue, 1));
  // Once the entry is the keyboard toggle, its name cannot change.
  EXPECT_EQ(Rename(store, kBezelButton, 8554, L"Keys"), ChangeResult::KeyboardNameFixed);

  // A new keyboard entry gets "Show" = 0 as REG_DWORD.
  ASSERT_EQ(SetKeyboard(store, kHotKey, 7), ChangeResult::Done);
  // Hotkeys come after bezel buttons in ReadEntries, so the new entry is at index 1. Its Show was
  // written before ActionName and so comes first.
  entry = store.ReadEntries().at(1);
  EXPECT_EQ(entry.values.at(0), DwordValue(kShowValue, 0));
  EXPECT_EQ(entry.values.at(0).type, kRegDword);

  EXPECT_EQ(Remove(store, kHotKey, 7), ChangeResult::Done);
  EXPECT_EQ(Remove(store, kHotKey, 7), ChangeResult::NoSuchEntry);
  // The store now fails its next write, so SetProgram fails on its very first write and reports
  // WriteFailed.
  store.writesLeftBeforeFailure = 0;
  EXPECT_EQ(SetProgram(store, kHotKey, 9, L"a.exe", std::nullopt), ChangeResult::WriteFailed);
}

// What the dialog and the command line preview before a change is exactly what the change
// writes, whatever the entry held.
TEST(Changes, ThePreviewedEntryIsTheEntryWritten) {
  const std::wstring rotor = startcases::WithRoot(L"{R}\\Orvo Jumpdeck\\rotor.exe", kRoot);
  // These entries are an empty key, a keyboard entry with an unreadable 8-byte Show, values whose
  // names differ from the usual ones only in case along with a value of another name, and a
  // keyboard entry without Show.
  const std::vector<Entry> befores = {
      {kBezelButton, 9, {}},
      {kBezelButton,
       9,
       {StringValue(kActionNameValue, kVirtualKeyboardAction), {kShowValue, 3, std::vector<std::uint8_t>(8)}}},
      {kBezelButton, 9, {StringValue(L"actionname", L"Old"), DwordValue(L"SHOW", 1), {L"Other", 3, {1}}}},
      {kBezelButton, 9, {StringValue(kActionNameValue, kVirtualKeyboardAction)}},
  };
  // nullopt makes SetProgram derive the name; "Named" is used exactly as given.
  const std::vector<std::optional<std::wstring>> names = {std::nullopt, L"Named"};
  // The second and third lines would give a title equal to the keyboard name if the extension were
  // dropped.
  const std::vector<std::wstring> lines = {rotor + L" -x", L"\"C:\\Tools\\Virtual Keyboard.exe\"",
                                           L"C:\\Tools\\Virtual Keyboard"};
  for (const Entry& before : befores) {
    MemoryEventStore store;
    store.entries = {before};
    ASSERT_EQ(SetKeyboard(store, before.kind, before.number), ChangeResult::Done);
    EXPECT_EQ(store.entries.at(0), WithKeyboard(before));
    EXPECT_EQ(WhatAPressDoes(store.entries.at(0), TableDisk()).what, Consequence::What::TogglesKeyboard);
    for (const auto& line : lines) {
      for (const auto& name : names) {
        // Each combination starts again from the same entry, so the result of one call never leaks
        // into the next.
        store.entries = {before};
        ASSERT_EQ(SetProgram(store, before.kind, before.number, line, name), ChangeResult::Done);
        const Entry predicted = WithProgram(before, line, name);
        EXPECT_EQ(store.entries.at(0), predicted) << Narrow(line);
        // A derived name never makes a program the keyboard toggle.
        EXPECT_NE(WhatAPressDoes(predicted, TableDisk()).what, Consequence::What::TogglesKeyboard) << Narrow(line);
      }
    }
  }
  // Quoted: the file name inside the quotes is "Virtual Keyboard.exe". Dropping ".exe" would leave
  // the keyboard name, so the extension stays.
  EXPECT_EQ(Narrow(ProgramTitle(L"\"C:\\A B\\Virtual Keyboard.exe\" -x")), "Virtual Keyboard.exe");
  // Unquoted and without ".exe", the program ends at the first blank, so C:\Tools\Virtual gives
  // "Virtual".
  EXPECT_EQ(Narrow(ProgramTitle(L"C:\\Tools\\Virtual Keyboard")), "Virtual");
  // Quoted and without an extension, "Virtual Keyboard" equals the keyboard name, so the default
  // ".exe" is added to it.
  EXPECT_EQ(Narrow(ProgramTitle(L"\"C:\\Tools\\Virtual Keyboard\"")), "Virtual Keyboard.exe");
  EXPECT_EQ(Narrow(ProgramTitle(L"C:\\Tools\\rotor.exe")), "rotor");
}

TEST(Changes, RestoreDefaultsLeavesExactlyTheEightDefaultActions) {
  MemoryEventStore store;
  const RawValue unknown{L"Vendor", 3, {1}};
  // 8553 is a default key holding a custom name and an unknown value, 42 is not a default and must
  // go, and hotkey 305 has been turned into a keyboard toggle.
  store.entries = {{kBezelButton, 8553, {StringValue(kActionNameValue, L"Mine"), unknown}},
                   {kBezelButton, 42, {StringValue(kActionNameValue, L"Extra")}},
                   {kHotKey, 305, {StringValue(kActionNameValue, kVirtualKeyboardAction), DwordValue(kShowValue, 1)}}};
  ASSERT_EQ(RestoreDefaults(store), ChangeResult::Done);
  const auto entries = store.ReadEntries();
  ASSERT_EQ(entries.size(), DefaultEvents().size());
  for (const auto& def : DefaultEvents()) {
    // A default's keyPath is the parent key and the key name joined by a backslash; the number is
    // read from the part after the backslash.
    const bool hot = def.keyPath.starts_with(L"HotKey\\");
    const auto number = NumberFromKeyName(def.keyPath.substr(def.keyPath.find(L'\\') + 1));
    ASSERT_TRUE(number.has_value()) << Narrow(def.keyPath);
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
      return e.kind == (hot ? kHotKey : kBezelButton) && e.number == *number;
    });
    ASSERT_NE(found, entries.end()) << Narrow(def.keyPath);
    for (const auto& value : def.values) {
      const RawValue expected = std::holds_alternative<std::uint32_t>(value.data)
                                    ? DwordValue(value.name, std::get<std::uint32_t>(value.data))
                                    : StringValue(value.name, std::get<std::wstring>(value.data));
      EXPECT_NE(std::find(found->values.begin(), found->values.end(), expected), found->values.end())
          << Narrow(def.keyPath) << " " << Narrow(value.name);
    }
    // The old hotkey 0305 was a keyboard toggle; it starts specsheet again, as by default.
    const bool keyboard = def.values.front().name == kShowValue;
    // Every path is a file, none is a folder, and there are no search folders, so a default's
    // program line starts a program whatever disk the test runs on.
    const PathProbe everything{[](const std::wstring&) { return true; }, [](const std::wstring&) { return false; }, {}};
    EXPECT_EQ(WhatAPressDoes(*found, everything).what,
              keyboard ? Consequence::What::TogglesKeyboard : Consequence::What::StartsProgram)
        << Narrow(def.keyPath);
  }
  // Entry 8553 comes first. Its ActionName was replaced in place, so the Vendor value is still
  // second.
  EXPECT_EQ(entries.front().values.at(1), unknown) << "a value of another name in a default key is kept";
}

TEST(PressView, WithoutTheTreeShowsAndKeepsTheDefaultsAPressWouldWrite) {
  MemoryEventStore store;
  // Here the Event key itself is missing, as before keywatch's first press.
  store.root = false;
  PressView view(store);
  const auto shown = view.ReadEntries();
  ASSERT_EQ(shown.size(), DefaultEvents().size());
  EXPECT_TRUE(store.entries.empty()) << "reading writes nothing";
  // The defaults are shown sorted: bezel buttons first, by number, then hotkeys.
  EXPECT_EQ(shown.front().number, 8553u);
  EXPECT_EQ(shown.back().kind, kHotKey);

  ASSERT_EQ(SetProgram(view, kBezelButton, 8606, L"C:\\Tools\\player.exe", std::nullopt), ChangeResult::Done);
  const auto after = store.ReadEntries();
  // The first change wrote every default before making its own change.
  ASSERT_EQ(after.size(), DefaultEvents().size()) << "the other defaults are there too";
  // Written in the defaults' own order, as keywatch writes them.
  EXPECT_EQ(store.entries.front().number, 8553u);
  EXPECT_EQ(store.entries.back().kind, kHotKey);
  const auto changed = std::find_if(after.begin(), after.end(),
                                    [](const Entry& e) { return e.kind == kBezelButton && e.number == 8606; });
  ASSERT_NE(changed, after.end());
  EXPECT_EQ(Narrow(StringOf(*changed, kApplicationPathValue).value_or(L"")), "C:\\Tools\\player.exe");

  // An existing tree, even an empty one, is what a press sees: no defaults appear.
  MemoryEventStore empty;
  PressView emptyView(empty);
  EXPECT_TRUE(emptyView.ReadEntries().empty());
  ASSERT_EQ(SetKeyboard(emptyView, kHotKey, 1), ChangeResult::Done);
  // The tree already existed, so only the new entry was written and no defaults were added.
  EXPECT_EQ(empty.entries.size(), 1u);
}

TEST(KeyNames, OnlyAButtonsOwnKeyNameIsAnEntry) {
  const struct {
    const wchar_t* name;
    std::optional<std::uint32_t> number;
  } cases[] = {{L"0305", 305},           {L"8553", 8553},         {L"0000", 0},
               {L"65535", 65535},        {L"305", std::nullopt},  {L"00305", std::nullopt},
               {L"65536", std::nullopt}, {L"abcd", std::nullopt}, {L"", std::nullopt}};
  // A name counts only when it is exactly the key name of its number. "305" and "00305" both parse
  // to 305 but are not "0305"; 65536 is past the range.
  for (const auto& c : cases) EXPECT_EQ(NumberFromKeyName(c.name), c.number) << Narrow(c.name);
}

}  // namespace
}  // namespace orvo::settings
