// The orientation shell against the real display settings and registry: the DEVMODEW mapping,
// "ScreenRotate" and the codes the decisions ask for through the (scripted) command channel.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/registry-win.h"
#include "keywatch/display-orientation-fake-channel-win.h"
#include "keywatch/display-orientation-win.h"

namespace orvo {
namespace {

static_assert(sizeof(DEVMODEW) == 220, "the display mode record is 220 bytes");

constexpr unsigned char kSentinel = 0xA5;

// What reached the two display-settings calls: the seam records it, then lets the real
// enumeration answer; a change is recorded and reported done without touching the display
// (a rotation would turn a real tester's screen), unless forwardChanges is set.
struct DisplayCalls {
  bool enumerated = false;
  const wchar_t* device = L"(not called)";
  DWORD enumMode = 0xdeadbeef;
  DEVMODEW recordAtEnumerate{};  // as it reached EnumDisplaySettingsW
  DEVMODEW recordReturned{};     // as EnumDisplaySettingsW left it
  std::vector<DEVMODEW> changes;
  std::vector<DWORD> changeFlags;
  bool forwardChanges = false;
};
DisplayCalls gCalls;

BOOL WINAPI RecordingEnumerate(LPCWSTR device, DWORD mode, DEVMODEW* record) {
  gCalls.enumerated = true;
  gCalls.device = device;
  gCalls.enumMode = mode;
  gCalls.recordAtEnumerate = *record;
  const BOOL result = ::EnumDisplaySettingsW(device, mode, record);
  gCalls.recordReturned = *record;
  return result;
}

LONG WINAPI RecordingChange(DEVMODEW* record, DWORD flags) {
  gCalls.changes.push_back(*record);
  gCalls.changeFlags.push_back(flags);
  return gCalls.forwardChanges ? ::ChangeDisplaySettingsW(record, flags) : DISP_CHANGE_SUCCESSFUL;
}

constexpr DisplaySettingsApi kRecordingApi{RecordingEnumerate, RecordingChange};

// Every byte of `a` equals `b`'s but the three fields the decisions own (the others are applied
// exactly as EnumDisplaySettingsW returned them).
void ExpectSameButTheMode(DEVMODEW a, DEVMODEW b) {
  a.dmDisplayOrientation = b.dmDisplayOrientation;
  a.dmPelsWidth = b.dmPelsWidth;
  a.dmPelsHeight = b.dmPelsHeight;
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  for (std::size_t i = 0; i < sizeof(a); ++i) {
    ASSERT_EQ(x[i], y[i]) << "byte " << i << " differs";
  }
}

class PrivateSettingsKey : public ::testing::Test {
protected:
  void SetUp() override {
    path_ = L"Software\\OrvoTest\\display-orientation-" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(DeleteKeyTree(HKEY_CURRENT_USER, path_));
    test::TestChannel() = {};
  }
  void TearDown() override { EXPECT_TRUE(DeleteKeyTree(HKEY_CURRENT_USER, path_)); }
  ScopedKey Create() { return CreateKey(HKEY_CURRENT_USER, path_); }
  std::wstring path_;
};

TEST(DisplayModeRecord, ReachesEnumDisplaySettingsZeroedAndSizedAndIsFilled) {
  gCalls = {};
  DEVMODEW record;
  std::memset(&record, kSentinel, sizeof(record));
  ASSERT_TRUE(ReadDisplayModeRecord(record, kRecordingApi)) << "EnumDisplaySettingsW failed, error " << ::GetLastError();
  ASSERT_TRUE(gCalls.enumerated);
  EXPECT_EQ(gCalls.device, nullptr) << "the calling thread's display";
  EXPECT_EQ(gCalls.enumMode, ENUM_CURRENT_SETTINGS);
  EXPECT_EQ(gCalls.recordAtEnumerate.dmSize, 220u);
  EXPECT_EQ(gCalls.recordAtEnumerate.dmDriverExtra, 0u);
  DEVMODEW zeroed{};
  zeroed.dmSize = 220;
  EXPECT_EQ(std::memcmp(&gCalls.recordAtEnumerate, &zeroed, sizeof(zeroed)), 0) << "every other byte zero";
  // What the call filled in is what the caller gets.
  EXPECT_EQ(std::memcmp(&record, &gCalls.recordReturned, sizeof(record)), 0);
  EXPECT_NE(record.dmPelsWidth, 0u);
  EXPECT_NE(record.dmPelsHeight, 0u);
  EXPECT_LE(record.dmDisplayOrientation, 3u) << "orientation " << record.dmDisplayOrientation;
}

TEST(DisplayModeRecord, ModeIsTheOrientationWidthAndHeightFields) {
  DEVMODEW record;
  std::memset(&record, kSentinel, sizeof(record));
  record.dmDisplayOrientation = 3;
  record.dmPelsWidth = 768;
  record.dmPelsHeight = 1366;
  const DisplayMode mode = DisplayModeFromRecord(record);
  EXPECT_EQ(mode.orientation, 3u);
  EXPECT_EQ(mode.width, 768u);
  EXPECT_EQ(mode.height, 1366u);
}

TEST(DisplayModeRecord, StoringChangesOnlyTheThreeFields) {
  DEVMODEW record;
  std::memset(&record, kSentinel, sizeof(record));
  DEVMODEW before = record;
  StoreDisplayMode(record, DisplayMode{3, 768, 1366});
  EXPECT_EQ(record.dmDisplayOrientation, 3u);
  EXPECT_EQ(record.dmPelsWidth, 768u);
  EXPECT_EQ(record.dmPelsHeight, 1366u);
  ExpectSameButTheMode(record, before);
}

TEST_F(PrivateSettingsKey, ScreenRotateIsReadAsBinaryOnly) {
  WinOrientationPlatform platform(path_);
  EXPECT_FALSE(platform.ReadScreenRotateValue().has_value()) << "key missing";
  ScopedKey key = Create();
  ASSERT_TRUE(key);
  EXPECT_FALSE(platform.ReadScreenRotateValue().has_value()) << "value missing";

  const std::uint8_t one[] = {1, 0};
  ASSERT_TRUE(WriteBinaryValue(key.get(), kScreenRotateValue, one, sizeof(one)));
  auto value = platform.ReadScreenRotateValue();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_TRUE(ReadScreenRotate(platform));

  ASSERT_TRUE(WriteDwordValue(key.get(), kScreenRotateValue, 1));
  EXPECT_FALSE(platform.ReadScreenRotateValue().has_value()) << "REG_DWORD 1 is not binary";
  EXPECT_FALSE(ReadScreenRotate(platform));

  ASSERT_TRUE(WriteBinaryValue(key.get(), kScreenRotateValue, nullptr, 0));
  value = platform.ReadScreenRotateValue();
  ASSERT_TRUE(value.has_value());
  EXPECT_TRUE(value->empty());
  EXPECT_FALSE(ReadScreenRotate(platform));
}

// The whole shell: with ScreenRotate set in the private key the 148 exchange is not asked for;
// with mask 0x0D a request for orientation 1 asks for 147 alone.
TEST_F(PrivateSettingsKey, RotationRequestsAskTheChannelOnlyAsFarAsNeeded) {
  ScopedKey key = Create();
  ASSERT_TRUE(key);
  const std::uint8_t one[] = {1};
  ASSERT_TRUE(WriteBinaryValue(key.get(), kScreenRotateValue, one, sizeof(one)));
  WinOrientationPlatform platform(path_);

  test::TestChannel().bytes[147] = 0x0D;
  RotateDisplay(platform, 1);
  EXPECT_EQ(test::TestChannel().codes, (std::vector<std::uint32_t>{147}));

  test::TestChannel() = {};
  test::TestChannel().bytes[147] = 0x0F;
  RotateDisplay(platform, 1);
  EXPECT_EQ(test::TestChannel().codes, (std::vector<std::uint32_t>{147}));

  test::TestChannel() = {};
  test::TestChannel().bytes[147] = 0x00;
  EnforceOrientationMask(platform);
  EXPECT_EQ(test::TestChannel().codes, (std::vector<std::uint32_t>{147}));
}

// A rotation request as a whole: the record that reaches ChangeDisplaySettingsW is the one
// EnumDisplaySettingsW returned, with the orientation set and width and height exchanged,
// applied at once without being stored (flags 0).
TEST(ApplyDisplayMode, AnAllowedRotationHandsTheRotatedRecordToWindows) {
  gCalls = {};
  test::TestChannel() = {};
  test::TestChannel().bytes[147] = 0x0F;
  WinOrientationPlatform platform(L"Software\\OrvoTest\\none", kRecordingApi);

  RotateDisplay(platform, 1);
  EXPECT_EQ(test::TestChannel().codes, (std::vector<std::uint32_t>{147, 148}));
  ASSERT_TRUE(gCalls.enumerated);
  const DEVMODEW& read = gCalls.recordReturned;
  ASSERT_EQ(read.dmDisplayOrientation, 0u) << "the test display starts unrotated";
  ASSERT_GT(read.dmPelsWidth, read.dmPelsHeight) << "the test display starts in landscape";
  ASSERT_EQ(gCalls.changes.size(), 1u) << "one ChangeDisplaySettingsW call";
  EXPECT_EQ(gCalls.changeFlags[0], 0u);
  const DEVMODEW& applied = gCalls.changes[0];
  EXPECT_EQ(applied.dmDisplayOrientation, 1u);
  EXPECT_EQ(applied.dmPelsWidth, read.dmPelsHeight);
  EXPECT_EQ(applied.dmPelsHeight, read.dmPelsWidth);
  ExpectSameButTheMode(applied, read);

  // A mask without the portrait bit stops the same request before any display call.
  gCalls = {};
  test::TestChannel() = {};
  test::TestChannel().bytes[147] = 0x0D;
  RotateDisplay(platform, 1);
  EXPECT_FALSE(gCalls.enumerated);
  EXPECT_TRUE(gCalls.changes.empty());
}

// Applying the mode in force hands Windows the record unchanged and keeps the display as it was.
TEST(ApplyDisplayMode, ReapplyingTheCurrentModeKeepsIt) {
  gCalls = {};
  gCalls.forwardChanges = true;
  test::TestChannel() = {};
  test::TestChannel().bytes[143] = 0x00;
  WinOrientationPlatform platform(L"Software\\OrvoTest\\none", kRecordingApi);
  const auto before = platform.ReadDisplayMode();
  ASSERT_TRUE(before.has_value());
  platform.ApplyDisplayMode(*before);
  ASSERT_EQ(gCalls.changes.size(), 1u) << "one ChangeDisplaySettingsW call";
  EXPECT_EQ(gCalls.changeFlags[0], 0u);
  EXPECT_EQ(std::memcmp(&gCalls.changes[0], &gCalls.recordReturned, sizeof(DEVMODEW)), 0)
      << "the record as EnumDisplaySettingsW returned it";
  const auto after = platform.ReadDisplayMode();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*after, *before) << "now " << after->orientation << " " << after->width << "x" << after->height;

  // Event 1 with the bit clear at orientation 0 asks for the bit and changes nothing.
  ASSERT_EQ(before->orientation, 0u) << "the test display starts unrotated";
  gCalls.changes.clear();
  ApplyOrientationBit(platform);
  EXPECT_TRUE(gCalls.changes.empty());
  EXPECT_EQ(test::TestChannel().codes, (std::vector<std::uint32_t>{143}));
}

}  // namespace
}  // namespace orvo
