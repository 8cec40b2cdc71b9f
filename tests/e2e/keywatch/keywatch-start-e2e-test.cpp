// Command lines that other programs write into the Event tree, started under Wine the way
// Windows finds their program: a bare name through the search folders, ".exe" added to a name
// without one; and the planted "C:\Program.exe" and "...\Orvotek\Orvo.exe" never run.
#include <windows.h>

#include <algorithm>

#include "common/registry-win.h"
#include "standins/sim-client.h"
#include "standins/sim-paths.h"
#include "tests/e2e/keywatch/keywatch-session.h"

namespace kwtest {
namespace {

// SetUp and TearDown delete this whole tree, so bezel buttons configured by one test never reach
// the next.
constexpr wchar_t kEventKey[] = L"Software\\Orvotek\\Orvo Jumpdeck\\Event";
// The trailing backslash lets Press append the four-digit button name directly.
constexpr wchar_t kBezelKey[] = L"Software\\Orvotek\\Orvo Jumpdeck\\Event\\Bezel Button\\";
// Every path in Copies() gets a copy of this one recorder, so the image in a start record is what
// tells which copy ran.
constexpr wchar_t kRecorder[] = L"C:\\OrvoSim\\bin\\recorder.exe";
constexpr wchar_t kPathFolder[] = L"C:\\OrvoSim\\pathbin";
constexpr wchar_t kAppFolder[] = L"C:\\Program Files\\App";
constexpr wchar_t kRotor[] = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor.exe";
constexpr wchar_t kRotorAway[] = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor.exe.away";
// Copies sit at these paths too; the second test checks that no start record ever names one of
// them as its image.
const wchar_t* const kPlanted[] = {L"C:\\Program.exe", L"C:\\Program Files\\Orvotek\\Orvo.exe"};

// Images are compared after lowering both sides, so a recorded path that differs from the expected
// one only in case still matches.
std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), ::towlower);
  return text;
}

// The buffer starts zeroed, so a failed call yields an empty string rather than garbage.
std::wstring SystemFolder() {
  wchar_t buffer[MAX_PATH] = {};
  ::GetSystemDirectoryW(buffer, MAX_PATH);
  return buffer;
}


// Where a 32-bit program in System32 really lies: WOW64 redirects it to SysWOW64, and the
// stand-in records its real image path.
std::wstring ImageFolderOfSystem() {
  BOOL wow64 = FALSE;
  wchar_t buffer[MAX_PATH] = {};
  // SysWOW64 is used only when the call succeeds, reports WOW64 and the folder is found; any other
  // outcome falls back to System32.
  if (::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64 && ::GetSystemWow64DirectoryW(buffer, MAX_PATH)) {
    return buffer;
  }
  return SystemFolder();
}

class KeywatchStartTest : public KeywatchTest {
protected:
  // The base SetUp resets the machine first; the folders are created before the copies because
  // CopyFileW does not create missing folders, and a failed copy stops SetUp.
  void SetUp() override {
    KeywatchTest::SetUp();
    orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey);
    ::CreateDirectoryW(kPathFolder, nullptr);
    ::CreateDirectoryW(kAppFolder, nullptr);
    for (const std::wstring& copy : Copies()) {
      ASSERT_TRUE(::CopyFileW(kRecorder, copy.c_str(), FALSE)) << Narrow(copy) << ": " << ::GetLastError();
    }
    // keywatch inherits this process's PATH; the stand-in folder goes last, as PATH is searched last.
    wchar_t path[32767] = {};
    ::GetEnvironmentVariableW(L"PATH", path, 32767);
    // Kept so TearDown can put PATH back; 32767 characters is the largest value an environment
    // variable can hold.
    savedPath_ = path;
    ::SetEnvironmentVariableW(L"PATH", (savedPath_ + L";" + kPathFolder).c_str());
  }
  // TearDown undoes SetUp, including moving rotor back when a test moved it away and failed before
  // restoring it; RemoveDirectoryW only removes the App folder once its copy is gone.
  void TearDown() override {
    ::SetEnvironmentVariableW(L"PATH", savedPath_.c_str());
    for (const std::wstring& copy : Copies()) ::DeleteFileW(copy.c_str());
    ::RemoveDirectoryW(kAppFolder);
    if (::GetFileAttributesW(kRotorAway) != INVALID_FILE_ATTRIBUTES) ::MoveFileExW(kRotorAway, kRotor, MOVEFILE_REPLACE_EXISTING);
    orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey);
    KeywatchTest::TearDown();
  }
  // SetUp and TearDown both call this, so the files created and the files deleted are always the
  // same list.
  static std::vector<std::wstring> Copies() {
    std::vector<std::wstring> copies = {
        std::wstring(kProductFolder) + L"\\notepad.exe",   // the application's folder comes first
        std::wstring(kProductFolder) + L"\\rundll32.exe",
        std::wstring(kProductFolder) + L"\\wmplayer.exe",
        std::wstring(kAppFolder) + L"\\tool.exe",
        std::wstring(kPathFolder) + L"\\orvoonpath.exe",
        SystemFolder() + L"\\orvosysprobe.exe",
    };
    for (const wchar_t* planted : kPlanted) copies.push_back(planted);
    return copies;
  }
  // Configures bezel button `number`, presses it, and returns what keywatch started.
  std::vector<orvosim::StartRecord> Press(std::uint16_t number, const std::wstring& line) {
    // Four digits plus the terminator fit; button 100 becomes "0100".
    wchar_t name[8];
    ::wsprintfW(name, L"%04d", number);
    const orvo::ScopedKey key = orvo::CreateKey(HKEY_CURRENT_USER, std::wstring(kBezelKey) + name);
    EXPECT_TRUE(key);
    orvo::WriteStringValue(key.get(), L"ActionName", L"Other program");
    orvo::WriteStringValue(key.get(), L"ApplicationPath", line);
    // The button number goes into the answer low byte first: 258 gives {0x02, 0x01, 0, 0}.
    orvosim::SetAnswer(131, {static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8), 0, 0});
    // Counted before the press, so only records appended by this press are looked at.
    const std::size_t before = orvosim::StartedPrograms().size();
    SendKeywatch(1, 4);
    EXPECT_TRUE(keywatch.Settle());
    // Filtered by this keywatch's pid, independently of the shared counters behind
    // NewStartRecords.
    const DWORD pid = ::GetProcessId(keywatch.Handle());
    std::vector<orvosim::StartRecord> starts;
    const auto all = orvosim::StartedPrograms();
    for (std::size_t i = before; i < all.size(); ++i) {
      if (all[i].parentPid == pid) starts.push_back(all[i]);
    }
    return starts;
  }
  std::wstring savedPath_;
};

TEST_F(KeywatchStartTest, CommandLinesStartTheProgramWindowsWouldFind) {
  StartReady();
  const struct {
    const wchar_t* line;
    std::wstring image;
  } rows[] = {
      {L"notepad.exe C:\\x.txt", std::wstring(kProductFolder) + L"\\notepad.exe"},
      {L"rundll32.exe shell32.dll,Control_RunDLL", std::wstring(kProductFolder) + L"\\rundll32.exe"},
      {L"wmplayer /prefetch:1", std::wstring(kProductFolder) + L"\\wmplayer.exe"},
      {L"C:\\Program Files\\App\\tool -x", std::wstring(kAppFolder) + L"\\tool.exe"},
      {L"orvoonpath --go now", std::wstring(kPathFolder) + L"\\orvoonpath.exe"},
      {L"orvosysprobe a b", ImageFolderOfSystem() + L"\\orvosysprobe.exe"},
      {L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor.exe -r 90", kRotor},
      {L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor -r 90", kRotor},
  };
  // Each row gets its own button number, so no row's configuration overwrites another's.
  std::uint16_t number = 1;
  for (const auto& row : rows) {
    const auto starts = Press(number++, row.line);
    // ASSERT rather than EXPECT, so starts[0] is never read from an empty vector.
    ASSERT_EQ(starts.size(), 1u) << Narrow(row.line) << ": " << starts.size() << " starts";
    EXPECT_EQ(Lower(starts[0].image), Lower(row.image)) << Narrow(row.line);
    // The recorded command line must equal the configured one exactly, even when the program was
    // found by search or by adding ".exe".
    EXPECT_EQ(starts[0].commandLine, row.line) << "the program gets the line as configured";
  }
}

TEST_F(KeywatchStartTest, PlantedProgramsNeverRunWithTheConfiguredProgramPresentOrMissing) {
  StartReady();
  const std::wstring lines[] = {kRotor, std::wstring(kRotor) + L" -r 90",
                                L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor -r 90"};
  std::uint16_t number = 100;
  // The pass with rotor present runs first; the second pass moves rotor away, and TearDown moves
  // it back.
  for (const bool present : {true, false}) {
    if (!present) {
      ASSERT_TRUE(::MoveFileExW(kRotor, kRotorAway, MOVEFILE_REPLACE_EXISTING)) << ::GetLastError();
    }
    for (const std::wstring& line : lines) {
      const auto starts = Press(number++, line);
      for (const auto& start : starts) {
        for (const wchar_t* planted : kPlanted) {
          EXPECT_NE(Lower(start.image), Lower(planted)) << Narrow(line) << (present ? "" : " (rotor missing)");
        }
      }
      if (present) {
        EXPECT_EQ(starts.size(), 1u) << Narrow(line);
        if (!starts.empty()) {
          EXPECT_EQ(Lower(starts[0].image), Lower(kRotor)) << Narrow(line);
        }
      } else {
        // When something did start, the message names the first image to show what ran instead.
        EXPECT_TRUE(starts.empty()) << Narrow(line) << ": " << (starts.empty() ? "" : Narrow(starts[0].image));
      }
    }
  }
}

}  // namespace
}  // namespace kwtest
