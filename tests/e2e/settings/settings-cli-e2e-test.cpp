// The installed jumpdeck-settings.exe from the command line: what each command writes into
// the user's Event tree, the export and import round trip byte for byte, and refusals that
// leave the tree alone, exit non-zero and say why in one line on standard error.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/registry-win.h"
#include "tests/e2e/settings/settings-e2e.h"

namespace settingstest {
namespace {

// The program the tests save into entries. It is expected to exist, unlike the gone.exe path
// refused below.
const std::wstring kSpecsheet = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\specsheet.exe";

// Formats a run for failure messages: a timeout note, the exit code, then both streams.
std::string Show(const ProgramRun& run) {
  return std::string(run.timedOut ? "timed out, " : "") + "exit " + std::to_string(run.exitCode) + "\nstdout:\n" +
         run.out + "stderr:\n" + run.err;
}

// Counts '\n' characters, so a last line without one is not counted. The tests use it both for
// listing sizes and for "one line" on standard error.
std::size_t Lines(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '\n';
  return n;
}

class SettingsCliTest : public ::testing::Test {
 protected:
  // Each test starts from what --defaults writes into a freshly deleted Event key. TearDown
  // deletes the key again, so no test sees another's entries.
  void SetUp() override {
    orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey);
    const ProgramRun run = RunSettings({L"--defaults"});
    ASSERT_EQ(run.exitCode, 0u) << Show(run);
  }
  void TearDown() override { orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey); }
};

TEST_F(SettingsCliTest, ListsEachEntryWithWhatAPressDoes) {
  ProgramRun run = RunSettings({L"--list"});
  ASSERT_EQ(run.exitCode, 0u) << Show(run);
  // The eight defaults, one line each.
  EXPECT_EQ(Lines(run.out), 8u) << run.out;
  EXPECT_NE(run.out.find("Bezel button 8554 \"Virtual Keyboard\": toggles the touch keyboard\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Hotkey 0305 \"System Information\": starts " + Narrow(kSpecsheet) + "\n"), std::string::npos)
      << run.out;
  // keywatch does not run in this test: the program says it worked the presses out itself.
  EXPECT_EQ(run.err,
            "jumpdeck-settings: keywatch is not running; what a press does was worked out here, as keywatch would do "
            "it\n");

  run = RunSettings({L"--list", L"--json"});
  ASSERT_EQ(run.exitCode, 0u) << Show(run);
  // --json writes an array. The searches expect its exact spacing, the backslashes doubled by JSON
  // escaping, and hotkey 305 written with key "0305".
  EXPECT_EQ(run.out.front(), '[') << run.out;
  EXPECT_NE(run.out.find("{\"kind\": \"hotkey\", \"number\": 305, \"key\": \"0305\", \"name\": \"System Information\", "
                         "\"action\": \"program\", \"commandLine\": \"C:\\\\Program Files\\\\Orvotek\\\\Orvo "
                         "Jumpdeck\\\\specsheet.exe\""),
            std::string::npos)
      << run.out;
  EXPECT_NE(
      run.out.find("\"number\": 8607, \"key\": \"8607\", \"name\": \"Virtual Keyboard\", \"action\": \"keyboard\", "
                   "\"by\": \"settings\"}"),
      std::string::npos)
      << run.out;
}

TEST_F(SettingsCliTest, SetKeyboardAndRemoveWriteWhatKeywatchReads) {
  // A value the program does not know, written before --set, must still be there after it.
  PutValue(L"Bezel Button\\8606", L"Vendor", REG_BINARY, {1, 2, 3});
  // --bezel takes the program and its arguments as one string; the printed line shows the
  // arguments after "with".
  ProgramRun run = RunSettings({L"--set", L"8606", L"--bezel", kSpecsheet + L" -x \"a b\"", L"--name", L"Sheet"});
  ASSERT_EQ(run.exitCode, 0u) << Show(run);
  EXPECT_EQ(run.out, "Bezel button 8606 \"Sheet\": starts " + Narrow(kSpecsheet) + " with -x \"a b\"\n");
  std::string dump = DumpEventTree();
  // REG_SZ with its null; the value the program does not know is kept as it was.
  const auto hex = [](const std::wstring& text) {
    std::string out;
    for (const BYTE b : SzBytes(text)) {
      static const char digits[] = "0123456789abcdef";
      out += digits[b >> 4];
      out += digits[b & 0xF];
    }
    return out;
  };
  EXPECT_NE(dump.find("[Event\\Bezel Button\\8606]\n"), std::string::npos) << dump;
  // The size counts UTF-16 units, including the null, times 2. " -x \"a b\"" is 9 characters, so
  // the size is (kSpecsheet.size() + 9 + 1) * 2.
  EXPECT_NE(dump.find("  ApplicationPath type 1 size " + std::to_string((kSpecsheet.size() + 10) * 2) + ": " +
                      hex(kSpecsheet + L" -x \"a b\"") + "\n"),
            std::string::npos)
      << dump;
  // "Sheet" is 5 characters plus the null: 6 units, 12 bytes.
  EXPECT_NE(dump.find("  ActionName type 1 size 12: " + hex(L"Sheet") + "\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  Vendor type 3 size 3: 010203\n"), std::string::npos) << dump;

  run = RunSettings({L"--keyboard", L"42", L"--hotkey"});
  ASSERT_EQ(run.exitCode, 0u) << Show(run);
  EXPECT_EQ(run.out, "Hotkey 0042 \"Virtual Keyboard\": toggles the touch keyboard\n");
  dump = DumpEventTree();
  // Number 42 as a hotkey is stored under the four-digit key 0042.
  const std::size_t key = dump.find("[Event\\HotKey\\0042]\n");
  ASSERT_NE(key, std::string::npos) << dump;
  // Cuts the dump from this key's header to the next '['. The checks then see only this key's
  // values; if the key is last, npos takes the rest of the dump.
  const std::string values = dump.substr(key, dump.find('[', key + 1) - key);
  EXPECT_NE(values.find("\n  Show type 4 size 4: 00000000\n"), std::string::npos) << values;
  // "Virtual Keyboard" is 16 characters plus the null: 17 units, 34 bytes.
  EXPECT_NE(values.find("\n  ActionName type 1 size 34: " + hex(L"Virtual Keyboard") + "\n"), std::string::npos)
      << values;

  run = RunSettings({L"--remove", L"42", L"--hotkey"});
  ASSERT_EQ(run.exitCode, 0u) << Show(run);
  EXPECT_EQ(DumpEventTree().find("HotKey\\0042"), std::string::npos);
  // Removing an entry that no longer exists exits 2 with a one-line reason.
  run = RunSettings({L"--remove", L"42", L"--hotkey"});
  EXPECT_EQ(run.exitCode, 2u) << Show(run);
  EXPECT_EQ(run.err, "jumpdeck-settings: no such entry\n");
}

// Without an Event key, keywatch writes the eight defaults at the next press: the program lists
// them, and a change keeps the other seven.
TEST_F(SettingsCliTest, WithoutATreeTheDefaultsAreShownAndKept) {
  // Removes the tree SetUp wrote. Listing must still show eight entries and write nothing. --set
  // then creates the tree, keeping the other seven defaults and 8606's default name "Home".
  orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey);
  ProgramRun run = RunSettings({L"--list"});
  ASSERT_EQ(run.exitCode, 0u) << Show(run);
  EXPECT_EQ(Lines(run.out), 8u) << run.out;
  EXPECT_TRUE(DumpEventTree().empty()) << "listing wrote something";

  run = RunSettings({L"--set", L"8606", L"--bezel", kSpecsheet});
  ASSERT_EQ(run.exitCode, 0u) << Show(run);
  run = RunSettings({L"--list"});
  EXPECT_EQ(Lines(run.out), 8u) << run.out;
  EXPECT_NE(run.out.find("Bezel button 8606 \"Home\": starts " + Narrow(kSpecsheet) + "\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Bezel button 8553 \"Screen Rotate\""), std::string::npos) << run.out;
}

TEST_F(SettingsCliTest, ExportThenImportRestoresTheSameTreeByteForByte) {
  // Values of every shape the tree may hold, written by other programs.
  PutValue(L"Bezel Button\\8553", L"Vendor", REG_BINARY, {0, 255, 16});
  // REG_SZ without a null terminator. The lines below add an expandable string, a binary "Show", a
  // non-ASCII value name and an empty REG_SZ.
  PutValue(L"Bezel Button\\8553", L"NoNull", REG_SZ, {'a', 0, 'b', 0});
  PutValue(L"HotKey\\65535", L"ApplicationPath", REG_EXPAND_SZ, SzBytes(L"%WINDIR%\\notepad.exe"));
  PutValue(L"HotKey\\65535", L"Show", REG_BINARY, {1, 0});
  PutValue(L"HotKey\\65535", L"Caf\u00e9", REG_SZ, SzBytes(L"\u65e5\u672c"));
  PutValue(L"Bezel Button\\0000", L"Empty", REG_SZ, {});
  const std::string before = DumpEventTree();
  const std::wstring file = TempPath(L"orvo-settings-export.json");
  ProgramRun run = RunSettings({L"--export", file});
  ASSERT_EQ(run.exitCode, 0u) << Show(run);

  // Change it in every way the program can.
  ASSERT_EQ(RunSettings({L"--set", L"8553", L"--bezel", kSpecsheet}).exitCode, 0u);
  ASSERT_EQ(RunSettings({L"--keyboard", L"8606"}).exitCode, 0u);
  ASSERT_EQ(RunSettings({L"--remove", L"8604", L"--hotkey"}).exitCode, 0u);
  ASSERT_EQ(RunSettings({L"--set", L"7", L"--hotkey", kSpecsheet}).exitCode, 0u);
  ASSERT_NE(DumpEventTree(), before);

  run = RunSettings({L"--import", file});
  ASSERT_EQ(run.exitCode, 0u) << Show(run);
  // The import must bring back the exact dump, including the values other programs wrote.
  EXPECT_EQ(DumpEventTree(), before);
  // And the file exported from the restored tree is the same file.
  const std::wstring again = TempPath(L"orvo-settings-export-2.json");
  ASSERT_EQ(RunSettings({L"--export", again}).exitCode, 0u);
  // Rules out two empty files comparing equal.
  EXPECT_FALSE(ReadWholeFile(file).empty());
  EXPECT_EQ(ReadWholeFile(again), ReadWholeFile(file));
  ::DeleteFileW(file.c_str());
  ::DeleteFileW(again.c_str());
}

TEST_F(SettingsCliTest, ARefusedCommandChangesNothingAndSaysWhyInOneLine) {
  const std::wstring exported = TempPath(L"orvo-settings-good.json");
  ASSERT_EQ(RunSettings({L"--export", exported}).exitCode, 0u);
  // A good export, cut short: everything before the cut is valid, and still nothing is written.
  const std::string good = ReadWholeFile(exported);
  ::DeleteFileW(exported.c_str());
  // Ensures the export is large enough that cutting it in half leaves a real prefix.
  ASSERT_GT(good.size(), 200u);
  // This entry is written before "before" is taken, so every refused case must also leave it as it
  // is.
  ASSERT_EQ(RunSettings({L"--set", L"9", L"--bezel", kSpecsheet, L"--name", L"Before"}).exitCode, 0u);
  const std::string before = DumpEventTree();

  std::string wrongNumber = good;
  // "\"number\": 8553" is 14 characters; 85530 is above the largest number the tests accept
  // (65535).
  wrongNumber.replace(wrongNumber.find("\"number\": 8553"), 14, "\"number\": 85530");
  // "/" written as an overlong sequence, and a surrogate encoded as if it were a character:
  // neither is UTF-8, and neither may reach the registry as some other text.
  std::string overlong = good;
  overlong.replace(overlong.find("Screen Rotate"), 13, "Screen\xC0\xAFRotate");
  std::string surrogate = good;
  surrogate.replace(surrogate.find("Screen Rotate"), 13, "Screen\xED\xA0\x80Rotate");
  // One row per refusal: its name, the arguments, the import file's content (empty means no file
  // is added), the expected exit code and a phrase that stderr must contain. Exit 1 is for bad
  // arguments, 3 for bad imports and 5 for unusable programs.
  const struct {
    const char* row;
    std::vector<std::wstring> args;
    std::string file;
    DWORD code;
    const char* says;
  } cases[] = {
      {"truncated import", {L"--import"}, good.substr(0, good.size() / 2), 3, "not a valid export"},
      {"number out of range in import", {L"--import"}, wrongNumber, 3, "not a valid export"},
      {"overlong UTF-8 in import", {L"--import"}, overlong, 3, "not UTF-8"},
      {"encoded surrogate in import", {L"--import"}, surrogate, 3, "not UTF-8"},
      {"import file over 16 MB", {L"--import"}, good + std::string(16 * 1024 * 1024, ' '), 3, "larger than 16 MB"},
      {"missing import file", {L"--import", L"C:\\no such folder\\x.json"}, "", 3, "does not exist"},
      {"a program that is not there",
       {L"--set", L"9", L"--bezel", L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\gone.exe -x"},
       "",
       5,
       "not saved"},
      {"a file that is no program", {L"--set", L"9", L"--bezel", L"C:\\windows\\win.ini"}, "", 5, "not a program"},
      {"a blank before the quoted program",
       {L"--set", L"9", L"--bezel", L" \"" + kSpecsheet + L"\" -x"},
       "",
       5,
       "not saved"},
      {"unknown argument", {L"--frobnicate"}, "", 1, "unknown argument"},
      {"number too big", {L"--keyboard", L"70000"}, "", 1, "70000"},
      {"name reserved for the toggle",
       {L"--set", L"9", L"--bezel", kSpecsheet, L"--name", L"Virtual Keyboard"},
       "",
       1,
       "reserved"},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> args = c.args;
    // For rows with content, the temp file's path is appended as --import's argument and the file
    // is written before the run. The missing-file row carries its own path.
    if (!c.file.empty()) args.push_back(std::wstring(L"") + TempPath(L"orvo-settings-damaged.json"));
    if (!c.file.empty()) WriteTempFile(L"orvo-settings-damaged.json", c.file);
    const ProgramRun run = RunSettings(args);
    EXPECT_EQ(run.exitCode, c.code) << c.row << "\n" << Show(run);
    // Each refusal gives exactly one stderr line, starting with the program's prefix, prints
    // nothing on standard output and leaves the tree unchanged.
    EXPECT_EQ(Lines(run.err), 1u) << c.row << "\n" << Show(run);
    EXPECT_EQ(run.err.rfind("jumpdeck-settings: ", 0), 0u) << c.row << "\n" << Show(run);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.row << "\n" << Show(run);
    EXPECT_TRUE(run.out.empty()) << c.row << "\n" << Show(run);
    EXPECT_EQ(DumpEventTree(), before) << c.row;
  }
  ::DeleteFileW(TempPath(L"orvo-settings-damaged.json").c_str());
}

}  // namespace
}  // namespace settingstest
