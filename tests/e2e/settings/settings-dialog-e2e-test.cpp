// The installed jumpdeck-settings.exe's dialog, driven through its controls with window
// messages as a screen reader or test tool would, against the running keywatch: what the
// dialog writes, what it says a press will do, and that a press then does it.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/registry-win.h"
#include "common/scoped-handle.h"
#include "settings/history/recent-presses-ids.h"
#include "settings/settings-ids.h"
#include "standins/sim-paths.h"
#include "tests/e2e/actions/actions-e2e-fixture.h"
#include "tests/e2e/settings/settings-e2e.h"

namespace settingstest {
namespace {

const std::wstring kProduct = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\";
const std::wstring kSpecsheet = kProduct + L"specsheet.exe";
constexpr wchar_t kTitle[] = L"Orvo Jumpdeck Button Settings";

struct Found {
  DWORD pid;
  HWND owner;  // nullptr: any
  HWND exclude;
  HWND window;
};

// A visible top-level dialog-class window of process `pid`.
HWND FindDialogOf(DWORD pid, HWND exclude = nullptr) {
  Found found{pid, nullptr, exclude, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* f = reinterpret_cast<Found*>(param);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        wchar_t cls[64] = {};
        ::GetClassNameW(window, cls, 64);
        if (pid == f->pid && window != f->exclude && ::IsWindowVisible(window) && std::wstring(cls) == L"#32770") {
          f->window = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

std::wstring TextOf(HWND window) {
  wchar_t text[4096] = {};
  ::SendMessageW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
  return text;
}

// The texts of a message box's static controls, joined.
std::wstring StaticTexts(HWND box) {
  std::wstring all;
  ::EnumChildWindows(
      box,
      [](HWND child, LPARAM param) -> BOOL {
        wchar_t cls[64] = {};
        ::GetClassNameW(child, cls, 64);
        if (std::wstring(cls) == L"Static") *reinterpret_cast<std::wstring*>(param) += TextOf(child) + L"|";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

std::optional<std::wstring> Sz(const std::wstring& keyUnderEvent, const wchar_t* name) {
  const orvo::ScopedKey key =
      orvo::OpenKey(HKEY_CURRENT_USER, std::wstring(kEventKey) + L"\\" + keyUnderEvent, KEY_READ);
  return key ? orvo::ReadStringValue(key.get(), name) : std::nullopt;
}
std::optional<std::uint32_t> Dword(const std::wstring& keyUnderEvent, const wchar_t* name) {
  const orvo::ScopedKey key =
      orvo::OpenKey(HKEY_CURRENT_USER, std::wstring(kEventKey) + L"\\" + keyUnderEvent, KEY_READ);
  return key ? orvo::ReadDwordValue(key.get(), name) : std::nullopt;
}

// One running settings dialog.
class SettingsWindow {
 public:
  ~SettingsWindow() {
    if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) ::TerminateProcess(process_.get(), 1);
  }
  ::testing::AssertionResult Start() {
    std::wstring line = std::wstring(L"\"") + kSettingsExe + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(kSettingsExe, line.data(), nullptr, nullptr, FALSE, 0, nullptr, kProduct.c_str(), &startup,
                          &process)) {
      return ::testing::AssertionFailure() << "CreateProcess " << ::GetLastError();
    }
    process_.reset(process.hProcess);
    ::CloseHandle(process.hThread);
    pid_ = process.dwProcessId;
    if (!orvosim::WaitFor([&] { return (dialog_ = FindDialogOf(pid_)) != nullptr; }, 20000)) {
      return ::testing::AssertionFailure() << "no dialog appeared";
    }
    return ::testing::AssertionSuccess();
  }
  HWND Dialog() const { return dialog_; }
  DWORD Pid() const { return pid_; }
  HANDLE Process() const { return process_.get(); }
  HWND Control(int id) const { return ::GetDlgItem(dialog_, id); }
  std::wstring Text(int id) const { return TextOf(Control(id)); }
  void SetText(int id, const std::wstring& text) const {
    ::SendMessageW(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // A click as the button reports it to the dialog; returns once the dialog has handled it.
  void Click(int id) const {
    ::SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Control(id)));
  }
  // For a click that opens a modal box: returns at once.
  void PostClick(int id) const {
    ::PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Control(id)));
  }
  void Choose(int radio) const {
    ::SendMessageW(Control(IDC_PROGRAM_CHOICE), BM_SETCHECK, radio == IDC_PROGRAM_CHOICE ? BST_CHECKED : BST_UNCHECKED,
                   0);
    ::SendMessageW(Control(IDC_KEYBOARD_CHOICE), BM_SETCHECK,
                   radio == IDC_KEYBOARD_CHOICE ? BST_CHECKED : BST_UNCHECKED, 0);
    Click(radio);
  }
  // Selects an entry through the "new entry" row, as the keyboard user would: kind, number, Add or find.
  void Select(bool hotkey, const std::wstring& number) const {
    ::SendMessageW(Control(IDC_ADD_KIND), CB_SETCURSEL, hotkey ? 1 : 0, 0);
    SetText(IDC_ADD_NUMBER, number);
    Click(IDC_ADD);
  }
  int Rows() const { return static_cast<int>(::SendMessageW(Control(IDC_ENTRIES), LVM_GETITEMCOUNT, 0, 0)); }
  // A cell of the list; the list lives in the dialog's process, so its text is fetched there.
  std::wstring Cell(int row, int column) const {
    constexpr int kChars = 1024;
    struct Remote {
      LVITEMW item;
      wchar_t text[kChars];
    };
    const orvo::ScopedHandle process(
        ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid_));
    if (!process) return L"(cannot open the dialog's process: " + std::to_wstring(::GetLastError()) + L")";
    void* remote = ::VirtualAllocEx(process.get(), nullptr, sizeof(Remote), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!remote) return L"(no memory in the dialog's process: " + std::to_wstring(::GetLastError()) + L")";
    Remote local = {};
    local.item.iSubItem = column;
    local.item.cchTextMax = kChars;
    local.item.pszText = reinterpret_cast<Remote*>(remote)->text;
    SIZE_T moved = 0;
    ::WriteProcessMemory(process.get(), remote, &local, sizeof(local), &moved);
    const LRESULT chars = ::SendMessageW(Control(IDC_ENTRIES), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(remote));
    ::ReadProcessMemory(process.get(), remote, &local, sizeof(local), &moved);
    ::VirtualFreeEx(process.get(), remote, 0, MEM_RELEASE);
    local.text[kChars - 1] = 0;
    if (chars == 0) return L"(no text: " + std::to_wstring(chars) + L")";
    return local.text;
  }
  // The list's "what a press does" for the entry with that key name.
  std::wstring RowAction(const std::wstring& keyName) const {
    std::wstring seen;
    for (int row = 0; row < Rows(); ++row) {
      const std::wstring key = Cell(row, 0);
      if (key == keyName) return Cell(row, 3);
      seen += L" " + key;
    }
    return L"(no row " + keyName + L" among" + seen + L")";
  }
  // A click that may open a modal box: true when the dialog has handled it without one.
  bool ClickWithoutQuestion(int id) const {
    std::atomic<bool> handled{false};
    std::thread click([&] {
      Click(id);
      handled = true;
    });
    HWND box = nullptr;
    orvosim::WaitFor([&] { return handled || (box = FindDialogOf(pid_, dialog_)) != nullptr; }, 20000);
    if (box) ::PostMessageW(box, WM_COMMAND, IDNO, 0);
    click.join();
    return box == nullptr;
  }
  // The modal box the dialog has opened, once it is there.
  HWND WaitForBox() const {
    HWND box = nullptr;
    orvosim::WaitFor([&] { return (box = FindDialogOf(pid_, dialog_)) != nullptr; }, 10000);
    return box;
  }

 private:
  orvo::ScopedHandle process_;
  DWORD pid_ = 0;
  HWND dialog_ = nullptr;
};

class SettingsDialogTest : public kwtest::ActionsTest {};

TEST_F(SettingsDialogTest, ChangesThroughTheDialogAreWhatTheNextPressDoes) {
  StartReady();
  ASSERT_EQ(RunSettings({L"--defaults"}).exitCode, 0u);
  SettingsWindow window;
  ASSERT_TRUE(window.Start());
  EXPECT_EQ(TextOf(window.Dialog()), kTitle);
  EXPECT_EQ(window.Rows(), 8);

  // A program with arguments on a bezel button.
  window.Select(false, L"8606");
  EXPECT_EQ(window.Text(IDC_NAME), L"Home");
  window.Choose(IDC_PROGRAM_CHOICE);
  window.SetText(IDC_NAME, L"Sheet");
  window.SetText(IDC_PROGRAM, kSpecsheet);
  window.SetText(IDC_ARGUMENTS, L"-x \"a b\"");
  EXPECT_EQ(window.Text(IDC_CONSEQUENCE), L"A press starts " + kSpecsheet + L" with -x \"a b\".");
  window.Click(IDC_SAVE);
  EXPECT_EQ(Sz(L"Bezel Button\\8606", L"ApplicationPath"), L"\"" + kSpecsheet + L"\" -x \"a b\"");
  EXPECT_EQ(Sz(L"Bezel Button\\8606", L"ActionName"), L"Sheet");

  // Another button becomes the keyboard toggle.
  window.Select(false, L"8553");
  window.Choose(IDC_KEYBOARD_CHOICE);
  EXPECT_FALSE(::IsWindowEnabled(window.Control(IDC_PROGRAM)));
  EXPECT_EQ(window.Text(IDC_CONSEQUENCE), L"A press toggles the touch keyboard.");
  window.Click(IDC_SAVE);
  EXPECT_EQ(Sz(L"Bezel Button\\8553", L"ActionName"), L"Virtual Keyboard");
  EXPECT_EQ(Dword(L"Bezel Button\\8553", L"Show"), 0u);

  // "Try it" is a press through the running keywatch, with nothing restarted.
  Starts();
  window.Select(false, L"8606");
  window.Click(IDC_TRY);
  const auto starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(kwtest::Lower(starts[0].image), kwtest::Lower(kSpecsheet));
  EXPECT_EQ(starts[0].commandLine, L"\"" + kSpecsheet + L"\" -x \"a b\"");
  orvosim::ClearRecord(orvosim::kTabtipLog);
  window.Select(false, L"8553");
  window.Click(IDC_TRY);
  ASSERT_TRUE(keywatch.Settle());
  const auto shown = orvosim::ReadRecordLines(orvosim::kTabtipLog);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(L"shown"), std::wstring::npos) << kwtest::Narrow(shown[0]);
  EXPECT_EQ(Dword(L"Bezel Button\\8553", L"Show"), 1u);
  // The button's own press closes it again.
  kwtest::SendKeywatch(2, 8553);
  ASSERT_TRUE(keywatch.Settle());
  EXPECT_EQ(Dword(L"Bezel Button\\8553", L"Show"), 0u);

  // A setting that starts nothing is saved only when the user says so.
  window.Select(false, L"8605");
  const std::wstring gone = kProduct + L"gone.exe";
  window.SetText(IDC_PROGRAM, gone);
  window.SetText(IDC_ARGUMENTS, L"");
  EXPECT_EQ(window.Text(IDC_CONSEQUENCE), L"A press starts nothing: the program was not found.");
  window.PostClick(IDC_SAVE);
  HWND box = window.WaitForBox();
  ASSERT_NE(box, nullptr);
  EXPECT_NE(StaticTexts(box).find(L"starts nothing: the program was not found"), std::wstring::npos)
      << kwtest::Narrow(StaticTexts(box));
  ::PostMessageW(box, WM_COMMAND, IDNO, 0);
  ASSERT_TRUE(orvosim::WaitFor([&] { return !::IsWindow(box); }, 5000));
  ::SendMessageW(window.Dialog(), WM_NULL, 0, 0);  // the dialog has finished the click
  EXPECT_EQ(Sz(L"Bezel Button\\8605", L"ApplicationPath"), kProduct + L"rotor.exe");
  window.PostClick(IDC_SAVE);
  box = window.WaitForBox();
  ASSERT_NE(box, nullptr);
  ::PostMessageW(box, WM_COMMAND, IDYES, 0);
  ASSERT_TRUE(
      orvosim::WaitFor([&] { return Sz(L"Bezel Button\\8605", L"ApplicationPath") == L"\"" + gone + L"\""; }, 5000))
      << kwtest::Narrow(Sz(L"Bezel Button\\8605", L"ApplicationPath").value_or(L"(none)"));

  // Restore the defaults: every button does its default again.
  window.Select(true, L"77");
  EXPECT_EQ(window.Rows(), 9) << DumpEventTree();
  window.Click(IDC_DEFAULTS);
  EXPECT_EQ(window.Rows(), 8) << DumpEventTree();
  EXPECT_EQ(Sz(L"Bezel Button\\8606", L"ApplicationPath"), L"C:\\Program Files\\Windows Media Player\\wmplayer.exe");
  Starts();
  kwtest::SendKeywatch(2, 8553);
  const auto rotor = Starts();
  ASSERT_EQ(rotor.size(), 1u);
  EXPECT_EQ(kwtest::Lower(rotor[0].image), kwtest::Lower(kProduct + L"rotor.exe"));

  // A second window is refused politely; the first stays.
  SettingsWindow second;
  ASSERT_TRUE(second.Start());
  EXPECT_NE(StaticTexts(second.Dialog()).find(L"already open"), std::wstring::npos)
      << kwtest::Narrow(StaticTexts(second.Dialog()));
  ::PostMessageW(second.Dialog(), WM_COMMAND, IDOK, 0);
  ASSERT_EQ(::WaitForSingleObject(second.Process(), 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ::GetExitCodeProcess(second.Process(), &code);
  EXPECT_EQ(code, 1u);
  EXPECT_TRUE(::IsWindow(window.Dialog()));

  // Esc closes it.
  ::PostMessageW(window.Dialog(), WM_COMMAND, IDCANCEL, 0);
  ASSERT_EQ(::WaitForSingleObject(window.Process(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(keywatch.Exit(), std::optional<DWORD>(0));
}

// What the dialog says before and after a save is what the press then does: a program whose
// title is "Virtual Keyboard" stays a program, keyboard mode on an entry whose "Show" cannot be
// read previews what Save writes (a working toggle) and asks nothing, and after each save the
// label and the entry's row in the list say the same.
TEST_F(SettingsDialogTest, WhatTheDialogSaysBeforeAndAfterASaveIsWhatAPressDoes) {
  StartReady();
  ASSERT_EQ(RunSettings({L"--defaults"}).exitCode, 0u);
  const std::wstring titled = kProduct + L"Virtual Keyboard.exe";
  ASSERT_TRUE(::CopyFileW((kProduct + L"rotor.exe").c_str(), titled.c_str(), FALSE)) << ::GetLastError();
  PutValue(L"Bezel Button\\8607", L"Show", REG_BINARY, std::vector<BYTE>(8));
  SettingsWindow window;
  ASSERT_TRUE(window.Start());

  // A new entry, so the name comes from the program.
  window.Select(false, L"606");
  window.Choose(IDC_PROGRAM_CHOICE);
  window.SetText(IDC_NAME, L"");
  window.SetText(IDC_PROGRAM, titled);
  window.SetText(IDC_ARGUMENTS, L"");
  EXPECT_EQ(window.Text(IDC_CONSEQUENCE), L"A press starts " + titled + L".");
  EXPECT_TRUE(window.ClickWithoutQuestion(IDC_SAVE));
  EXPECT_EQ(Sz(L"Bezel Button\\0606", L"ActionName"), L"Virtual Keyboard.exe");
  EXPECT_EQ(window.Text(IDC_CONSEQUENCE), L"A press " + window.RowAction(L"0606") + L".");
  EXPECT_EQ(window.Text(IDC_CONSEQUENCE), L"A press starts " + titled + L".");
  Starts();
  kwtest::SendKeywatch(2, 606);
  const auto starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(kwtest::Lower(starts[0].image), kwtest::Lower(titled));

  window.Select(false, L"8607");
  EXPECT_EQ(window.Text(IDC_CONSEQUENCE), L"A press " + window.RowAction(L"8607") + L".");
  EXPECT_EQ(window.Text(IDC_CONSEQUENCE), L"A press starts nothing: the keyboard toggle has no \"Show\" value.");
  window.Choose(IDC_KEYBOARD_CHOICE);
  EXPECT_EQ(window.Text(IDC_CONSEQUENCE), L"A press toggles the touch keyboard.");
  EXPECT_TRUE(window.ClickWithoutQuestion(IDC_SAVE)) << "asked before saving a working toggle";
  EXPECT_EQ(Dword(L"Bezel Button\\8607", L"Show"), 0u);
  EXPECT_EQ(window.Text(IDC_CONSEQUENCE), L"A press " + window.RowAction(L"8607") + L".");
  EXPECT_EQ(window.Text(IDC_CONSEQUENCE), L"A press toggles the touch keyboard.");
  kwtest::SendKeywatch(2, 8607);
  ASSERT_TRUE(keywatch.Settle());
  EXPECT_EQ(Dword(L"Bezel Button\\8607", L"Show"), 1u);

  ::PostMessageW(window.Dialog(), WM_COMMAND, IDCANCEL, 0);
  ASSERT_EQ(::WaitForSingleObject(window.Process(), 10000), WAIT_OBJECT_0);
  ::DeleteFileW(titled.c_str());
}

// Without keywatch there is no press to send: the dialog says so and, for a program, offers
// to start it directly.
TEST_F(SettingsDialogTest, TryItWithoutKeywatchOffersToStartTheProgramDirectly) {
  ASSERT_EQ(RunSettings({L"--defaults"}).exitCode, 0u);
  ASSERT_EQ(orvosim::FindMessageWindow(), nullptr) << "keywatch runs";
  orvosim::ClearRecord(orvosim::kStartedLog);
  SettingsWindow window;
  ASSERT_TRUE(window.Start());

  window.Select(true, L"305");
  window.PostClick(IDC_TRY);
  HWND box = window.WaitForBox();
  ASSERT_NE(box, nullptr);
  const std::wstring text = StaticTexts(box);
  EXPECT_NE(text.find(L"not running"), std::wstring::npos) << kwtest::Narrow(text);
  EXPECT_NE(text.find(kSpecsheet), std::wstring::npos) << kwtest::Narrow(text);
  ::PostMessageW(box, WM_COMMAND, IDYES, 0);
  std::vector<orvosim::StartRecord> starts;
  ASSERT_TRUE(orvosim::WaitFor([&] { return !(starts = orvosim::StartedPrograms()).empty(); }, 10000));
  EXPECT_EQ(kwtest::Lower(starts[0].image), kwtest::Lower(kSpecsheet));
  EXPECT_EQ(starts[0].parentPid, window.Pid());

  // The keyboard toggle lives in keywatch: nothing to start directly, only the notice.
  window.Select(false, L"8554");
  window.PostClick(IDC_TRY);
  box = window.WaitForBox();
  ASSERT_NE(box, nullptr);
  EXPECT_NE(StaticTexts(box).find(L"cannot be tried"), std::wstring::npos) << kwtest::Narrow(StaticTexts(box));
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(orvosim::WaitFor([&] { return !::IsWindow(box); }, 5000));
  EXPECT_EQ(Dword(L"Bezel Button\\8554", L"Show"), 0u);

  ::PostMessageW(window.Dialog(), WM_COMMAND, IDCANCEL, 0);
  ASSERT_EQ(::WaitForSingleObject(window.Process(), 10000), WAIT_OBJECT_0);
}

std::wstring ListRow(HWND list, int row) {
  const auto length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
  if (length < 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// "Find a button": the next press selects the pressed button's entry, or offers to add one;
// the press itself still does what it does. "Recent presses" shows it, newest first.
TEST_F(SettingsDialogTest, FindAButtonSelectsThePressedButtonOrOffersToAddIt) {
  StartReady();
  ASSERT_EQ(RunSettings({L"--defaults"}).exitCode, 0u);
  SettingsWindow window;
  ASSERT_TRUE(window.Start());
  window.Select(true, L"305");
  ASSERT_EQ(window.Text(IDC_NAME), L"System Information");

  // A press of a number with an entry selects it.
  Starts();
  window.Click(IDC_FIND);
  EXPECT_EQ(window.Text(IDC_FIND_STATUS), L"Press a bezel button or hotkey\u2026");
  kwtest::SendKeywatch(1, 4);  // fwbridge names bezel button 8553
  EXPECT_TRUE(orvosim::WaitFor([&] { return window.Text(IDC_NAME) == L"Screen Rotate"; }, 10000))
      << kwtest::Narrow(window.Text(IDC_NAME));
  EXPECT_EQ(window.Text(IDC_FIND_STATUS), L"Bezel button 8553 selected.");
  const auto started = Starts();
  ASSERT_EQ(started.size(), 1u) << "the press still starts its program";
  EXPECT_EQ(kwtest::Lower(started[0].image), kwtest::Lower(kProduct + L"rotor.exe"));
  const HWND recent = window.Control(IDC_RECENT);
  EXPECT_EQ(ListRow(recent, 0), L"Bezel button 8553: started rotor.exe");

  // Without "Find a button", a press selects nothing.
  window.Select(true, L"305");
  kwtest::SendKeywatch(2, 8604);
  ASSERT_TRUE(orvosim::WaitFor([&] { return ListRow(recent, 0).find(L"8604") != std::wstring::npos; }, 10000));
  EXPECT_EQ(window.Text(IDC_NAME), L"System Information");
  Starts();

  // A press of a number without an entry offers to add it; yes adds and selects it.
  window.Click(IDC_FIND);
  kwtest::SendKeywatch(2, 8610);
  HWND box = window.WaitForBox();
  ASSERT_NE(box, nullptr);
  EXPECT_NE(StaticTexts(box).find(L"Bezel button 8610 has no entry yet. Add one?"), std::wstring::npos)
      << kwtest::Narrow(StaticTexts(box));
  ::PostMessageW(box, WM_COMMAND, IDYES, 0);
  ASSERT_TRUE(orvosim::WaitFor([&] { return !::IsWindow(box); }, 5000));
  ::SendMessageW(window.Dialog(), WM_NULL, 0, 0);
  EXPECT_TRUE(orvo::OpenKey(HKEY_CURRENT_USER, std::wstring(kEventKey) + L"\\Bezel Button\\8610", KEY_READ));
  EXPECT_EQ(window.Rows(), 9);
  EXPECT_NE(ListRow(recent, 0).find(L"Bezel button 8610: nothing, this button has no entry (Add\u2026)"),
            std::wstring::npos)
      << kwtest::Narrow(ListRow(recent, 0));

  // No: nothing is added.
  window.Click(IDC_FIND);
  kwtest::SendKeywatch(3, 4711);
  box = window.WaitForBox();
  ASSERT_NE(box, nullptr);
  ::PostMessageW(box, WM_COMMAND, IDNO, 0);
  ASSERT_TRUE(orvosim::WaitFor([&] { return !::IsWindow(box); }, 5000));
  EXPECT_FALSE(orvo::OpenKey(HKEY_CURRENT_USER, std::wstring(kEventKey) + L"\\HotKey\\4711", KEY_READ));
  EXPECT_EQ(window.Rows(), 9);

  ::PostMessageW(window.Dialog(), WM_COMMAND, IDCANCEL, 0);
  ASSERT_EQ(::WaitForSingleObject(window.Process(), 10000), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace settingstest
