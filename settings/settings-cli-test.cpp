// The command line against an Event tree in memory: what each command writes, and that a
// refused command writes nothing and says why in one line with its exit code.
#include "settings/settings-cli.h"

#include <gtest/gtest.h>

#include <map>

#include "buttonrules/button-actions-rules.h"
#include "settings/events-json.h"
#include "settings/memory-event-store.h"
#include "settings/settings-ids.h"

namespace orvo::settings {
namespace {

// Each wchar_t is cut to a char, which is enough for the ASCII texts the assertions compare.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Captures the CLI's output in `out` and each error line as one element of `err`. It also reads
// and writes files in the `files` map.
class FakeCli : public CliPlatform {
 public:
  std::wstring out;
  std::vector<std::wstring> err;
  std::map<std::wstring, std::string> files;
  void Out(const std::wstring& text) override { out += text; }
  void Err(const std::wstring& line) override { err.push_back(line); }
  FileRead ReadFile(const std::wstring& path) override {
    // The huge path reports TooLarge before any lookup, so it needs no entry in `files`. Any other
    // path missing from `files` reports Missing.
    if (path == kHugeFile) return {FileRead::Status::TooLarge, {}};
    const auto found = files.find(path);
    if (found == files.end()) return {FileRead::Status::Missing, {}};
    return {FileRead::Status::Read, found->second};
  }
  static constexpr wchar_t kHugeFile[] = L"C:\\huge.json";
  bool WriteFile(const std::wstring& path, const std::string& bytes) override {
    // Every path starting with "Z:" fails to write, which the "export not writable" case uses.
    if (path.starts_with(L"Z:")) return false;
    files[path] = bytes;
    return true;
  }
};

// "<id>:" and the filled-in arguments, so a test sees which message was chosen.
std::wstring Texts(int id) { return std::to_wstring(id) + L":%1|%2|%3|%4"; }

const PathProbe kDisk{
    [](const std::wstring& path) { return path.starts_with(L"C:\\Tools\\") && path.find(L' ') == std::wstring::npos; },
    [](const std::wstring& path) { return path == L"C:\\Tools"; },
    {},
    [](const std::wstring& path) { return IsProgramFile(path, path.ends_with(L".exe") ? "MZ" : "[x]"); }};

// keywatch running and answering with the rule on this disk.
Consequence KeywatchAnswers(const Entry& entry) {
  // Marking the result byKeywatch means a run with this source gets no IDS_CLI_WORKED_OUT_HERE
  // line in `err`.
  Consequence consequence = WhatAPressDoes(entry, kDisk);
  consequence.byKeywatch = true;
  return consequence;
}

struct CliRun {
  int code;
  FakeCli cli;
};

// Each run gets a fresh FakeCli, so `out` and `err` hold only that run. Files written during the
// run stay in run.cli.files.
CliRun RunCli(MemoryEventStore& store, std::vector<std::wstring> args, std::map<std::wstring, std::string> files = {}) {
  CliRun run{0, {}};
  run.cli.files = std::move(files);
  run.code = RunCommandLine(args, store, KeywatchAnswers, run.cli, Texts);
  return run;
}

// A store holding the default tree, so 8606 and 8604 exist before each test.
MemoryEventStore Defaults() {
  MemoryEventStore store;
  RestoreDefaults(store);
  return store;
}

TEST(CommandLine, ChangesWhatItIsAskedTo) {
  MemoryEventStore store = Defaults();
  CliRun run = RunCli(store, {L"--set", L"8606", L"--bezel", L"C:\\Tools\\player.exe -x", L"--name", L"Music"});
  // On failure, the first error line is printed.
  ASSERT_EQ(run.code, kExitDone) << Narrow(run.cli.err.empty() ? L"" : run.cli.err[0]);
  Entry entry = *std::find_if(store.entries.begin(), store.entries.end(),
                              [](const Entry& e) { return e.kind == kBezelButton && e.number == 8606; });
  EXPECT_EQ(Narrow(StringOf(entry, kApplicationPathValue).value_or(L"")), "C:\\Tools\\player.exe -x");
  EXPECT_EQ(Narrow(StringOf(entry, kActionNameValue).value_or(L"")), "Music");
  // Texts makes each message "<id>:" plus its filled slots. The outer message's fourth slot here
  // holds the consequence's own message, with its path and arguments filled in and its unused %3
  // and %4 left as they are.
  EXPECT_EQ(Narrow(run.cli.out),
            "41:" + Narrow(Texts(IDS_KIND_BEZEL)) + "|8606|Music|2:C:\\Tools\\player.exe|-x|%3|%4\n");

  run = RunCli(store, {L"--keyboard", L"305", L"--hotkey"});
  ASSERT_EQ(run.code, kExitDone);
  run = RunCli(store, {L"--list"});
  // The list shows the entry's four-digit key name "0305" for number 305.
  EXPECT_NE(run.cli.out.find(L"|0305|Virtual Keyboard|4:"), std::wstring::npos) << Narrow(run.cli.out);

  run = RunCli(store, {L"--remove", L"8604", L"--hotkey"});
  ASSERT_EQ(run.code, kExitDone);
  run = RunCli(store, {L"--list", L"--json"});
  // Removing with --hotkey touches only the hot-key 8604, so the bezel 8604 stays listed.
  EXPECT_EQ(run.cli.out.find(L"\"kind\": \"hotkey\", \"number\": 8604"), std::wstring::npos);
  EXPECT_NE(run.cli.out.find(L"\"kind\": \"bezel\", \"number\": 8604"), std::wstring::npos);
  EXPECT_NE(
      run.cli.out.find(L"\"number\": 305, \"key\": \"0305\", \"name\": \"Virtual Keyboard\", \"action\": \"keyboard\""),
      std::wstring::npos)
      << Narrow(run.cli.out);

  // Export, change, import: the same tree again.
  const auto before = store.ReadEntries();
  run = RunCli(store, {L"--export", L"C:\\e.json"});
  ASSERT_EQ(run.code, kExitDone);
  // The exported bytes live in that run's FakeCli, so they are passed on to the import run.
  const auto files = run.cli.files;
  ASSERT_EQ(RunCli(store, {L"--defaults"}).code, kExitDone);
  // The --defaults command undoes the earlier changes, so the tree differs from the exported one.
  EXPECT_NE(store.ReadEntries(), before);
  run = RunCli(store, {L"--import", L"C:\\e.json"}, files);
  ASSERT_EQ(run.code, kExitDone);
  // Equality of ReadEntries means kinds, numbers, value names, types and data all come back.
  EXPECT_EQ(store.ReadEntries(), before);
}

// An export of one entry whose ActionName holds `bytes`.
std::string OneText(const std::string& bytes) {
  // An entry's ActionName text is built as "a", then the raw bytes, then "b", so the bytes under
  // test sit inside an otherwise valid export.
  return "{\"format\":\"orvo-jumpdeck-events\",\"version\":1,\"entries\":[{\"kind\":\"bezel\",\"number\":1,"
         "\"values\":[{\"name\":\"ActionName\",\"type\":1,\"text\":\"a" +
         bytes + "b\"}]}]}";
}

// Each case starts from the defaults and must end with the store untouched, one error line whose
// message id matches, and the expected exit code.
TEST(CommandLine, RefusesWithAnExitCodeAndOneLineAndWritesNothing) {
  const struct {
    const char* row;
    std::vector<std::wstring> args;
    int code;
    int message;
  } cases[] = {
      {"no command", {L"--json"}, kExitBadArguments, IDS_CLI_BAD_ARGUMENTS},
      {"unknown argument", {L"--lsit"}, kExitBadArguments, IDS_CLI_BAD_ARGUMENTS},
      {"two commands", {L"--list", L"--defaults"}, kExitBadArguments, IDS_CLI_BAD_ARGUMENTS},
      {"number out of range", {L"--remove", L"65536"}, kExitBadArguments, IDS_CLI_BAD_ARGUMENTS},
      {"number not a number", {L"--keyboard", L"x1"}, kExitBadArguments, IDS_CLI_BAD_ARGUMENTS},
      {"set without kind", {L"--set", L"1"}, kExitBadArguments, IDS_CLI_BAD_ARGUMENTS},
      {"set without line", {L"--set", L"1", L"--bezel"}, kExitBadArguments, IDS_CLI_BAD_ARGUMENTS},
      {"name selects the keyboard",
       {L"--set", L"1", L"--bezel", L"C:\\Tools\\a.exe", L"--name", L"Virtual Keyboard"},
       kExitBadArguments,
       IDS_CLI_NAME_SELECTS_KEYBOARD},
      {"remove what is not there", {L"--remove", L"1234"}, kExitNoSuchEntry, IDS_CLI_NO_SUCH_ENTRY},
      {"starts nothing",
       {L"--set", L"8606", L"--bezel", L"C:\\Gone\\a.exe"},
       kExitStartsNothing,
       IDS_CLI_STARTS_NOTHING},
      {"import file missing", {L"--import", L"C:\\none.json"}, kExitBadImport, IDS_CLI_IMPORT_MISSING},
      {"import file too large", {L"--import", FakeCli::kHugeFile}, kExitBadImport, IDS_CLI_IMPORT_TOO_LARGE},
      {"import file not UTF-8", {L"--import", L"C:\\overlong.json"}, kExitBadImport, IDS_CLI_IMPORT_INVALID},
      {"import file with a surrogate", {L"--import", L"C:\\surrogate.json"}, kExitBadImport, IDS_CLI_IMPORT_INVALID},
      {"starts no program: not one",
       {L"--set", L"8606", L"--bezel", L"C:\\Tools\\notes.ini"},
       kExitStartsNothing,
       IDS_CLI_STARTS_NOTHING},
      {"starts no program: blank before the quote",
       {L"--set", L"8606", L"--bezel", L" \"C:\\Tools\\a.exe\" -x"},
       kExitStartsNothing,
       IDS_CLI_STARTS_NOTHING},
      {"import file damaged", {L"--import", L"C:\\bad.json"}, kExitBadImport, IDS_CLI_IMPORT_INVALID},
      {"import file half right", {L"--import", L"C:\\half.json"}, kExitBadImport, IDS_CLI_IMPORT_INVALID},
      {"export not writable", {L"--export", L"Z:\\e.json"}, kExitWriteFailed, IDS_CLI_EXPORT_FAILED},
  };
  const std::string half =
      "{\"format\":\"orvo-jumpdeck-events\",\"version\":1,\"entries\":["
      "{\"kind\":\"bezel\",\"number\":1,\"values\":[]},{\"kind\":\"bezel\",\"number\":1,\"values\":[]}]}";
  for (const auto& c : cases) {
    MemoryEventStore store = Defaults();
    // `entries` is compared unsorted, so even a change of stored order would fail the case.
    const auto before = store.entries;
    CliRun run = RunCli(store, c.args,
                        {{L"C:\\bad.json", "{\"format\": \"orvo-jumpdeck-events\", \"version\": 1, \"entries\": [{"},
                         {L"C:\\half.json", half},
                         {L"C:\\overlong.json", OneText("\xC0\xAF")},
                         {L"C:\\surrogate.json", OneText("\xED\xA0\x80")}});
    EXPECT_EQ(run.code, c.code) << c.row;
    // Exactly one line, and no line break inside it: one line per refusal.
    ASSERT_EQ(run.cli.err.size(), 1u) << c.row;
    EXPECT_TRUE(run.cli.err[0].starts_with(std::to_wstring(c.message) + L":"))
        << c.row << ": " << Narrow(run.cli.err[0]);
    EXPECT_EQ(run.cli.err[0].find(L'\n'), std::wstring::npos) << c.row;
    EXPECT_EQ(store.entries, before) << c.row;
  }
}

// Each way the arguments fail to make one command has its own words in the table, filled in
// with the arguments at fault, inside the one-line "bad arguments" message.
TEST(CommandLine, SaysInItsOwnWordsWhyTheArgumentsMakeNoCommand) {
  // The table gives each case's fault message and the start of its filled-in arguments.
  const struct {
    const char* row;
    std::vector<std::wstring> args;
    int fault;
    std::wstring filledIn;
  } cases[] = {
      {"no command", {L"--json"}, IDS_CLI_FAULT_NO_COMMAND, L""},
      {"unknown argument", {L"--lsit"}, IDS_CLI_FAULT_UNKNOWN, L"--lsit|"},
      {"two commands", {L"--list", L"--defaults"}, IDS_CLI_FAULT_TWO_COMMANDS, L"--list|--defaults|"},
      {"number out of range", {L"--remove", L"65536"}, IDS_CLI_FAULT_BAD_NUMBER, L"65536|"},
      {"value missing", {L"--remove"}, IDS_CLI_FAULT_NEEDS_VALUE, L"--remove|"},
      {"kind twice", {L"--remove", L"1", L"--bezel", L"--hotkey"}, IDS_CLI_FAULT_KIND_TWICE, L""},
      {"set without a line", {L"--set", L"1"}, IDS_CLI_FAULT_SET_NEEDS_LINE, L""},
      {"json without list", {L"--defaults", L"--json"}, IDS_CLI_FAULT_ONLY_WITH, L"--json|--list|"},
      {"name without set", {L"--remove", L"1", L"--name", L"x"}, IDS_CLI_FAULT_ONLY_WITH, L"--name|--set|"},
      {"force without set", {L"--defaults", L"--force"}, IDS_CLI_FAULT_ONLY_WITH, L"--force|--set|"},
      {"kind with defaults", {L"--defaults", L"--bezel"}, IDS_CLI_FAULT_KIND_ONLY_WITH, L""},
  };
  for (const auto& c : cases) {
    MemoryEventStore store = Defaults();
    const CliRun run = RunCli(store, c.args);
    EXPECT_EQ(run.code, kExitBadArguments) << c.row;
    ASSERT_EQ(run.cli.err.size(), 1u) << c.row;
    // The fault message fills the first slot of IDS_CLI_BAD_ARGUMENTS. For --lsit the line begins
    // "<bad-arguments id>:<fault id>:--lsit|". Where `filledIn` is empty, only this prefix is
    // checked.
    const std::wstring fault = std::to_wstring(IDS_CLI_BAD_ARGUMENTS) + L":" + std::to_wstring(c.fault) + L":";
    EXPECT_TRUE(run.cli.err[0].starts_with(fault + c.filledIn)) << c.row << ": " << Narrow(run.cli.err[0]);
  }
}

// C:\Gone is not on kDisk, so without --force this is the "starts nothing" refusal.
TEST(CommandLine, ForceSavesASettingThatStartsNothing) {
  MemoryEventStore store = Defaults();
  const CliRun run = RunCli(store, {L"--set", L"8606", L"--bezel", L"C:\\Gone\\a.exe", L"--force"});
  EXPECT_EQ(run.code, kExitDone);
  const auto entries = store.ReadEntries();
  const auto entry = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.number == 8606; });
  EXPECT_EQ(Narrow(StringOf(*entry, kApplicationPathValue).value_or(L"")), "C:\\Gone\\a.exe");
  // Texts shows message id 5 as a filled slot, so the saved entry's consequence is still reported.
  EXPECT_NE(run.cli.out.find(L"|5:"), std::wstring::npos) << Narrow(run.cli.out);
}

// This preview never sets byKeywatch, so the run still succeeds but writes one
// IDS_CLI_WORKED_OUT_HERE line. JSON output marks each preview "by": "settings" and never
// "keywatch".
TEST(CommandLine, SaysSoWhenKeywatchDidNotAnswer) {
  MemoryEventStore store = Defaults();
  FakeCli cli;
  const PreviewSource local = [](const Entry& entry) { return WhatAPressDoes(entry, kDisk); };
  EXPECT_EQ(RunCommandLine({L"--list"}, store, local, cli, Texts), kExitDone);
  ASSERT_EQ(cli.err.size(), 1u);
  EXPECT_TRUE(cli.err[0].starts_with(std::to_wstring(IDS_CLI_WORKED_OUT_HERE) + L":")) << Narrow(cli.err[0]);
  cli.out.clear();
  EXPECT_EQ(RunCommandLine({L"--list", L"--json"}, store, local, cli, Texts), kExitDone);
  EXPECT_NE(cli.out.find(L"\"by\": \"settings\""), std::wstring::npos) << Narrow(cli.out);
  EXPECT_EQ(cli.out.find(L"\"by\": \"keywatch\""), std::wstring::npos) << Narrow(cli.out);
}

// A name typed with --name "Virtual Keyboard" is refused, so this test checks names the CLI makes
// up itself.
TEST(CommandLine, ADerivedNameNeverSelectsTheKeyboard) {
  MemoryEventStore store = Defaults();
  // Not found on this disk, so saved by force: the name is what is checked here.
  const CliRun run = RunCli(store, {L"--set", L"8606", L"--bezel", L"C:\\Tools\\Virtual Keyboard.exe", L"--force"});
  // The path has a space, so kDisk does not find it and --force is needed.
  ASSERT_EQ(run.code, kExitDone) << Narrow(run.cli.err.empty() ? L"" : run.cli.err[0]);
  const auto entries = store.ReadEntries();
  const auto entry = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.number == 8606; });
  // No --name is given and 8606 already exists, so it keeps its default name "Home".
  EXPECT_EQ(Narrow(StringOf(*entry, kActionNameValue).value_or(L"")), "Home");
  store.entries.clear();
  const CliRun fresh =
      RunCli(store, {L"--set", L"7", L"--bezel", L"\"C:\\Tools\\Virtual Keyboard.exe\" -x", L"--force"});
  ASSERT_EQ(fresh.code, kExitDone);
  EXPECT_EQ(Narrow(StringOf(store.entries.at(0), kActionNameValue).value_or(L"")), "Virtual Keyboard.exe");
  EXPECT_NE(WhatAPressDoes(store.entries.at(0), kDisk).what, Consequence::What::TogglesKeyboard);
}

}  // namespace
}  // namespace orvo::settings
