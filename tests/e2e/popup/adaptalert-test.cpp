// The installed adaptalert.exe, copied beside a recording slidecard.dll: which popup it asks
// for (title, message, icon path, program path) for each cached adapter state, and its exit
// code on every path.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <cwchar>
#include <optional>
#include <vector>

#include "common/com-owner-win.h"
#include "common/registry-win.h"
#include "generated/catalogue-expected.h"
#include "standins/sim-client.h"
#include "standins/sim-record.h"
#include "standins/slidecard-recorder.h"
#include "tests/e2e/popup/popup-e2e-support.h"

namespace orvotest {
namespace {

// Holds the cached adapter state in its CommandType0f value. The fixture deletes the whole tree
// before and after each test, and every case deletes it again, so no state is carried from one run
// to the next.
constexpr wchar_t kDataKey[] = L"Software\\Orvotek\\Orvo Jumpdeck\\Data";

// Gives the text adaptalert should show for row 19 or row 20; any id other than 19 gets the row-20
// text. The block whose language id equals the user-interface language wins, so 0x0407 gives the
// German row. When the catalogue has no block for that language, the English (0x0409) block is
// used.
std::wstring ExpectedRow(int id) {
  // The prefix's user-interface language decides; rows come from its block or English.
  const LANGID ui = ::GetUserDefaultUILanguage();
  const orvo::catalogue::LanguageRows* english = nullptr;
  // Keeps scanning past English while it looks for the user-interface language, and returns at the
  // first block that matches it.
  for (const auto& rows : orvo::catalogue::kLanguages) {
    if (rows.languageId == 0x0409) english = &rows;
    if (rows.languageId == ui) return id == 19 ? rows.lowPower : rows.lowerCapacity;
  }
  return id == 19 ? english->lowPower : english->lowerCapacity;
}

// Splits on every tab, keeping empty fields. "a\t\tb" gives {"a", "", "b"}, a trailing tab gives a
// trailing empty field, and an empty line gives one empty field. So four fields means exactly
// three tabs.
std::vector<std::wstring> Split(const std::wstring& line) {
  std::vector<std::wstring> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find(L'\t', start)) != std::wstring::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// The recording slidecard.dll, built (and packed in the test kit) in a folder beside this program.
std::wstring SlidecardRecorder() { return orvotest::BesideThisProgram(L"slidecard-recorder\\slidecard.dll"); }

// Puts a copy of the installed adaptalert.exe in a temporary folder beside the recording
// slidecard.dll. The program then finds the recorder in its own folder, and every popup it asks
// for is written to the calls log instead of being shown.
class AdaptalertTest : public ::testing::Test {
protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The folder name is fixed and reused across runs. CreateDirectoryW's failure when the folder
    // exists is ignored, and CopyFileW with FALSE overwrites the older copies.
    folder_ = std::wstring(temp) + L"orvo-adaptalert-test";
    ::CreateDirectoryW(folder_.c_str(), nullptr);
    ASSERT_TRUE(::CopyFileW(ProductPath(L"adaptalert.exe").c_str(), (folder_ + L"\\adaptalert.exe").c_str(), FALSE))
        << "adaptalert.exe not installed, error " << ::GetLastError();
    const std::wstring recorder = SlidecardRecorder();
    ASSERT_TRUE(::CopyFileW(recorder.c_str(), (folder_ + L"\\slidecard.dll").c_str(), FALSE))
        << "no recording slidecard.dll at " << recorder;
    ASSERT_TRUE(orvo::DeleteKeyTree(HKEY_CURRENT_USER, kDataKey));
    // Empties the calls log, so that only calls made during this test are read back.
    orvosim::ClearRecord(orvosim::kSlidecardCallsLog);
  }
  void TearDown() override { orvo::DeleteKeyTree(HKEY_CURRENT_USER, kDataKey); }

  // Runs the copy in its folder; its exit code, or nullopt when it does not end in 15 s.
  std::optional<DWORD> RunAdaptalert() {
    // The path is quoted because the temporary folder may contain spaces. The buffer is writable
    // because CreateProcessW may modify it.
    std::wstring commandLine = L"\"" + folder_ + L"\\adaptalert.exe\"";
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    // The copy's folder is passed as the new process's current directory.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder_.c_str(), &si,
                          &pi)) {
      ADD_FAILURE() << "CreateProcessW failed, error " << ::GetLastError();
      return std::nullopt;
    }
    const orvo::ScopedHandle process(pi.hProcess);
    const orvo::ScopedHandle thread(pi.hThread);
    // A run that has not ended after 15 s is terminated. Its nullopt then fails the caller's
    // ASSERT.
    if (::WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0) {
      ::TerminateProcess(pi.hProcess, 1);
      return std::nullopt;
    }
    // A nonzero sentinel that stays in place if the exit code cannot be read, so the zero check
    // then fails.
    DWORD code = 0xdeadbeef;
    ::GetExitCodeProcess(pi.hProcess, &code);
    return code;
  }

  std::wstring folder_;
};

// Binary writes the case's bytes as REG_BINARY. Dword writes REG_DWORD 2 and ignores the bytes.
// EmptyBinary writes a zero-length REG_BINARY. Absent leaves out the whole key, not just the
// value.
enum class Stored { Binary, Dword, Absent, EmptyBinary };

struct StateCase {
  const char* name;
  Stored stored;
  std::vector<std::uint8_t> bytes;
  // 19 or 20 is the row passed to ExpectedRow for the popup's message.
  int row;  // 0: no popup
};

// A first byte of 2 gives row 20 and 3 gives row 19; 0 and 1 give no popup. Bytes after the first
// four do not change the outcome. REG_DWORD 2 has the same four bytes as "02 00 00 00" in memory,
// yet it gives no popup, so the value's type counts.
TEST_F(AdaptalertTest, AsksForOnePopupOnlyForAWeakAdapter) {
  std::printf("user interface language 0x%04x\n", ::GetUserDefaultUILanguage());
  const StateCase cases[] = {
      {"02 00 00 00", Stored::Binary, {2, 0, 0, 0}, 20},
      {"03 00 00 00", Stored::Binary, {3, 0, 0, 0}, 19},
      {"01 00 00 00", Stored::Binary, {1, 0, 0, 0}, 0},
      {"00 00 00 00", Stored::Binary, {0, 0, 0, 0}, 0},
      {"03 followed by 4 more bytes", Stored::Binary, {3, 0, 0, 0, 2, 2, 2, 2}, 19},
      {"REG_DWORD 2", Stored::Dword, {}, 0},
      {"empty REG_BINARY", Stored::EmptyBinary, {}, 0},
      {"absent", Stored::Absent, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty log and no key, so a popup from one case is never counted in
    // the next.
    orvosim::ClearRecord(orvosim::kSlidecardCallsLog);
    ASSERT_TRUE(orvo::DeleteKeyTree(HKEY_CURRENT_USER, kDataKey));
    if (c.stored != Stored::Absent) {
      const orvo::ScopedKey key = orvo::CreateKey(HKEY_CURRENT_USER, kDataKey);
      ASSERT_TRUE(key);
      if (c.stored == Stored::Dword) {
        ASSERT_TRUE(orvo::WriteDwordValue(key.get(), L"CommandType0f", 2));
      } else {
        ASSERT_TRUE(orvo::WriteBinaryValue(key.get(), L"CommandType0f", c.bytes.data(), c.bytes.size()));
      }
    }
    const std::optional<DWORD> code = RunAdaptalert();
    ASSERT_TRUE(code.has_value()) << "adaptalert did not end";
    // The exit code is zero on every path, whether or not a popup was asked for.
    EXPECT_EQ(*code, 0u);
    const auto calls = orvosim::ReadRecordLines(orvosim::kSlidecardCallsLog);
    if (c.row == 0) {
      // The streamed message, and so calls.front(), is evaluated only when the check fails, that
      // is, only when calls is not empty.
      EXPECT_TRUE(calls.empty()) << "unexpected popup: " << orvosim::ToUtf8(calls.front());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    // Each recorded line is the title, message, icon path and program path, separated by tabs.
    const auto fields = Split(calls.front());
    ASSERT_EQ(fields.size(), 4u) << orvosim::ToUtf8(calls.front());
    EXPECT_EQ(fields[0], L"Orvo Smart Adapter");
    EXPECT_EQ(fields[1], ExpectedRow(c.row)) << orvosim::ToUtf8(fields[1]);
    EXPECT_EQ(fields[2], L"Images\\deckicon.ico");
    // The program path is absolute and does not depend on the folder the copy runs from.
    EXPECT_EQ(fields[3], L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\powerguide.exe");
  }
}

// What a screen reader hears when the installed adaptalert shows its warning through the real
// slidecard.dll: the MSAA alert event from the popup's window, whose accessible object is read
// across the process boundary. (Wine 8 has no UI Automation notification to listen to; the
// slidecard win tests see that one raised through their recording stand-in.)
struct AlertSeen {
  // Written by the hook callback and read by the test's loop. An out-of-context hook calls back on
  // the thread that set it, while that thread pumps messages, so both run on one thread.
  static inline HWND window = nullptr;
  // Keeps only an alert for the client object of a window of the popup's class; later matches
  // overwrite earlier ones. The && chain calls GetClassNameW only once the event, object and child
  // already match.
  static void CALLBACK Record(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
    wchar_t name[64] = {};
    if (event == EVENT_SYSTEM_ALERT && object == OBJID_CLIENT && child == CHILDID_SELF &&
        ::GetClassNameW(hwnd, name, 64) && std::wstring(name) == kPopupName) {
      window = hwnd;
    }
  }
};

TEST_F(AdaptalertTest, ScreenReadersHearTheWarningInTheUsersLanguage) {
  wchar_t expected[16] = {};
  // The variable is parsed as hexadecimal. When it is unset, the test runs in whatever language
  // the prefix has and checks nothing about it.
  if (::GetEnvironmentVariableW(L"ORVO_EXPECT_UI_LANGUAGE", expected, 16)) {
    // The run for a language other than the prefix's: it must really be in force.
    ASSERT_EQ(::GetUserDefaultUILanguage(), std::wcstoul(expected, nullptr, 16))
        << "LANG did not set the user-interface language";
  }
  std::printf("user interface language 0x%04x\n", ::GetUserDefaultUILanguage());
  // The apartment is needed for AccessibleObjectFromEvent to hand back a proxy to the popup's
  // accessible object in the other process.
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    const orvo::ScopedKey key = orvo::CreateKey(HKEY_CURRENT_USER, kDataKey);
    ASSERT_TRUE(key);
    const std::uint8_t weak[] = {2, 0, 0, 0};
    // The weak state whose first byte is 2, which the first test shows asks for row 20. The key is
    // closed at the end of this block, before adaptalert starts.
    ASSERT_TRUE(orvo::WriteBinaryValue(key.get(), L"CommandType0f", weak, sizeof(weak)));
  }
  // A static that outlives a single test, so it is cleared before the hook is set.
  AlertSeen::window = nullptr;
  // Thread and process ids of 0 take the alert events of every process.
  const HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_SYSTEM_ALERT, nullptr, AlertSeen::Record, 0, 0,
                                               WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  // The installed program in the product folder, with the real popup library and pictures.
  std::wstring commandLine = L"\"" + ProductPath(L"adaptalert.exe") + L"\"";
  STARTUPINFOW si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, kProductDir, &si, &pi))
      << ::GetLastError();
  const orvo::ScopedHandle process(pi.hProcess);
  const orvo::ScopedHandle thread(pi.hThread);
  const ULONGLONG end = ::GetTickCount64() + 10000;
  MSG msg;
  // Pumping messages is what lets the out-of-context callback run. Each wait returns on new input
  // or after 20 ms, and the loop gives up after 10 s.
  while (!AlertSeen::window && ::GetTickCount64() < end) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  ::UnhookWinEvent(hook);
  const HWND popup = AlertSeen::window;
  ASSERT_NE(popup, nullptr) << "no alert event from a popup within 10 s";
  {
    orvo::ComOwner<IAccessible> object;
    VARIANT child;
    // Initialised before the call, which writes the child id into it.
    child.vt = VT_EMPTY;
    const HRESULT hr =
        ::AccessibleObjectFromEvent(popup, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, object.put(), &child);
    ASSERT_EQ(hr, S_OK) << std::hex << "AccessibleObjectFromEvent: 0x" << hr;
    ASSERT_TRUE(object);
    BSTR name = nullptr;
    ASSERT_EQ(object->get_accName(child, &name), S_OK);
    // The name must be the popup's title. The length comes from SysStringLen rather than from a
    // terminator.
    EXPECT_EQ(std::wstring(name, ::SysStringLen(name)), L"Orvo Smart Adapter");
    ::SysFreeString(name);
    BSTR value = nullptr;
    ASSERT_EQ(object->get_accValue(child, &value), S_OK);
    const std::wstring message(value, ::SysStringLen(value));
    ::SysFreeString(value);
    // Row 20, the same row the weak state produced in the first test.
    EXPECT_EQ(message, ExpectedRow(20)) << orvosim::ToUtf8(message);
    std::printf("heard: %s\n", orvosim::ToUtf8(message).c_str());
  }
  ::PostMessageW(popup, WM_CLOSE, 0, 0);
  // The popup was closed by the WM_CLOSE just posted, and adaptalert must then exit within 10 s.
  EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0) << "adaptalert did not end";
  ::CoUninitialize();
}

}  // namespace
}  // namespace orvotest
