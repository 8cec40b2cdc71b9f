// Answers that go astray, under Wine with the fwbridge stand-in: an answer later than the
// time-out must not land in the next exchange, a nested exchange run by an action that pumps
// messages must read only its own answer, and a handler that reports an error is still heard.
#include <windows.h>

#include <algorithm>
#include <thread>

#include "common/registry-win.h"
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

Bytes ButtonAnswer(std::uint16_t number) {
  return {static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8), 0, 0};
}

// An answer that names its own code, so a value read by the wrong exchange shows at once.
Bytes OwnAnswer(std::uint32_t code) { return {static_cast<std::uint8_t>(code), 0x5A, 0xC0, 0xDE}; }


std::vector<std::wstring> LoweredStarts() {
  std::vector<std::wstring> starts = NewStarts();
  for (auto& image : starts) std::transform(image.begin(), image.end(), image.begin(), ::towlower);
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

TEST_F(KeywatchFaultsTest, StartupWithALateAnswerKeepsEveryValueInItsPlace) {
  const struct {
    std::uint32_t code;
    const wchar_t* value;
  } refreshes[] = {{140, L"CommandType01"}, {141, L"CommandType02"}, {142, L"CommandType03"}, {143, L"CommandType04"},
                   {134, L"CommandType05"}, {135, L"CommandType07"}, {136, L"CommandType08"}, {144, L"CommandType0d"},
                   {137, L"CommandType0e"}, {145, L"CommandType0f"}, {138, L"CommandType10"}, {139, L"CommandType1b"},
                   {147, L"CommandType26"}, {148, L"CommandType32"}};
  const Bytes cached = {0xEE, 0xEE, 0xEE, 0xEE};
  for (const std::uint32_t late : {141u, 148u}) {  // one in the middle, and the last one
    SCOPED_TRACE(late);
    ResetMachine();
    for (const auto& refresh : refreshes) orvosim::SetAnswer(refresh.code, OwnAnswer(refresh.code));
    orvosim::SetAnswerDelay(late, 2500);
    for (const auto& refresh : refreshes) SetDataValue(refresh.value, cached);
    StartReady();
    for (const auto& refresh : refreshes) {
      const auto got = DataValue(refresh.value);
      const Bytes expected = refresh.code == late ? cached : OwnAnswer(refresh.code);
      EXPECT_EQ(got, std::optional<Bytes>(expected)) << Narrow(refresh.value) << ": got " << Narrow(Hex(got));
    }
    EXPECT_FALSE(AnswerFilePresent());
    ASSERT_TRUE(keywatch.Exit().has_value());
  }
}

TEST_F(KeywatchFaultsTest, BezelExchangeAfterALateHotkeyAnswerStartsOnlyItsOwnButton) {
  orvosim::SetAnswer(132, ButtonAnswer(8606));  // as a bezel button: Windows Media Player
  orvosim::SetAnswerDelay(132, 2500);
  orvosim::SetAnswer(131, ButtonAnswer(8553));  // rotor
  StartReady();
  NewCodes();
  NewStarts();
  SendKeywatch(255, 0x41010001);
  SendKeywatch(1, 4);
  ASSERT_TRUE(keywatch.Settle());
  EXPECT_EQ(NewCodes(), (Codes{132, 131}));
  const auto starts = LoweredStarts();
  EXPECT_EQ(starts, std::vector<std::wstring>{kRotor}) << starts.size() << " starts, first "
                                                       << (starts.empty() ? "" : Narrow(starts[0]));
  EXPECT_FALSE(AnswerFilePresent());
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

}  // namespace
}  // namespace kwtest
