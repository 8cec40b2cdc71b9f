// The button-action shell against the real registry, in a private Event tree per test: the
// default tree's keys, types and sizes, "Show" of any type, strings of any length.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/registry-win.h"
#include "keywatch/button-actions-win.h"

namespace orvo {
namespace {

// Each test gets its own tree below HKEY_CURRENT_USER, named with the process id so that two test
// processes running at once never share one. root_ is the Event key handed to WinActionPlatform,
// and base_ is its parent, which SetUp and TearDown delete whole.
class PrivateEventTree : public ::testing::Test {
protected:
  void SetUp() override {
    base_ = L"Software\\OrvoTest\\button-actions-" + std::to_wstring(::GetCurrentProcessId());
    root_ = base_ + L"\\Event";
    // Deleting first clears a tree left by an earlier run that ended before TearDown. This must
    // pass on a fresh machine, so DeleteKeyTree has to report success for a key that does not
    // exist.
    ASSERT_TRUE(DeleteKeyTree(HKEY_CURRENT_USER, base_));
  }
  // EXPECT rather than ASSERT: a failed cleanup is reported, but it does not replace the test's
  // own verdict.
  void TearDown() override { EXPECT_TRUE(DeleteKeyTree(HKEY_CURRENT_USER, base_)); }

  // The names RegEnumKeyExW or RegEnumValueW lists under `path`, in the registry's order.
  template <typename Enumerate>
  static std::vector<std::wstring> Names(const std::wstring& path, Enumerate enumerate) {
    // One loop serves both enumerators, whose first four parameters (key, index, name buffer,
    // length) match and whose last four are passed null. A missing key gives an empty list, and
    // the loop ends at the first call that does not succeed, normally ERROR_NO_MORE_ITEMS.
    std::vector<std::wstring> names;
    const ScopedKey key = OpenKey(HKEY_CURRENT_USER, path, KEY_READ);
    if (!key) return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
      // Reset every round, because the call overwrites length with the name's length in
      // characters, without its null, and that length builds the string below.
      DWORD length = 256;
      if (enumerate(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, length);
    }
    return names;
  }
  std::vector<std::wstring> Subkeys(const std::wstring& path) { return Names(path, ::RegEnumKeyExW); }
  std::vector<std::wstring> ValueNames(const std::wstring& path) { return Names(path, ::RegEnumValueW); }

  // The type and bytes exactly as stored, read without going through the code under test.
  struct RawValue {
    DWORD type = 0xdeadbeef;
    std::vector<BYTE> data;
  };
  // Two queries: the first asks only for the size, the second reads into a buffer eight bytes
  // longer that is filled with 0xA5. A write past the reported size then shows as a changed guard
  // byte. Returns nullopt when the key or the value is missing.
  std::optional<RawValue> Raw(const std::wstring& keyPath, const wchar_t* name) {
    const ScopedKey key = OpenKey(HKEY_CURRENT_USER, root_ + L"\\" + keyPath, KEY_READ);
    if (!key) return std::nullopt;
    RawValue value;
    DWORD size = 0;
    if (::RegQueryValueExW(key.get(), name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // For a REG_DWORD the size is 4 and the buffer 12 bytes, so bytes 4 to 11 must still read 0xA5
    // afterwards.
    value.data.assign(size + 8, 0xA5);
    if (::RegQueryValueExW(key.get(), name, nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    for (std::size_t i = size; i < value.data.size(); ++i) {
      EXPECT_EQ(value.data[i], 0xA5) << "overrun at " << i;
    }
    // Trimmed to the stored size, so the comparisons below see only what the registry holds.
    value.data.resize(size);
    return value;
  }

  std::wstring base_;
  std::wstring root_;
};

// Casts each wide character to char, which keeps text intact only for ASCII; every name and path
// compared here is ASCII.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Starting with no Event key, EnsureDefaultEvents must create the whole default tree, with every
// value in its exact registry type and byte size.
TEST_F(PrivateEventTree, MissingRootGetsTheDefaultTreeWithTypedValues) {
  WinActionPlatform platform(root_);
  EXPECT_FALSE(platform.EventRootExists());
  EnsureDefaultEvents(platform);
  EXPECT_TRUE(platform.EventRootExists());

  std::vector<std::string> bezel, hot;
  for (const auto& n : Subkeys(root_ + L"\\Bezel Button")) bezel.push_back(Narrow(n));
  for (const auto& n : Subkeys(root_ + L"\\HotKey")) hot.push_back(Narrow(n));
  // Compared in enumeration order, so the listed order must be the order in which the registry
  // returns the subkeys.
  EXPECT_EQ(bezel, (std::vector<std::string>{"8553", "8554", "8604", "8605", "8606", "8607"}));
  EXPECT_EQ(hot, (std::vector<std::string>{"0305", "8604"}));

  // The default tree as documented, written out by hand: key, value, and text (nullptr for
  // "Show", a REG_DWORD 0).
  const std::wstring folder = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\";
  const std::wstring rotor = folder + L"rotor.exe", resono = folder + L"Resono.exe";
  const std::wstring specsheet = folder + L"specsheet.exe";
  const std::wstring wmplayer = L"C:\\Program Files\\Windows Media Player\\wmplayer.exe";
  const struct {
    const wchar_t* key;
    const wchar_t* name;
    const wchar_t* text;
  } expected[] = {
      {L"Bezel Button\\8553", L"ApplicationPath", rotor.c_str()},
      {L"Bezel Button\\8553", L"ActionName", L"Screen Rotate"},
      {L"Bezel Button\\8554", L"Show", nullptr},
      {L"Bezel Button\\8554", L"ActionName", L"Virtual Keyboard"},
      {L"Bezel Button\\8604", L"ApplicationPath", resono.c_str()},
      {L"Bezel Button\\8604", L"ActionName", L"Resono"},
      {L"Bezel Button\\8605", L"ApplicationPath", rotor.c_str()},
      {L"Bezel Button\\8605", L"ActionName", L"Screen Rotate"},
      {L"Bezel Button\\8606", L"ApplicationPath", wmplayer.c_str()},
      {L"Bezel Button\\8606", L"ActionName", L"Home"},
      {L"Bezel Button\\8607", L"Show", nullptr},
      {L"Bezel Button\\8607", L"ActionName", L"Virtual Keyboard"},
      {L"HotKey\\0305", L"ApplicationPath", specsheet.c_str()},
      {L"HotKey\\0305", L"ActionName", L"System Information"},
      {L"HotKey\\8604", L"ApplicationPath", resono.c_str()},
      {L"HotKey\\8604", L"ActionName", L"Resono"},
  };
  // Each key holds these values and nothing else (the registry's enumeration order is its own).
  std::map<std::wstring, std::vector<std::wstring>> namesOfKey;
  // Value names are grouped per key and then sorted on both sides, so a missing or extra value
  // fails however the registry orders them.
  for (const auto& row : expected) namesOfKey[row.key].push_back(row.name);
  for (auto& [key, names] : namesOfKey) {
    std::vector<std::wstring> found = ValueNames(root_ + L"\\" + key);
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names) << Narrow(key);
  }
  // Checks each row's type and bytes. A REG_SZ must hold the text plus one null, so "Resono" is 7
  // characters, or 14 bytes.
  for (const auto& row : expected) {
    const std::string where = Narrow(row.key) + " " + Narrow(row.name);
    const auto raw = Raw(row.key, row.name);
    ASSERT_TRUE(raw.has_value()) << where;
    if (row.text) {
      EXPECT_EQ(raw->type, static_cast<DWORD>(REG_SZ)) << where << " type " << raw->type;
      // With the terminating null.
      ASSERT_EQ(raw->data.size(), (wcslen(row.text) + 1) * sizeof(wchar_t)) << where;
      // Read as a wide string, which relies on the terminating null checked just above.
      EXPECT_EQ(Narrow(reinterpret_cast<const wchar_t*>(raw->data.data())), Narrow(row.text)) << where;
    } else {
      EXPECT_EQ(raw->type, static_cast<DWORD>(REG_DWORD)) << where << " type " << raw->type;
      // A REG_DWORD 0 is exactly four zero bytes.
      EXPECT_EQ(raw->data, (std::vector<BYTE>{0, 0, 0, 0})) << where;
    }
  }
  // The keys hold nothing else.
  const auto raw = Raw(L"Bezel Button\\8554", L"ApplicationPath");
  // 8554 is a "Show" key, so it must not also carry a program to start.
  EXPECT_FALSE(raw.has_value());
}

// An Event key that exists but has no button keys counts as configured. A press must neither write
// the default tree into it nor create a key of its own.
TEST_F(PrivateEventTree, AnExistingEmptyRootIsLeftEmpty) {
  ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, root_));
  WinActionPlatform platform(root_);
  // 8553 has a default entry, so a key appearing here would show that the defaults were written.
  RunButtonAction(platform, kBezelButton, 8553);
  EXPECT_TRUE(Subkeys(root_).empty()) << Subkeys(root_).size() << " keys appeared";
}

// One value is rewritten in place under each type. ReadShow reads at most four bytes of any type
// as a little-endian number, so the two bytes 34 12 give 0x1234 and no bytes give 0. The eight
// bytes of a REG_QWORD, or five of REG_BINARY, do not fit its buffer and read as missing.
TEST_F(PrivateEventTree, ShowIsReadFromUpToFourBytesOfAnyType) {
  const ScopedKey key = CreateKey(HKEY_CURRENT_USER, root_ + L"\\HotKey\\0001");
  ASSERT_TRUE(key);
  const struct {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    std::optional<std::uint32_t> show;
  } cases[] = {
      {"REG_DWORD 1", REG_DWORD, {1, 0, 0, 0}, 1u},
      {"REG_BINARY two bytes", REG_BINARY, {0x34, 0x12}, 0x1234u},
      {"REG_SZ empty string", REG_SZ, {0, 0}, 0u},
      {"REG_BINARY empty", REG_BINARY, {}, 0u},
      {"REG_QWORD", REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"REG_BINARY five bytes", REG_BINARY, {1, 0, 0, 0, 0}, std::nullopt},
  };
  WinActionPlatform platform(root_);
  for (const auto& c : cases) {
    ASSERT_EQ(::RegSetValueExW(key.get(), kShowValue, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
    // A fresh key object per case, as each press opens the key afresh.
    const auto button = platform.OpenButtonKey(L"HotKey\\0001");
    ASSERT_TRUE(button) << c.name;
    EXPECT_EQ(button->ReadShow(), c.show) << c.name;
  }
  // After deletion, a missing value reads as nullopt, not 0.
  ASSERT_EQ(::RegDeleteValueW(key.get(), kShowValue), ERROR_SUCCESS);
  EXPECT_FALSE(platform.OpenButtonKey(L"HotKey\\0001")->ReadShow().has_value()) << "missing";

  const auto button = platform.OpenButtonKey(L"HotKey\\0001");
  // WriteShow stores a REG_DWORD whatever the value's type was before; here the value had been
  // deleted.
  ASSERT_TRUE(button->WriteShow(1));
  const auto raw = Raw(L"HotKey\\0001", kShowValue);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(raw->data, (std::vector<BYTE>{1, 0, 0, 0}));
}

// A path far longer than any fixed buffer must come back whole. A name stored as REG_BINARY must
// not be read as a string, even though it holds the text's exact bytes and its null.
TEST_F(PrivateEventTree, StringsAreReadWholeAndOnlyAsRegSz) {
  const ScopedKey key = CreateKey(HKEY_CURRENT_USER, root_ + L"\\Bezel Button\\65535");
  ASSERT_TRUE(key);
  const std::wstring longLine(100000, L'x');
  ASSERT_TRUE(WriteStringValue(key.get(), kApplicationPathValue, longLine));
  // Text stored under another type is not the action's name.
  const std::wstring text = L"Virtual Keyboard";
  ASSERT_EQ(::RegSetValueExW(key.get(), kActionNameValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  WinActionPlatform platform(root_);
  // ButtonKeyPath must yield a path for button 65535, because the result is dereferenced
  // unchecked.
  const auto button = platform.OpenButtonKey(*ButtonKeyPath(kBezelButton, 65535));
  ASSERT_TRUE(button) << "key 65535";
  const auto path = button->ReadString(kApplicationPathValue);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->size(), longLine.size());
  EXPECT_EQ(*path, longLine);
  EXPECT_FALSE(button->ReadString(kActionNameValue).has_value()) << "REG_BINARY is not REG_SZ";
  // This tree holds only key 65535, so 0305 under "Bezel Button" does not exist and OpenButtonKey
  // must return null.
  EXPECT_FALSE(platform.OpenButtonKey(L"Bezel Button\\0305")) << "a key that does not exist";
}

}  // namespace
}  // namespace orvo

// --- the touch keyboard and the failure report --------------------------------------------

namespace orvo {
namespace {

// A top-level window of the touch keyboard's class on its own thread, recording the
// WM_SYSCOMMAND messages it gets. With `hung` its thread stops serving messages.
class KeyboardWindow {
public:
  // thread_ is declared last, so it starts only after every other member is initialized. The
  // constructor waits until the window exists and carries its user data.
  explicit KeyboardWindow(bool hung) : hung_(hung), thread_([this] { Run(); }) {
    while (!ready_.load()) ::Sleep(5);
  }
  // release_ is set first so that a hung thread can leave its sleep loop. The posted WM_CLOSE then
  // makes it destroy the window, whose WM_DESTROY posts the quit message that ends its loop, and
  // join returns.
  ~KeyboardWindow() {
    release_.store(true);
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  // Returns at most the first eight commands, though count_ keeps counting beyond that.
  std::vector<std::pair<WPARAM, LPARAM>> Commands() {
    return {commands_, commands_ + std::min(count_.load(), 8)};
  }

private:
  // Until Run stores this in the user data, self is null and nothing is recorded. WM_SYSCOMMAND
  // returns 0 without reaching DefWindowProcW, so SC_CLOSE is recorded but never closes the
  // window.
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<KeyboardWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_SYSCOMMAND && self) {
      // Only the window's thread writes count_ and commands_; the atomic is what lets the test
      // thread read count_.
      const int n = self->count_.load();
      if (n < 8) self->commands_[n] = {wparam, lparam};
      self->count_.store(n + 1);
      return 0;
    }
    if (message == WM_CLOSE) {
      ::DestroyWindow(window);
      return 0;
    }
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  // The class name is the touch keyboard's, so FindWindowW in CloseTouchKeyboard finds this
  // window. The class is unregistered once the loop ends, so a later KeyboardWindow can register
  // it again.
  void Run() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = Proc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kTouchKeyboardClass;
    ::RegisterClassW(&windowClass);
    window_ = ::CreateWindowExW(0, kTouchKeyboardClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // ready_ is set only after the user data is in place. A hung window's thread then pumps no
    // messages until it is released, so a send to it waits out its full timeout.
    ready_.store(true);
    while (hung_ && !release_.load()) ::Sleep(10);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    ::UnregisterClassW(kTouchKeyboardClass, windowClass.hInstance);
  }

  bool hung_;
  HWND window_ = nullptr;
  std::atomic<bool> ready_{false}, release_{false};
  std::atomic<int> count_{0};
  std::pair<WPARAM, LPARAM> commands_[8] = {};
  std::thread thread_;
};

// With no window, CloseTouchKeyboard must return without sending. With one, it must send exactly
// one WM_SYSCOMMAND carrying SC_CLOSE and an lParam of -1.
TEST(TouchKeyboard, CloseSendsScCloseWithLparamMinusOne) {
  WinActionPlatform platform(L"Software\\OrvoTest\\unused");
  ASSERT_EQ(::FindWindowW(kTouchKeyboardClass, nullptr), nullptr) << "a keyboard window is left over";
  platform.CloseTouchKeyboard();  // no window: nothing to send, and no wait

  KeyboardWindow keyboard(false);
  // SendMessageTimeoutW returns after the window procedure has run, so the command is already
  // recorded when the call returns.
  platform.CloseTouchKeyboard();
  const auto commands = keyboard.Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].first, static_cast<WPARAM>(SC_CLOSE)) << std::hex << commands[0].first;
  EXPECT_EQ(commands[0].second, static_cast<LPARAM>(-1)) << commands[0].second;
}

TEST(TouchKeyboard, AHungKeyboardWindowDoesNotHoldTheCallerForGood) {
  WinActionPlatform platform(L"Software\\OrvoTest\\unused");
  KeyboardWindow keyboard(true);
  const ULONGLONG before = ::GetTickCount64();
  platform.CloseTouchKeyboard();
  const ULONGLONG waited = ::GetTickCount64() - before;
  // The call must take about the timeout. With 5000 ms, waited must be at least 4900 ms, allowing
  // for tick granularity, and under 8000 ms.
  EXPECT_GE(waited + 100, kTouchKeyboardCloseTimeoutMs) << waited << " ms";
  EXPECT_LT(waited, kTouchKeyboardCloseTimeoutMs + 3000u) << waited << " ms";
}

// The report is modal: it returns once the user closes it. A second thread reads the box and
// presses its OK button.
TEST(RegistryWriteFail, ShowsTheDebugBoxAndReturnsWhenItIsClosed) {
  WinActionPlatform platform(L"Software\\OrvoTest\\unused");
  std::atomic<bool> returned{false};
  // Polls for up to 500 rounds of 10 ms for a dialog of class #32770, the class of a message box,
  // captioned "Debug".
  std::thread user([&] {
    HWND box = nullptr;
    for (int i = 0; i < 500 && !box; ++i) {
      box = ::FindWindowW(L"#32770", L"Debug");
      if (!box) ::Sleep(10);
    }
    if (!box) {
      ADD_FAILURE() << "no box captioned \"Debug\" appeared";
      return;
    }
    wchar_t text[64] = {};
    ::GetDlgItemTextW(box, 0xFFFF, text, 64);  // the message's static control
    EXPECT_STREQ(text, L"Registry Write Fail");
    // Still false here, which shows the report has not returned while its box is open.
    EXPECT_FALSE(returned.load()) << "the report returned while its box was open";
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  platform.ReportRegistryWriteFail();
  returned.store(true);
  user.join();
  // Once the report has returned, its box is gone.
  EXPECT_EQ(::FindWindowW(L"#32770", L"Debug"), nullptr);
}

}  // namespace
}  // namespace orvo
