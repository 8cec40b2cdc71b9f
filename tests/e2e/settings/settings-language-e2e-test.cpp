// The installed jumpdeck-settings.exe in the user-interface language this test was started
// with (Wine takes it from the LANG of the process; each of the catalogue's 29 languages is a
// test of its own): the dialog, a message box and the command line say the words of
// settings-strings.tsv in that language, every static, button and radio button fits its text
// at 96 and at 144 DPI, a screen reader gets every control's label as its name through MSAA,
// and Arabic and Hebrew lay the dialog out right to left.
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/com-owner-win.h"
#include "common/registry-win.h"
#include "common/scoped-handle.h"
#include "generated/settings-strings-expected.h"
#include "settings/settings-cli.h"
#include "settings/history/recent-presses-ids.h"
#include "settings/settings-ids.h"
#include "standins/sim-client.h"
#include "tests/e2e/settings/settings-e2e.h"

namespace settingstest {
namespace {

namespace table = orvo::settings_strings;

const std::wstring kProductFolder = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\";

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%04x", value);
  return text;
}

std::string Utf8(const std::wstring& text) {
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

const table::Language* TableLanguage(LANGID language) {
  for (const auto& l : table::kLanguages) {
    if (l.languageId == language) return &l;
  }
  return nullptr;
}

// The table's text of `id` in the language under test.
std::wstring Expected(const table::Language& language, int id) {
  for (int row = 0; row < table::kRowCount; ++row) {
    if (table::kIds[row] == id) return language.texts[row];
  }
  ADD_FAILURE() << "no row for string " << id;
  return {};
}

// What a screen reader says for a label: the first '&' (the access-key marker) dropped.
std::wstring Spoken(std::wstring label) {
  if (const auto at = label.find(L'&'); at != std::wstring::npos) label.erase(at, 1);
  return label;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(::SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  ::EnumChildWindows(
      parent,
      [](HWND child, LPARAM param) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

struct Search {
  DWORD pid;
  HWND exclude;
  HWND found;
};

// A visible dialog-class window of process `pid`, other than `exclude`.
HWND DialogOf(DWORD pid, HWND exclude = nullptr) {
  Search search{pid, exclude, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        if (pid == s->pid && window != s->exclude && ::IsWindowVisible(window) && ClassOf(window) == L"#32770") {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Memory inside another process, for the list view's and header's messages that carry
// pointers (the platform copies only plain text messages between processes).
class RemoteBuffer {
 public:
  RemoteBuffer(HANDLE process, std::size_t size)
      : process_(process),
        address_(::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;
  ~RemoteBuffer() {
    if (address_) ::VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  }
  char* get() const { return static_cast<char*>(address_); }
  bool Write(std::size_t offset, const void* data, std::size_t size) const {
    return ::WriteProcessMemory(process_, get() + offset, data, size, nullptr);
  }
  bool Read(std::size_t offset, void* data, std::size_t size) const {
    return ::ReadProcessMemory(process_, get() + offset, data, size, nullptr);
  }

 private:
  HANDLE process_;
  void* address_;
};

constexpr std::size_t kTextOffset = 256;
constexpr int kTextCapacity = 1024;

// A cell of the list view of another process.
std::wstring CellText(HANDLE process, HWND list, int row, int column) {
  RemoteBuffer remote(process, kTextOffset + kTextCapacity * sizeof(wchar_t));
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = reinterpret_cast<wchar_t*>(remote.get() + kTextOffset);
  item.cchTextMax = kTextCapacity;
  if (!remote.get() || !remote.Write(0, &item, sizeof(item))) return L"(no remote memory)";
  const LRESULT length =
      ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.get()));
  std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)), L'\0');
  remote.Read(kTextOffset, text.data(), text.size() * sizeof(wchar_t));
  return text;
}

struct HeaderItem {
  std::wstring text;
  RECT rect;
};

// A column header of the list view of another process: its text and its place.
HeaderItem HeaderOf(HANDLE process, HWND header, int column) {
  RemoteBuffer remote(process, kTextOffset + kTextCapacity * sizeof(wchar_t));
  HeaderItem out{L"(no remote memory)", {}};
  HDITEMW item = {};
  item.mask = HDI_TEXT;
  item.pszText = reinterpret_cast<wchar_t*>(remote.get() + kTextOffset);
  item.cchTextMax = kTextCapacity;
  if (!remote.get() || !remote.Write(0, &item, sizeof(item))) return out;
  ::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(remote.get()));
  std::wstring text(kTextCapacity, L'\0');
  remote.Read(kTextOffset, text.data(), text.size() * sizeof(wchar_t));
  text.resize(std::wcslen(text.c_str()));
  out.text = text;
  ::SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(remote.get()));
  remote.Read(0, &out.rect, sizeof(out.rect));
  return out;
}

// The user's screen DPI as Wine reads it when a program starts; put back afterwards.
class LogPixels {
 public:
  explicit LogPixels(DWORD dpi) {
    key_ = orvo::CreateKey(HKEY_CURRENT_USER, L"Control Panel\\Desktop");
    DWORD size = sizeof(before_);
    had_ = ::RegQueryValueExW(key_.get(), L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&before_), &size) ==
           ERROR_SUCCESS;
    ::RegSetValueExW(key_.get(), L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi));
  }
  LogPixels(const LogPixels&) = delete;
  LogPixels& operator=(const LogPixels&) = delete;
  ~LogPixels() {
    if (had_) {
      ::RegSetValueExW(key_.get(), L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before_),
                       sizeof(before_));
    } else {
      ::RegDeleteValueW(key_.get(), L"LogPixels");
    }
  }

 private:
  orvo::ScopedKey key_;
  DWORD before_ = 0;
  bool had_ = false;
};

// The dialog's font as the dialog manager makes it for "MS Shell Dlg" 8 at `dpi`, for
// measuring texts in this process (a font of another process cannot be selected here).
class DialogFont {
 public:
  explicit DialogFont(int dpi) : dpi_(dpi), dc_(::CreateCompatibleDC(nullptr)) {
    LOGFONTW font = {};
    font.lfHeight = -::MulDiv(8, dpi, 72);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    std::wcscpy(font.lfFaceName, L"MS Shell Dlg");
    font_ = ::CreateFontIndirectW(&font);
    old_ = ::SelectObject(dc_, font_);
    TEXTMETRICW metrics = {};
    ::GetTextMetricsW(dc_, &metrics);
    lineHeight_ = metrics.tmHeight;
    SIZE letters = {};
    const wchar_t alphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    ::GetTextExtentPoint32W(dc_, alphabet, 52, &letters);
    baseX_ = (letters.cx / 26 + 1) / 2;
  }
  DialogFont(const DialogFont&) = delete;
  DialogFont& operator=(const DialogFont&) = delete;
  ~DialogFont() {
    ::SelectObject(dc_, old_);
    ::DeleteObject(font_);
    ::DeleteDC(dc_);
  }
  int Scaled(int pixelsAt96) const { return ::MulDiv(pixelsAt96, dpi_, 96); }
  int DialogUnitsX(int units) const { return ::MulDiv(units, baseX_, 4); }
  int LineHeight() const { return lineHeight_; }
  // The text's extent as a control draws it: access-key markers removed unless `noPrefix`,
  // wrapped at word breaks within `width` when `wrap`.
  SIZE Measure(const std::wstring& text, bool noPrefix, bool wrap, int width) const {
    RECT r = {0, 0, wrap ? width : 0, 0};
    UINT flags = DT_CALCRECT | DT_EXPANDTABS | (noPrefix ? DT_NOPREFIX : 0) | (wrap ? DT_WORDBREAK : DT_SINGLELINE);
    ::DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &r, flags);
    return {r.right - r.left, r.bottom - r.top};
  }

 private:
  int dpi_;
  HDC dc_;
  HFONT font_ = nullptr;
  HGDIOBJ old_ = nullptr;
  int lineHeight_ = 0;
  int baseX_ = 1;
};

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Every static, button, radio button and group box fits its text; so do the kind box's
// items and the list's column headers. Returns the failures, one line each.
std::vector<std::string> CutTexts(HWND dialog, HANDLE process, const DialogFont& font) {
  std::vector<std::string> cut;
  auto report = [&](HWND control, const std::wstring& text, int need, int have, const char* what) {
    if (need > have) {
      cut.push_back("control " + std::to_string(::GetDlgCtrlID(control)) + " (" + what + ") \"" + Utf8(text) +
                    "\": needs " + std::to_string(need) + " px, has " + std::to_string(have));
    }
  };
  for (const HWND control : Children(dialog)) {
    if (::GetParent(control) != dialog || !::IsWindowVisible(control)) continue;
    const std::wstring cls = ClassOf(control);
    const LONG style = ::GetWindowLongW(control, GWL_STYLE);
    RECT client = {};
    ::GetClientRect(control, &client);
    const std::wstring text = TextOf(control);
    if (cls == L"Button") {
      const LONG type = style & BS_TYPEMASK;
      const int width = font.Measure(text, false, false, 0).cx;
      if (type == BS_GROUPBOX) {
        report(control, text, width + font.Scaled(16), Width(client), "group box");
      } else if (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON || type == BS_AUTOCHECKBOX ||
                 type == BS_CHECKBOX) {
        report(control, text, width + font.Scaled(13 + 5), Width(client), "radio button");
      } else {
        report(control, text, width + font.Scaled(8), Width(client), "button");
      }
    } else if (cls == L"Static") {
      const SIZE wrapped = font.Measure(text, (style & SS_NOPREFIX) != 0, true, Width(client));
      report(control, text, wrapped.cx, Width(client), "static, width");
      report(control, text, wrapped.cy, Height(client), "static, lines");
    } else if (cls == L"ComboBox") {
      const int count = static_cast<int>(::SendMessageW(control, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        std::wstring item(static_cast<std::size_t>(::SendMessageW(control, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        item.resize(
            static_cast<std::size_t>(::SendMessageW(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
        // The drop-down arrow's width and the item's margins.
        report(control, item, font.Measure(item, true, false, 0).cx + font.Scaled(17 + 8), Width(client),
               "combo box item");
      }
    } else if (cls == WC_LISTVIEWW) {
      const HWND header = reinterpret_cast<HWND>(::SendMessageW(control, LVM_GETHEADER, 0, 0));
      const int columns = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
      for (int column = 0; column < columns; ++column) {
        const HeaderItem item = HeaderOf(process, header, column);
        report(control, item.text, font.Measure(item.text, true, false, 0).cx + font.Scaled(12), Width(item.rect),
               "column header");
      }
    }
  }
  return cut;
}

// One running dialog of the installed program.
class SettingsProcess {
 public:
  ~SettingsProcess() {
    if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      if (dialog_) ::PostMessageW(dialog_, WM_COMMAND, IDCANCEL, 0);
      if (::WaitForSingleObject(process_.get(), 10000) != WAIT_OBJECT_0) ::TerminateProcess(process_.get(), 1);
    }
  }
  ::testing::AssertionResult Start() {
    std::wstring line = L"\"" + std::wstring(kSettingsExe) + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(kSettingsExe, line.data(), nullptr, nullptr, FALSE, 0, nullptr, kProductFolder.c_str(),
                          &startup, &process)) {
      return ::testing::AssertionFailure() << "CreateProcess " << ::GetLastError();
    }
    process_.reset(process.hProcess);
    ::CloseHandle(process.hThread);
    pid_ = process.dwProcessId;
    if (!orvosim::WaitFor([&] { return (dialog_ = DialogOf(pid_)) != nullptr; }, 30000)) {
      return ::testing::AssertionFailure() << "no dialog appeared";
    }
    // The list is filled during the dialog's creation; one message through its queue waits
    // until that is done.
    ::SendMessageW(dialog_, WM_NULL, 0, 0);
    return ::testing::AssertionSuccess();
  }
  HWND Dialog() const { return dialog_; }
  HWND Control(int id) const { return ::GetDlgItem(dialog_, id); }
  HANDLE Process() const { return process_.get(); }
  DWORD Pid() const { return pid_; }

 private:
  orvo::ScopedHandle process_;
  DWORD pid_ = 0;
  HWND dialog_ = nullptr;
};

class SettingsLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunSettings({L"--defaults"}).exitCode, 0u);
    const LANGID ui = ::GetUserDefaultUILanguage();
    const char* wanted = std::getenv("ORVO_EXPECTED_LANGUAGE");
    ASSERT_NE(wanted, nullptr) << "run through ctest: ORVO_EXPECTED_LANGUAGE names the language of this run";
    const auto expected = static_cast<LANGID>(std::strtoul(wanted, nullptr, 16));
    if (ui != expected) {
      GTEST_SKIP() << "Wine made LANG=" << (std::getenv("LANG") ? std::getenv("LANG") : "(none)")
                   << " the user-interface language " << Hex(ui) << ", not " << Hex(expected)
                   << ": this Wine cannot start a program in that language";
    }
    language_ = TableLanguage(ui);
    ASSERT_NE(language_, nullptr) << "settings-strings.tsv has no column " << Hex(ui);
    std::printf("user-interface language %s\n", Hex(ui).c_str());
  }
  std::wstring T(int id) const { return Expected(*language_, id); }
  bool RightToLeft() const { return T(IDS_LAYOUT) == L"rtl"; }

  const table::Language* language_ = nullptr;
};

// The control of each label, and what a screen reader must call it.
struct Labelled {
  int control;
  int label;
};
constexpr Labelled kOwnTexts[] = {
    {IDC_ENTRIES_LABEL, IDS_DLG_ENTRIES_LABEL},
    {IDC_ACTION_GROUP, IDS_DLG_SELECTED_GROUP},
    {IDC_NAME_LABEL, IDS_DLG_NAME_LABEL},
    {IDC_RENAME, IDS_DLG_RENAME},
    {IDC_PROGRAM_CHOICE, IDS_DLG_PROGRAM_CHOICE},
    {IDC_KEYBOARD_CHOICE, IDS_DLG_KEYBOARD_CHOICE},
    {IDC_PROGRAM_LABEL, IDS_DLG_PROGRAM_LABEL},
    {IDC_BROWSE, IDS_DLG_BROWSE},
    {IDC_ARGUMENTS_LABEL, IDS_DLG_ARGUMENTS_LABEL},
    {IDC_NEW_LABEL, IDS_DLG_NEW_LABEL},
    {IDC_NUMBER_LABEL, IDS_DLG_NUMBER_LABEL},
    {IDC_ADD, IDS_DLG_ADD},
    {IDC_SAVE, IDS_DLG_SAVE},
    {IDC_TRY, IDS_DLG_TRY},
    {IDC_REMOVE, IDS_DLG_REMOVE},
    {IDC_DEFAULTS, IDS_DLG_DEFAULTS},
    {IDCANCEL, IDS_DLG_CLOSE},
    {IDC_RECENT_LABEL, IDS_DLG_RECENT_LABEL},
    {IDC_FIND, IDS_DLG_FIND},
};
constexpr Labelled kNamedByLabel[] = {
    {IDC_ENTRIES, IDS_DLG_ENTRIES_LABEL},     {IDC_NAME, IDS_DLG_NAME_LABEL},    {IDC_PROGRAM, IDS_DLG_PROGRAM_LABEL},
    {IDC_ARGUMENTS, IDS_DLG_ARGUMENTS_LABEL}, {IDC_ADD_KIND, IDS_DLG_NEW_LABEL}, {IDC_ADD_NUMBER, IDS_DLG_NUMBER_LABEL},
};

std::optional<std::wstring> AccessibleName(IAccessible* object, long child) {
  VARIANT id;
  id.vt = VT_I4;
  id.lVal = child;
  BSTR name = nullptr;
  if (FAILED(object->get_accName(id, &name)) || !name) return std::nullopt;
  std::wstring text(name, ::SysStringLen(name));
  ::SysFreeString(name);
  return text;
}

class ComApartment {
 public:
  ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }

 private:
  HRESULT result_;
};

TEST_F(SettingsLanguageTest, TheDialogAndItsMessagesSayTheTablesWords) {
  SettingsProcess settings;
  ASSERT_TRUE(settings.Start());
  const HWND dialog = settings.Dialog();
  EXPECT_EQ(TextOf(dialog), T(IDS_TITLE));
  for (const auto& [control, label] : kOwnTexts) {
    EXPECT_EQ(TextOf(settings.Control(control)), T(label)) << "control " << control;
  }
  // The list: its column headers, and the kind of a bezel button's row in the default tree.
  const HWND list = settings.Control(IDC_ENTRIES);
  const HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
  const int columns[] = {IDS_COLUMN_NUMBER, IDS_COLUMN_KIND, IDS_COLUMN_NAME, IDS_COLUMN_ACTION};
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(HeaderOf(settings.Process(), header, column).text, T(columns[column])) << "column " << column;
  }
  EXPECT_EQ(CellText(settings.Process(), list, 0, 0), L"8553");
  EXPECT_EQ(CellText(settings.Process(), list, 0, 1), T(IDS_KIND_BEZEL));
  EXPECT_EQ(CellText(settings.Process(), list, 0, 3),
            orvo::settings::FillIn(T(IDS_STARTS), {kProductFolder + L"rotor.exe"}));
  std::wstring preview = orvo::settings::FillIn(
      T(IDS_WILL_START), {orvo::settings::FillIn(T(IDS_STARTS), {kProductFolder + L"rotor.exe"})});
  // Without keywatch the preview adds that it was worked out here, as keywatch would do it.
  if (!::FindWindowW(L"Orvo Message Service", L"Orvo Message Service")) preview += L" " + T(IDS_WORKED_OUT_HERE);
  EXPECT_EQ(TextOf(settings.Control(IDC_CONSEQUENCE)), preview);
  const HWND kinds = settings.Control(IDC_ADD_KIND);
  EXPECT_EQ(TextOf(kinds), T(IDS_KIND_BEZEL));
  // Below "Find a button": nothing while keywatch runs, else why there are no recent presses.
  EXPECT_EQ(TextOf(settings.Control(IDC_FIND_STATUS)),
            ::FindWindowW(L"Orvo Message Service", L"Orvo Message Service") ? L"" : T(IDS_HISTORY_NO_HISTORY));

  // Right to left exactly where the language reads so.
  const bool mirrored = (::GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  EXPECT_EQ(mirrored, RightToLeft());
  // A path reads left to right in every language.
  for (const int id : {IDC_PROGRAM, IDC_ARGUMENTS}) {
    EXPECT_EQ(::GetWindowLongW(settings.Control(id), GWL_EXSTYLE) & (WS_EX_LAYOUTRTL | WS_EX_RTLREADING), 0)
        << "control " << id;
  }

  // A message box: the number refused, in the same language and the same direction.
  ::SendMessageW(settings.Control(IDC_ADD_NUMBER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"70000"));
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_ADD, BN_CLICKED),
                 reinterpret_cast<LPARAM>(settings.Control(IDC_ADD)));
  HWND box = nullptr;
  ASSERT_TRUE(orvosim::WaitFor([&] { return (box = DialogOf(settings.Pid(), dialog)) != nullptr; }, 10000));
  EXPECT_EQ(TextOf(box), T(IDS_TITLE));
  std::wstring statics;
  for (const HWND child : Children(box)) {
    if (ClassOf(child) == L"Static") statics += TextOf(child);
  }
  EXPECT_EQ(statics, T(IDS_BAD_NUMBER));
  EXPECT_EQ((::GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0, RightToLeft());
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(orvosim::WaitFor([&] { return !::IsWindow(box); }, 10000));
}

TEST_F(SettingsLanguageTest, TheCommandLineSpeaksTheLanguageButItsJsonStaysEnglish) {
  const ProgramRun help = RunSettings({L"--help"});
  EXPECT_EQ(help.exitCode, 0u);
  EXPECT_EQ(help.out, Utf8(T(IDS_CLI_USAGE) + L"\n"));
  const ProgramRun wrong = RunSettings({L"--frobnicate"});
  EXPECT_EQ(wrong.exitCode, 1u);
  EXPECT_EQ(wrong.err,
            Utf8(orvo::settings::FillIn(T(IDS_CLI_BAD_ARGUMENTS),
                                        {orvo::settings::FillIn(T(IDS_CLI_FAULT_UNKNOWN), {L"--frobnicate"})}) +
                 L"\n"));
  const ProgramRun twice = RunSettings({L"--keyboard", L"70000"});
  EXPECT_EQ(twice.exitCode, 1u);
  EXPECT_EQ(twice.err, Utf8(orvo::settings::FillIn(T(IDS_CLI_BAD_ARGUMENTS),
                                                   {orvo::settings::FillIn(T(IDS_CLI_FAULT_BAD_NUMBER), {L"70000"})}) +
                            L"\n"));
  const ProgramRun json = RunSettings({L"--list", L"--json"});
  EXPECT_EQ(json.exitCode, 0u);
  EXPECT_NE(json.out.find("{\"kind\": \"bezel\", \"number\": 8553, \"key\": \"8553\", \"name\": \"Screen Rotate\", "
                          "\"action\": \"program\""),
            std::string::npos)
      << json.out;
}

TEST_F(SettingsLanguageTest, EveryControlIsNamedByItsLabelAndTheFocusStartsInTheList) {
  SettingsProcess settings;
  ASSERT_TRUE(settings.Start());
  GUITHREADINFO thread = {sizeof(thread)};
  ASSERT_TRUE(::GetGUIThreadInfo(::GetWindowThreadProcessId(settings.Dialog(), nullptr), &thread));
  EXPECT_EQ(thread.hwndFocus, settings.Control(IDC_ENTRIES));

  const ComApartment com;
  auto nameOf = [&](int control) -> std::optional<std::wstring> {
    orvo::ComOwner<IAccessible> object;
    const HRESULT hr = ::AccessibleObjectFromWindow(settings.Control(control), OBJID_CLIENT, __uuidof(IAccessible),
                                                    reinterpret_cast<void**>(object.put()));
    if (FAILED(hr) || !object) {
      object.Forget();
      ADD_FAILURE() << "control " << control << ": AccessibleObjectFromWindow " << Hex(static_cast<unsigned>(hr));
      return std::nullopt;
    }
    return AccessibleName(object.get(), CHILDID_SELF);
  };
  for (const auto& [control, label] : kOwnTexts) {
    EXPECT_EQ(nameOf(control), Spoken(T(label))) << "control " << control;
  }
  for (const auto& [control, label] : kNamedByLabel) {
    EXPECT_EQ(nameOf(control), Spoken(T(label))) << "control " << control;
  }

  // A row reads whole: number, kind, name, what a press does.
  orvo::ComOwner<IAccessible> list;
  ASSERT_HRESULT_SUCCEEDED(::AccessibleObjectFromWindow(settings.Control(IDC_ENTRIES), OBJID_CLIENT,
                                                        __uuidof(IAccessible), reinterpret_cast<void**>(list.put())));
  long rows = 0;
  ASSERT_HRESULT_SUCCEEDED(list->get_accChildCount(&rows));
  EXPECT_EQ(rows, 8);
  const std::wstring rotor = orvo::settings::FillIn(T(IDS_STARTS), {kProductFolder + L"rotor.exe"});
  EXPECT_EQ(AccessibleName(list.get(), 1),
            orvo::settings::FillIn(T(IDS_ROW_NAME), {L"8553", T(IDS_KIND_BEZEL), L"Screen Rotate", rotor}));
  VARIANT focus;
  ::VariantInit(&focus);
  ASSERT_HRESULT_SUCCEEDED(list->get_accFocus(&focus));
  EXPECT_EQ(focus.vt, VT_I4);
  EXPECT_EQ(focus.lVal, 1);
}

// The system's colours for one test, put back afterwards (the harness's later tests and
// screenshots expect the usual scheme).
class SystemColours {
 public:
  SystemColours(std::vector<int> elements, std::vector<COLORREF> colours) : elements_(std::move(elements)) {
    for (const int element : elements_) before_.push_back(::GetSysColor(element));
    ::SetSysColors(static_cast<int>(elements_.size()), elements_.data(), colours.data());
  }
  SystemColours(const SystemColours&) = delete;
  SystemColours& operator=(const SystemColours&) = delete;
  ~SystemColours() { ::SetSysColors(static_cast<int>(elements_.size()), elements_.data(), before_.data()); }

 private:
  std::vector<int> elements_;
  std::vector<COLORREF> before_;
};

std::string Rgb(COLORREF c) {
  char text[32];
  std::snprintf(text, sizeof(text), "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

// High contrast is the system's colours: with a black-and-white scheme set, the dialog, its
// list and its texts are painted in that scheme's colours, none of their own. (Wine does not
// act on SPI_SETHIGHCONTRAST itself; the scheme's colours are what it changes.)
TEST_F(SettingsLanguageTest, HighContrastColoursAreTheSystemsEverywhere) {
  const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255), cyan = RGB(26, 235, 255);
  const SystemColours scheme({COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_BTNFACE, COLOR_BTNTEXT, COLOR_3DFACE,
                              COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT},
                             {black, white, black, white, black, cyan, black});
  HIGHCONTRASTW contrast = {sizeof(contrast)};
  contrast.dwFlags = HCF_HIGHCONTRASTON;
  ::SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(contrast), &contrast, SPIF_SENDCHANGE);
  SettingsProcess settings;
  ASSERT_TRUE(settings.Start());
  ::RedrawWindow(settings.Dialog(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  ::Sleep(500);  // the X server shows what the dialog painted
  const HDC screen = ::GetDC(nullptr);
  auto pixel = [&](HWND window, int x, int y) {
    POINT p = {x, y};
    ::ClientToScreen(window, &p);
    return ::GetPixel(screen, p.x, p.y);
  };
  // The dialog's face, right of the last button row's end and below the list's label.
  RECT client = {};
  ::GetClientRect(settings.Dialog(), &client);
  EXPECT_EQ(Rgb(pixel(settings.Dialog(), client.right - 3, client.bottom - 3)), Rgb(black)) << "dialog face";
  // The list's empty area below its rows.
  const HWND list = settings.Control(IDC_ENTRIES);
  RECT listClient = {};
  ::GetClientRect(list, &listClient);
  EXPECT_EQ(Rgb(pixel(list, listClient.right - 5, listClient.bottom - 5)), Rgb(black)) << "list background";
  // Some pixel of the label is the text colour, and none is of a colour outside the scheme.
  const HWND label = settings.Control(IDC_ENTRIES_LABEL);
  RECT labelClient = {};
  ::GetClientRect(label, &labelClient);
  int text = 0, foreign = 0;
  for (int y = 0; y < labelClient.bottom; ++y) {
    for (int x = 0; x < labelClient.right; ++x) {
      const COLORREF c = pixel(label, x, y);
      text += c == white;
      // Anti-aliased edges blend white into black: grey is the scheme's, colour is not.
      foreign += !(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c));
    }
  }
  ::ReleaseDC(nullptr, screen);
  EXPECT_GT(text, 0) << "no pixel of the label in the window-text colour";
  EXPECT_EQ(foreign, 0) << "pixels of the label in colours of the dialog's own";
  contrast.dwFlags = 0;
  ::SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(contrast), &contrast, SPIF_SENDCHANGE);
}

// Measured at both DPIs in every language: a text cut short is a fault (the list's cells
// alone may end in "...").
class SettingsFitTest : public SettingsLanguageTest, public ::testing::WithParamInterface<int> {};

TEST_P(SettingsFitTest, EveryTextFitsItsControl) {
  const int dpi = GetParam();
  const LogPixels pixels(static_cast<DWORD>(dpi));
  SettingsProcess settings;
  ASSERT_TRUE(settings.Start());
  const DialogFont font(dpi);
  // The measuring font is the dialog's when it makes the dialog's units: the list is 446
  // units wide.
  RECT list = {};
  ::GetWindowRect(settings.Control(IDC_ENTRIES), &list);
  ASSERT_NEAR(Width(list), font.DialogUnitsX(446), 3) << "the dialog's font is not the one measured with";
  const auto cut = CutTexts(settings.Dialog(), settings.Process(), font);
  for (const auto& line : cut) ADD_FAILURE() << dpi << " DPI: " << line;
  // The status below "Find a button" shows each of its texts in turn, the found button's with
  // the longest number: each fits too.
  const HWND status = settings.Control(IDC_FIND_STATUS);
  const std::wstring statusTexts[] = {
      T(IDS_HISTORY_NO_HISTORY),
      T(IDS_HISTORY_FIND_WAITING),
      orvo::settings::FillIn(T(IDS_HISTORY_FIND_FOUND), {orvo::settings::FillIn(T(IDS_HISTORY_BEZEL), {L"65535"})}),
      orvo::settings::FillIn(T(IDS_HISTORY_FIND_FOUND), {orvo::settings::FillIn(T(IDS_HISTORY_HOTKEY), {L"65535"})}),
  };
  const std::string statusId = "control " + std::to_string(IDC_FIND_STATUS) + " ";
  for (const std::wstring& text : statusTexts) {
    ::SendMessageW(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ASSERT_EQ(TextOf(status), text);
    for (const auto& line : CutTexts(settings.Dialog(), settings.Process(), font)) {
      if (line.rfind(statusId, 0) == 0) ADD_FAILURE() << dpi << " DPI: " << line;
    }
  }
  RECT window = {};
  ::GetWindowRect(settings.Dialog(), &window);
  std::printf("%d DPI: dialog %d x %d, %zu text(s) cut\n", dpi, Width(window), Height(window), cut.size());
  EXPECT_LE(Height(window), ::GetSystemMetrics(SM_CYSCREEN)) << "the dialog is taller than the screen";
}

INSTANTIATE_TEST_SUITE_P(Dpi, SettingsFitTest, ::testing::Values(96, 144),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace settingstest
