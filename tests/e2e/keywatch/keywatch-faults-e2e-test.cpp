// Answers that go astray, under Wine with the fwbridge stand-in: a file that another process
// holds is never read again as a new answer, answers up to the bound are used, an answer later
// than the bound must not land in the next exchange, a bridge that answers nothing holds the
// window at logon for a bounded time only, a nested exchange run by an action that pumps
// messages must read only its own answer, and a handler that reports an error is still heard.
#include <windows.h>

#include <algorithm>
#include <thread>

#include "common/registry-win.h"
#include "keywatch/control-codes.h"
#include "common/wine-version-win.h"
#include "standins/sim-client.h"
#include "standins/sim-paths.h"
#include "tests/e2e/keywatch/keywatch-session.h"

namespace kwtest {
namespace {

using Codes = std::vector<std::uint32_t>;

constexpr wchar_t kEventKey[] = L"Software\\Orvotek\\Orvo Jumpdeck\\Event";
constexpr wchar_t kBezelKey[] = L"Software\\Orvotek\\Orvo Jumpdeck\\Event\\Bezel Button\\";
constexpr wchar_t kRotor[] = L"c:\\program files\\orvotek\\orvo jumpdeck\\rotor.exe";
constexpr wchar_t kMediaPlayer[] = L"C:\\Program Files\\Windows Media Player\\wmplayer.exe";
// One exchange seen from outside: the bound, and the send's own cost under a loaded machine.
constexpr double kExchangeLimitMs = kAnswerBoundMs + 1500.0;

const struct {
  std::uint32_t code;
  const wchar_t* value;
} kRefreshes[] = {{140, L"CommandType01"}, {141, L"CommandType02"}, {142, L"CommandType03"}, {143, L"CommandType04"},
                  {134, L"CommandType05"}, {135, L"CommandType07"}, {136, L"CommandType08"}, {144, L"CommandType0d"},
                  {137, L"CommandType0e"}, {145, L"CommandType0f"}, {138, L"CommandType10"}, {139, L"CommandType1b"},
                  {147, L"CommandType26"}, {148, L"CommandType32"}};

Bytes ButtonAnswer(std::uint16_t number) {
  return {static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8), 0, 0};
}

// An answer that names its own code, so a value read by the wrong exchange shows at once.
Bytes OwnAnswer(std::uint32_t code) { return {static_cast<std::uint8_t>(code), 0x5A, 0xC0, 0xDE}; }

std::wstring Lowered(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), ::towlower);
  return text;
}

std::vector<std::wstring> LoweredStarts() {
  std::vector<std::wstring> starts = NewStarts();
  for (auto& image : starts) image = Lowered(image);
  return starts;
}

std::size_t TabtipLines() { return orvosim::ReadRecordLines(orvosim::kTabtipLog).size(); }

class KeywatchFaultsTest : public KeywatchTest {
protected:
  void SetUp() override {
    KeywatchTest::SetUp();
    orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey);
  }
  void TearDown() override {
    // Later tests expect keywatch to write the default tree on their first press.
    orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey);
    KeywatchTest::TearDown();
  }
};

TEST_F(KeywatchFaultsTest, StartupWithALateAnswerNeverStoresItUnderTheNextCode) {
  const auto& refreshes = kRefreshes;
  const Bytes cached = {0xEE, 0xEE, 0xEE, 0xEE};
  // The first, one in the middle, the one the adapter check asks again, and the last; each
  // answers a second after the bound, from a bridge that answers in order.
  for (const std::uint32_t late : {140u, 141u, 145u, 148u}) {
    SCOPED_TRACE(late);
    ResetMachine();
    for (const auto& refresh : refreshes) orvosim::SetAnswer(refresh.code, OwnAnswer(refresh.code));
    orvosim::SetAnswerDelay(late, static_cast<DWORD>(kAnswerBoundMs + 1000));
    for (const auto& refresh : refreshes) SetDataValue(refresh.value, cached);
    StartReady();
    std::size_t lost = 0;
    for (const auto& refresh : refreshes) {
      const auto got = DataValue(refresh.value);
      ASSERT_TRUE(got.has_value()) << Narrow(refresh.value);
      if (refresh.code == late) {
        EXPECT_EQ(*got, cached) << Narrow(refresh.value) << ": the late answer was stored: " << Narrow(Hex(got));
      } else if (*got == cached) {
        ++lost;
      } else {
        EXPECT_EQ(*got, OwnAnswer(refresh.code)) << Narrow(refresh.value) << " holds another code's answer: "
                                                 << Narrow(Hex(got));
      }
    }
    // Only an answer that overwrote the late one before keywatch saw it is lost with it.
    EXPECT_LE(lost, 1u);
    EXPECT_FALSE(AnswerFilePresent());
    ASSERT_TRUE(keywatch.Exit().has_value());
    // A late answer still on its way must not reach the next round: the stand-in writes its
    // pending answers before it reports itself stopped.
    ASSERT_TRUE(orvosim::StopFwbridge(20000));
    ::DeleteFileW(orvosim::kAnswerFile);
  }
}

TEST_F(KeywatchFaultsTest, BezelExchangeAfterALateHotkeyAnswerStartsOnlyItsOwnButton) {
  orvosim::SetAnswer(132, ButtonAnswer(8606));  // as a bezel button: Windows Media Player
  orvosim::SetAnswerDelay(132, static_cast<DWORD>(kAnswerBoundMs + 1000));
  orvosim::SetAnswer(131, ButtonAnswer(8553));  // rotor
  StartReady();
  NewCodes();
  NewStarts();
  SendKeywatch(255, 0x41010001);
  SendKeywatch(1, 4);
  ASSERT_TRUE(keywatch.Settle());
  EXPECT_EQ(NewCodes(), (Codes{132, 131}));
  // Rotor, or nothing when 131's answer overwrote the late one before keywatch saw it.
  const auto starts = LoweredStarts();
  EXPECT_LE(starts.size(), 1u);
  for (const auto& start : starts) EXPECT_EQ(start, kRotor) << "the late hotkey answer ran as the bezel button";
  EXPECT_FALSE(AnswerFilePresent());
  ASSERT_TRUE(orvosim::StopFwbridge(20000));  // nothing pending may reach the next test
}

// A touch keyboard that never answers: its window exists, but its thread pumps no messages
// until the test lets it go, so keywatch's close waits in SendMessageTimeoutW.
class HungKeyboard {
public:
  HungKeyboard() {
    release_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    orvo::ScopedHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    thread_ = std::thread([this, readyEvent = ready.get()] {
      WNDCLASSW windowClass = {};
      windowClass.lpfnWndProc = ::DefWindowProcW;
      windowClass.hInstance = ::GetModuleHandleW(nullptr);
      windowClass.lpszClassName = kKeyboardClass;
      ::RegisterClassW(&windowClass);
      window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kKeyboardClass, L"hung keyboard", WS_POPUP, 0, 0, 10, 10,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
      ::SetEvent(readyEvent);
      ::WaitForSingleObject(release_.get(), INFINITE);
      if (window_) ::DestroyWindow(window_);
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    });
    ::WaitForSingleObject(ready.get(), 5000);
  }
  ~HungKeyboard() {
    ::SetEvent(release_.get());
    thread_.join();
  }
  bool Exists() const { return window_ != nullptr; }

private:
  orvo::ScopedHandle release_;
  HWND window_ = nullptr;
  std::thread thread_;
};

void CloseOtherKeyboards() {
  for (int i = 0; i < 5; ++i) {
    HWND other = ::FindWindowW(kKeyboardClass, nullptr);
    if (!other) return;
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(other, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
    orvosim::WaitFor([&] { return !::IsWindow(other); }, 2000);
  }
}

std::optional<std::uint32_t> KeyboardShow() {
  const orvo::ScopedKey key = orvo::OpenKey(HKEY_CURRENT_USER, std::wstring(kBezelKey) + L"8554", KEY_READ);
  if (!key) return std::nullopt;
  return orvo::ReadDwordValue(key.get(), L"Show");
}

std::vector<std::pair<std::wstring, std::optional<Bytes>>> AllDataValues() {
  std::vector<std::pair<std::wstring, std::optional<Bytes>>> values;
  for (const wchar_t* name : {L"CommandType01", L"CommandType02", L"CommandType03", L"CommandType04", L"CommandType05",
                              L"CommandType07", L"CommandType08", L"CommandType0d", L"CommandType0e", L"CommandType0f",
                              L"CommandType10", L"CommandType1b", L"CommandType26", L"CommandType32"}) {
    values.emplace_back(name, DataValue(name));
  }
  return values;
}

TEST_F(KeywatchFaultsTest, FirmwareEventsDuringAHungKeyboardCloseReadOnlyTheirOwnAnswers) {
  {
    const orvo::ScopedKey keyboard = orvo::CreateKey(HKEY_CURRENT_USER, std::wstring(kBezelKey) + L"8554");
    ASSERT_TRUE(keyboard);
    orvo::WriteStringValue(keyboard.get(), L"ActionName", L"Virtual Keyboard");
    orvo::WriteDwordValue(keyboard.get(), L"Show", 1);  // shown: the next press closes it
    const orvo::ScopedKey rotor = orvo::CreateKey(HKEY_CURRENT_USER, std::wstring(kBezelKey) + L"8553");
    ASSERT_TRUE(rotor);
    orvo::WriteStringValue(rotor.get(), L"ActionName", L"Screen Rotate");
    orvo::WriteStringValue(rotor.get(), L"ApplicationPath", L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor.exe");
  }
  orvosim::SetAnswer(131, ButtonAnswer(8554));
  StartReady();
  CloseOtherKeyboards();
  HungKeyboard keyboard;
  ASSERT_TRUE(keyboard.Exists());
  NewCodes();
  NewStarts();
  const std::size_t tabtipBefore = TabtipLines();

  std::thread press([] { SendKeywatch(1, 4); });
  // "Show" is written just before the close is sent; from then on keywatch waits on the hung
  // keyboard and serves incoming sends nested inside that wait.
  const bool closing = orvosim::WaitFor([] { return KeyboardShow() == 0u; }, 5000);
  if (closing) {
    orvosim::SetAnswer(131, ButtonAnswer(8553));
    orvosim::SetAnswer(134, {0x34, 0x12, 0x56, 0x78});
    const auto before = AllDataValues();
    SendKeywatch(1, 4);
    SendKeywatch(1, 5);
    press.join();
    ASSERT_TRUE(keywatch.Settle());
    EXPECT_EQ(NewCodes(), (Codes{131, 131, 134}));
    const auto starts = LoweredStarts();
    EXPECT_EQ(starts, std::vector<std::wstring>{kRotor}) << starts.size() << " starts";
    EXPECT_EQ(TabtipLines(), tabtipBefore) << "the keyboard button was dispatched a second time";
    EXPECT_EQ(KeyboardShow(), std::optional<std::uint32_t>(0u));
    for (const auto& [name, value] : before) {
      const auto now = DataValue(name.c_str());
      const auto expected = name == L"CommandType05" ? std::optional<Bytes>(Bytes{0x34, 0x12, 0x56, 0x78}) : value;
      EXPECT_EQ(now, expected) << Narrow(name) << ": got " << Narrow(Hex(now));
    }
  } else {
    press.join();
  }
  ASSERT_TRUE(closing) << "the keyboard close never began";
  EXPECT_FALSE(AnswerFilePresent());
}

TEST_F(KeywatchFaultsTest, AnswerIsReadWhenTheServiceHandlerReportsAnError) {
  StartReady();
  SetDataValue(L"CommandType05", {0xAA, 0xBB, 0xCC, 0xDD});
  orvosim::SetAnswer(134, {0x01, 0x02, 0x03, 0x04});
  orvosim::SetControlError(134, ERROR_GEN_FAILURE);
  orvosim::SetAnswer(131, ButtonAnswer(8553));
  orvosim::SetControlError(131, ERROR_INVALID_PARAMETER);
  NewCodes();
  NewStarts();
  SendKeywatch(1, 5);
  SendKeywatch(1, 4);
  ASSERT_TRUE(keywatch.Settle());
  EXPECT_EQ(NewCodes(), (Codes{134, 131}));
  EXPECT_EQ(DataValue(L"CommandType05"), std::optional<Bytes>(Bytes{0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(LoweredStarts(), std::vector<std::wstring>{kRotor});
  EXPECT_FALSE(AnswerFilePresent());
  // Only Wine may hide the handler's error; on Windows the case must have met a failed call.
  if (!orvosim::ControlServiceReportsHandlerErrors()) {
    if (orvo::RunsOnWine()) {
      GTEST_SKIP() << "Wine " << *orvo::WineVersion()
                   << ": ControlService reports success whatever the handler returned; the answers were read, "
                      "but keywatch never met a failed call here";
    }
    ADD_FAILURE() << "ControlService reported success although the service handler returned an error: keywatch "
                     "never met a failed call";
  }
}

TEST_F(KeywatchFaultsTest, AFileHeldByAnotherProcessIsNeverTakenAsAnAnswer) {
  StartReady();
  SetDataValue(L"CommandType05", {0xAA, 0xBB, 0xCC, 0xDD});
  NewCodes();
  NewStarts();
  WriteAnswerFile({0x69, 0x21, 0x00, 0x00});  // as a button: rotor
  {
    // Read sharing only: keywatch cannot delete it and fwbridge cannot write past it.
    orvo::ScopedFile holder(::CreateFileW(orvosim::kAnswerFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder) << "error " << ::GetLastError();
    for (int press = 1; press <= 2; ++press) {
      const double ms = SendKeywatch(1, 4);
      EXPECT_LT(ms, kExchangeLimitMs) << "press " << press;
    }
    EXPECT_LT(SendKeywatch(1, 5), kExchangeLimitMs);
    ASSERT_TRUE(keywatch.Settle());
    // The first press's code went out; later ones wait for its late answer first, and may go
    // out only once it has expired.
    const Codes codes = NewCodes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], 131u);
    for (std::uint32_t code : codes) EXPECT_TRUE(code == 131 || code == 134) << code;
    const auto starts = LoweredStarts();
    EXPECT_TRUE(starts.empty()) << starts.size() << " programs started from a file left from before, first "
                                << (starts.empty() ? "" : Narrow(starts[0]));
    const auto value = DataValue(L"CommandType05");
    EXPECT_EQ(value, std::optional<Bytes>(Bytes{0xAA, 0xBB, 0xCC, 0xDD})) << "got " << Narrow(Hex(value));
  }
  // Let go: once the code it left outstanding has expired, exchanges read their own answers.
  ::Sleep(kLateWindowMs);
  orvosim::SetAnswer(134, {0x01, 0x02, 0x03, 0x04});
  SendKeywatch(1, 5);
  EXPECT_EQ(DataValue(L"CommandType05"), std::optional<Bytes>(Bytes{0x01, 0x02, 0x03, 0x04}));
  EXPECT_FALSE(AnswerFilePresent());
}

TEST_F(KeywatchFaultsTest, AnswersUpToTheBoundAreUsed) {
  StartReady();
  NewStarts();
  const struct { DWORD delayMs; } rows[] = {{2300}, {3000}, {static_cast<DWORD>(kAnswerBoundMs - 800)}};
  for (const auto& row : rows) {
    orvosim::ResetFwbridgeScenario();
    orvosim::SetAnswerDelay(131, row.delayMs);  // the plain answer: 8553, rotor
    const double pressMs = SendKeywatch(1, 4);
    orvosim::SetAnswer(145, {0x02, 0x00, 0x00, 0x00});
    orvosim::SetAnswerDelay(145, row.delayMs);
    SetDataValue(L"CommandType0f", {0x01, 0x00, 0x00, 0x00});
    const double checkMs = SendKeywatch(1, 3);
    ASSERT_TRUE(keywatch.Settle());
    const auto starts = LoweredStarts();
    const std::size_t rotors = static_cast<std::size_t>(std::count(starts.begin(), starts.end(), kRotor));
    const std::size_t warnings =
        static_cast<std::size_t>(std::count_if(starts.begin(), starts.end(), [](const std::wstring& s) {
          return s.find(L"adaptalert") != std::wstring::npos;
        }));
    EXPECT_EQ(rotors, 1u) << "the button answered after " << row.delayMs << " ms";
    EXPECT_EQ(warnings, 1u) << "the adapter answered 02 after " << row.delayMs << " ms";
    EXPECT_EQ(starts.size(), 2u) << row.delayMs;
    EXPECT_EQ(DataValue(L"CommandType0f"), std::optional<Bytes>(Bytes{0x02, 0x00, 0x00, 0x00})) << row.delayMs;
    EXPECT_GE(pressMs, row.delayMs - 50.0);
    EXPECT_LT(pressMs, kExchangeLimitMs);
    EXPECT_LT(checkMs, kExchangeLimitMs + 2000.0) << "the adapter check includes the warning's start";
  }
}

TEST_F(KeywatchFaultsTest, ALateAdapterAnswerNeverRunsAButton) {
  {
    // 145's answer read as a button number is 0002: give 0002 a program to show it.
    const orvo::ScopedKey entry = orvo::CreateKey(HKEY_CURRENT_USER, std::wstring(kBezelKey) + L"0002");
    ASSERT_TRUE(entry);
    orvo::WriteStringValue(entry.get(), L"ActionName", L"Two");
    orvo::WriteStringValue(entry.get(), L"ApplicationPath", kMediaPlayer);
  }
  StartReady();
  SetDataValue(L"CommandType0f", {0x01, 0x00, 0x00, 0x00});
  orvosim::SetAnswer(145, ButtonAnswer(2));
  orvosim::SetAnswerDelay(145, static_cast<DWORD>(kAnswerBoundMs + 1000));
  orvosim::SetAnswer(131, ButtonAnswer(8553));
  NewCodes();
  NewStarts();
  const double checkMs = SendKeywatch(1, 3);
  const double pressMs = SendKeywatch(1, 4);
  ASSERT_TRUE(keywatch.Settle());
  EXPECT_EQ(NewCodes(), (Codes{145, 131}));
  EXPECT_LT(checkMs, kExchangeLimitMs);
  EXPECT_LT(pressMs, kExchangeLimitMs);
  const auto starts = LoweredStarts();
  for (const auto& start : starts) {
    EXPECT_NE(start, Lowered(kMediaPlayer)) << "button 0002 ran from 145's bytes";
    EXPECT_EQ(start, kRotor);
  }
  EXPECT_LE(starts.size(), 1u);
  EXPECT_EQ(DataValue(L"CommandType0f"), std::optional<Bytes>(Bytes{0x01, 0x00, 0x00, 0x00}))
      << "the late 02 must not be stored either";
  EXPECT_FALSE(AnswerFilePresent());
  // The bridge wrote 145's late answer; nothing of it may reach the next test.
  ASSERT_TRUE(orvosim::StopFwbridge(20000));
  ::DeleteFileW(orvosim::kAnswerFile);
}

TEST_F(KeywatchFaultsTest, ASilentBridgeFreesTheWindowAtLogonAndIsUsedWhenItAnswersAgain) {
  const Bytes cached = {0xEE, 0x00, 0x00, 0x00};
  for (const auto& refresh : kRefreshes) {
    orvosim::SetNoAnswer(refresh.code);
    SetDataValue(refresh.value, cached);
  }
  orvosim::SetNoAnswer(131);
  orvosim::SetNoAnswer(132);
  const ULONGLONG started = ::GetTickCount64();
  ASSERT_TRUE(keywatch.Start());
  ASSERT_TRUE(keywatch.WaitReady(90000));
  const ULONGLONG readyMs = ::GetTickCount64() - started;
  EXPECT_LE(readyMs, 15000u) << "the window was first served " << readyMs << " ms after the start";
  for (const auto& refresh : kRefreshes) {
    EXPECT_EQ(DataValue(refresh.value), std::optional<Bytes>(cached)) << Narrow(refresh.value);
  }
  const struct { std::uint32_t wparam, lparam; } requests[] = {{1, 5}, {1, 4}, {1, 3}, {1, 7}, {255, 0x41010001}};
  for (const auto& request : requests) {
    const double ms = SendKeywatch(request.wparam, request.lparam);
    EXPECT_LT(ms, kExchangeLimitMs) << "wparam " << request.wparam << " lparam " << request.lparam;
  }
  EXPECT_EQ(DataValue(L"CommandType05"), std::optional<Bytes>(cached));
  // It answers again: once the silent codes' late window has passed, the next exchange uses it.
  orvosim::ResetFwbridgeScenario();
  orvosim::SetAnswer(134, {0x34, 0x12, 0x00, 0x00});
  ::Sleep(kLateWindowMs);
  SendKeywatch(1, 5);
  EXPECT_EQ(DataValue(L"CommandType05"), std::optional<Bytes>(Bytes{0x34, 0x12, 0x00, 0x00}));
  EXPECT_EQ(keywatch.Exit(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace kwtest
