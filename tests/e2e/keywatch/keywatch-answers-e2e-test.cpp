// Whose answer is it, under Wine with the fwbridge stand-in: a file that another process holds
// is never read again as a new answer, answers up to the bound are used, an adapter answer
// later than the bound is lost rather than dispatched as the next press (the startup case is
// in keywatch-faults-e2e-test.cpp), and a bridge that answers nothing holds the window at
// logon for a bounded time only.
#include <windows.h>

#include <algorithm>

#include "common/registry-win.h"
#include "keywatch/control-codes.h"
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

std::vector<std::wstring> LoweredStarts() {
  std::vector<std::wstring> starts = NewStarts();
  for (auto& image : starts) std::transform(image.begin(), image.end(), image.begin(), ::towlower);
  return starts;
}

std::wstring Lowered(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), ::towlower);
  return text;
}

class KeywatchAnswersTest : public KeywatchTest {
protected:
  void SetUp() override {
    KeywatchTest::SetUp();
    orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey);
  }
  void TearDown() override {
    orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey);
    KeywatchTest::TearDown();
  }
};

TEST_F(KeywatchAnswersTest, AFileHeldByAnotherProcessIsNeverTakenAsAnAnswer) {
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
    EXPECT_EQ(NewCodes(), (Codes{131, 131, 134}));
    const auto starts = LoweredStarts();
    EXPECT_TRUE(starts.empty()) << starts.size() << " programs started from a file left from before, first "
                                << (starts.empty() ? "" : Narrow(starts[0]));
    const auto value = DataValue(L"CommandType05");
    EXPECT_EQ(value, std::optional<Bytes>(Bytes{0xAA, 0xBB, 0xCC, 0xDD})) << "got " << Narrow(Hex(value));
  }
  // Let go: once the codes it left outstanding have expired, exchanges read their own answers.
  ::Sleep(kLateWindowMs);
  orvosim::SetAnswer(134, {0x01, 0x02, 0x03, 0x04});
  SendKeywatch(1, 5);
  EXPECT_EQ(DataValue(L"CommandType05"), std::optional<Bytes>(Bytes{0x01, 0x02, 0x03, 0x04}));
  EXPECT_FALSE(AnswerFilePresent());
}

TEST_F(KeywatchAnswersTest, AnswersUpToTheBoundAreUsed) {
  StartReady();
  NewStarts();
  const struct {
    DWORD delayMs;
  } rows[] = {{2300}, {3000}, {static_cast<DWORD>(kAnswerBoundMs - 800)}};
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
    const std::size_t warnings = static_cast<std::size_t>(std::count_if(
        starts.begin(), starts.end(), [](const std::wstring& s) { return s.find(L"adaptalert") != std::wstring::npos; }));
    EXPECT_EQ(rotors, 1u) << "the button answered after " << row.delayMs << " ms";
    EXPECT_EQ(warnings, 1u) << "the adapter answered 02 after " << row.delayMs << " ms";
    EXPECT_EQ(starts.size(), 2u) << row.delayMs;
    EXPECT_EQ(DataValue(L"CommandType0f"), std::optional<Bytes>(Bytes{0x02, 0x00, 0x00, 0x00})) << row.delayMs;
    EXPECT_GE(pressMs, row.delayMs - 50.0);
    EXPECT_LT(pressMs, kExchangeLimitMs);
    EXPECT_LT(checkMs, kExchangeLimitMs + 2000.0) << "the adapter check includes the warning's start";
  }
}

TEST_F(KeywatchAnswersTest, ALateAdapterAnswerNeverRunsAButton) {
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

TEST_F(KeywatchAnswersTest, ASilentBridgeFreesTheWindowAtLogonAndIsUsedWhenItAnswersAgain) {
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
  const struct {
    std::uint32_t wparam, lparam;
  } requests[] = {{1, 5}, {1, 4}, {1, 3}, {1, 7}, {255, 0x41010001}};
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
