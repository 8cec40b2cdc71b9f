// Windows shell of display orientation: the command channel, "ScreenRotate" and the display
// settings calls. The window procedure routes event 1, rotation requests and WM_DISPLAYCHANGE
// here.
#include "keywatch/display-orientation-win.h"

#include "common/registry-win.h"
#include "keywatch/command-channel.h"
#include "keywatch/display-orientation.h"
#include "keywatch/history/press-history-win.h"

namespace orvo {

// Connects the portable orientation decisions to Windows. ReadDisplayMode fills a DEVMODEW through
// the DisplaySettingsApi pointers and keeps it. ApplyDisplayMode copies that kept record,
// overwrites only orientation, width and height, and hands it to the change call with flags 0. The
// three free functions at the end each build a default platform on the product settings key and
// run one decision.
bool ReadDisplayModeRecord(DEVMODEW& record, const DisplaySettingsApi& api) {
  ZeroMemory(&record, sizeof(record));
  // dmSize tells the enumerate call the record's size, and the zeroing leaves dmDriverExtra 0.
  record.dmSize = sizeof(record);
  return api.enumerate(nullptr, ENUM_CURRENT_SETTINGS, &record) != FALSE;
}

DisplayMode DisplayModeFromRecord(const DEVMODEW& record) {
  return {record.dmDisplayOrientation, record.dmPelsWidth, record.dmPelsHeight};
}

void StoreDisplayMode(DEVMODEW& record, const DisplayMode& mode) {
  record.dmDisplayOrientation = mode.orientation;
  record.dmPelsWidth = mode.width;
  record.dmPelsHeight = mode.height;
}

WinOrientationPlatform::WinOrientationPlatform(std::wstring settingsPath, DisplaySettingsApi api)
    : settingsPath_(std::move(settingsPath)), api_(api) {}

std::optional<std::uint8_t> WinOrientationPlatform::QueryDataByte(std::uint32_t code, std::uint32_t index) {
  // The leading :: calls the command channel's free function rather than recursing into this
  // member of the same name.
  return ::QueryDataByte(code, index);
}

bool WinOrientationPlatform::IsCommandType32SwitchOn() { return ::IsCommandType32SwitchOn(); }

std::optional<std::vector<std::uint8_t>> WinOrientationPlatform::ReadScreenRotateValue() {
  const ScopedKey key = OpenKey(HKEY_CURRENT_USER, settingsPath_, KEY_READ | KEY_SET_VALUE);
  if (!key) {
    return std::nullopt;
  }
  return ReadBinaryValue(key.get(), kScreenRotateValue);
}

std::optional<DisplayMode> WinOrientationPlatform::ReadDisplayMode() {
  // Each read replaces the kept record; after a failed read, applies do nothing until a read
  // succeeds.
  haveRecord_ = ReadDisplayModeRecord(record_, api_);
  if (!haveRecord_) {
    return std::nullopt;
  }
  return DisplayModeFromRecord(record_);
}

void WinOrientationPlatform::ApplyDisplayMode(const DisplayMode& mode) {
  if (!haveRecord_) {
    return;
  }
  DEVMODEW record = record_;
  StoreDisplayMode(record, mode);
  // Takes effect at once and is not stored in the user's display settings; a refusal is not
  // acted on.
  const LONG answer = api_.change(&record, 0);
  history::NoteDisplayModeApplied(static_cast<std::int32_t>(mode.orientation), answer);
}

}  // namespace orvo

void ApplyOrientationBit() {
  // No record is kept across calls, so each decision starts from a fresh read of the display.
  orvo::WinOrientationPlatform platform;
  orvo::ApplyOrientationBit(platform);
}

void RotateDisplay(int target) {
  orvo::WinOrientationPlatform platform;
  orvo::RotateDisplay(platform, target);
}

void EnforceOrientationMask() {
  orvo::WinOrientationPlatform platform;
  orvo::EnforceOrientationMask(platform);
}
