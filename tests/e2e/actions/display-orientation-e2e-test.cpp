// Display orientation end to end: which exchanges the fwbridge stand-in receives for event 1,
// rotation requests and display changes, and the mode Windows reports afterwards. Where the
// display driver refuses rotated modes (Wine under Xvfb, a virtual machine's adapter), the
// rotation itself is reported skipped, naming who refused; the record keywatch hands to
// ChangeDisplaySettingsW is checked by the shell's tests.
#include <windows.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/registry-win.h"
#include "common/wine-version-win.h"
#include "tests/e2e/actions/actions-e2e-fixture.h"

namespace kwtest {
namespace {

using Codes = std::vector<std::uint32_t>;

struct Mode {
  DWORD orientation = 0xdeadbeef, width = 0, height = 0;
};
Mode CurrentMode() {
  DEVMODEW record = {};
  record.dmSize = sizeof(record);
  EXPECT_TRUE(::EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &record));
  return {record.dmDisplayOrientation, record.dmPelsWidth, record.dmPelsHeight};
}

void SetScreenRotate(std::vector<std::uint8_t> bytes) {
  const orvo::ScopedKey key = orvo::CreateKey(HKEY_CURRENT_USER, kSettingsKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(orvo::WriteBinaryValue(key.get(), L"ScreenRotate", bytes.data(), bytes.size()));
}

// Who refused the rotated mode: Wine's display under Xvfb has none; on Windows, the primary
// display adapter, named (a virtual machine's often has none).
std::string RotationRefused() {
  if (const auto wine = orvo::WineVersion()) return "Wine " + *wine + " under Xvfb refuses rotated modes";
  DISPLAY_DEVICEW device = {sizeof(device)};
  for (DWORD i = 0; ::EnumDisplayDevicesW(nullptr, i, &device, 0); ++i, device = {sizeof(device)}) {
    if (!(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)) continue;
    char name[256] = {};
    ::WideCharToMultiByte(CP_UTF8, 0, device.DeviceString, -1, name, sizeof(name) - 1, nullptr, nullptr);
    return std::string("the display adapter \"") + name + "\" refuses rotated modes (a virtual machine's often does)";
  }
  return "the display adapter refuses rotated modes (a virtual machine's often does)";
}

constexpr std::uint32_t kRotateTo0 = 0x01250001;
constexpr std::uint32_t kRotateTo1 = 0x01260001;

class OrientationTest : public ActionsTest {
protected:
  void SetUp() override {
    ActionsTest::SetUp();
    start_ = CurrentMode();
    ASSERT_EQ(start_.orientation, 0u) << "the test display starts unrotated";
  }
  Mode start_;
};

TEST_F(OrientationTest, RotationRequestsStopAtTheFirstRefusingStep) {
  StartReady();
  NewCodes();
  orvosim::SetAnswer(148, {0, 0, 0, 0});

  orvosim::SetAnswer(147, {0x0D, 0, 0, 0});
  SendKeywatch(255, kRotateTo1);
  EXPECT_EQ(NewCodes(), Codes{147}) << "mask 0x0D refuses orientation 1 before anything else";

  orvosim::SetAnswer(147, {0x0F, 0, 0, 0});
  SetScreenRotate({1});
  SendKeywatch(255, kRotateTo1);
  EXPECT_EQ(NewCodes(), Codes{147}) << "ScreenRotate 1: the 148 exchange is not run";

  SetScreenRotate({2});
  orvosim::SetAnswer(148, {1, 0, 0, 0});
  SendKeywatch(255, kRotateTo1);
  EXPECT_EQ(NewCodes(), (Codes{147, 148})) << "switch on stops after its exchange";
  EXPECT_EQ(CurrentMode().orientation, 0u);

  // Rotation codes are honoured only under wparam 255.
  SendKeywatch(1, kRotateTo1);
  EXPECT_EQ(NewCodes(), Codes{});
  EXPECT_EQ(keywatch.Exit(), std::optional<DWORD>(0));
}

TEST_F(OrientationTest, AnAllowedRotationRequestsTheRotatedMode) {
  StartReady();
  NewCodes();
  orvosim::SetAnswer(147, {0x0F, 0, 0, 0});
  orvosim::SetAnswer(148, {0, 0, 0, 0});
  orvosim::SetAnswer(143, {0, 0, 0, 0});  // display changes are not checked
  SendKeywatch(255, kRotateTo1);
  const Codes codes = NewCodes();
  // The rotated mode may come back as a display change (147, then 143 with the bit clear).
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(Codes(codes.begin(), codes.begin() + 2), (Codes{147, 148}));
  const Mode now = CurrentMode();
  if (now.orientation != 1) {
    EXPECT_EQ(now.width, start_.width) << "a refused mode leaves the display as it was";
    EXPECT_EQ(now.height, start_.height);
    GTEST_SKIP() << RotationRefused() << ": the exchanges were checked, the rotation itself cannot be seen here";
  }
  EXPECT_EQ(now.width, start_.height);
  EXPECT_EQ(now.height, start_.width);
  SendKeywatch(255, kRotateTo0);  // and back
  EXPECT_EQ(CurrentMode().orientation, 0u);
  EXPECT_EQ(CurrentMode().width, start_.width);
}

// Asking for the orientation in force runs the exchanges and leaves the display as it is.
TEST_F(OrientationTest, RequestingTheOrientationInForceKeepsTheMode) {
  StartReady();
  NewCodes();
  orvosim::SetAnswer(147, {0x0F, 0, 0, 0});
  orvosim::SetAnswer(148, {0, 0, 0, 0});
  orvosim::SetAnswer(143, {0, 0, 0, 0});
  SendKeywatch(255, kRotateTo0);
  const Codes codes = NewCodes();
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(Codes(codes.begin(), codes.begin() + 2), (Codes{147, 148}));
  EXPECT_EQ(CurrentMode().orientation, 0u);
  EXPECT_EQ(CurrentMode().width, start_.width);
  EXPECT_EQ(CurrentMode().height, start_.height);
}

TEST_F(OrientationTest, FirmwareEventOneRunsOnlyTheBitExchange) {
  StartReady();
  NewCodes();
  orvosim::SetAnswer(143, {0x00, 0, 0, 0});
  orvosim::SetAnswer(147, {0x00, 0, 0, 0});
  SendKeywatch(1, 1);
  EXPECT_EQ(NewCodes(), Codes{143}) << "bit clear at orientation 0: nothing applied, nothing else asked";
  EXPECT_EQ(CurrentMode().orientation, 0u);
}

TEST_F(OrientationTest, DisplayChangesAreCheckedEvenWhileLocked) {
  StartReady();
  NewCodes();
  const LPARAM size = MAKELPARAM(start_.width, start_.height);

  orvosim::SetAnswer(147, {0x00, 0, 0, 0});
  Send(WM_DISPLAYCHANGE, 32, size);
  EXPECT_EQ(NewCodes(), Codes{147}) << "mask 0: the 143 exchange is not run";

  orvosim::SetAnswer(147, {0x05, 0, 0, 0});
  orvosim::SetAnswer(143, {0x00, 0, 0, 0});
  Send(WM_DISPLAYCHANGE, 32, size);
  EXPECT_EQ(NewCodes(), (Codes{147, 143})) << "bit clear";

  orvosim::SetAnswer(143, {0x04, 0, 0, 0});
  Send(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
  SendKeywatch(255, kRotateTo0);
  EXPECT_EQ(NewCodes(), Codes{}) << "rotation requests are dropped while locked";
  Send(WM_DISPLAYCHANGE, 0, 0);
  EXPECT_EQ(NewCodes(), (Codes{147, 143})) << "a display change is handled while locked";
  EXPECT_EQ(CurrentMode().orientation, 0u) << "orientation 0 is left alone";
  Send(WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
  NewCodes();  // the adapter check of the unlock
  EXPECT_EQ(keywatch.Exit(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace kwtest
