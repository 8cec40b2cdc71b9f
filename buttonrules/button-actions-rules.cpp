// Button and hotkey decisions; see button-actions-rules.h. The launcher never decides by the
// button's number: it only looks the number up in the Event tree.
#include "buttonrules/button-actions-rules.h"

namespace orvo {

namespace {

// Ends in a backslash so appending a file name gives a full path.
constexpr wchar_t kProductFolder[] = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\";

// Values in writing order: ApplicationPath first, then ActionName.
DefaultEntry ProgramEntry(std::wstring keyPath, std::wstring path, std::wstring actionName) {
  return {std::move(keyPath),
          {{kApplicationPathValue, std::move(path)}, {kActionNameValue, std::move(actionName)}}};
}

DefaultEntry KeyboardEntry(std::wstring keyPath) {
  // Show starts at 0, so the first press of such a button writes 1 and shows the keyboard.
  return {std::move(keyPath), {{kShowValue, std::uint32_t{0}}, {kActionNameValue, std::wstring(kVirtualKeyboardAction)}}};
}

}  // namespace

const std::vector<DefaultEntry>& DefaultEvents() {
  // Built once, on the first call; a function-local static is initialised once even with
  // concurrent callers, and every call returns the same vector.
  static const std::vector<DefaultEntry> entries = [] {
    const std::wstring folder = kProductFolder;
    return std::vector<DefaultEntry>{
        ProgramEntry(L"Bezel Button\\8553", folder + L"rotor.exe", L"Screen Rotate"),
        KeyboardEntry(L"Bezel Button\\8554"),
        ProgramEntry(L"Bezel Button\\8604", folder + L"Resono.exe", L"Resono"),
        ProgramEntry(L"Bezel Button\\8605", folder + L"rotor.exe", L"Screen Rotate"),
        ProgramEntry(L"Bezel Button\\8606", L"C:\\Program Files\\Windows Media Player\\wmplayer.exe", L"Home"),
        KeyboardEntry(L"Bezel Button\\8607"),
        ProgramEntry(L"HotKey\\0305", folder + L"specsheet.exe", L"System Information"),
        ProgramEntry(L"HotKey\\8604", folder + L"Resono.exe", L"Resono"),
    };
  }();
  return entries;
}

std::wstring ButtonKeyName(std::uint32_t number) {
  std::wstring digits = std::to_wstring(number);
  // Numbers of four or more digits are left as they are: 7 becomes "0007", 10000 stays "10000".
  if (digits.size() < 4) {
    digits.insert(0, 4 - digits.size(), L'0');
  }
  return digits;
}

std::optional<std::wstring> ButtonKeyPath(int kind, std::uint32_t number) {
  switch (kind) {
    case kBezelButton: return L"Bezel Button\\" + ButtonKeyName(number);
    case kHotKey: return L"HotKey\\" + ButtonKeyName(number);
    default: return std::nullopt;
  }
}

std::optional<std::uint32_t> DecodeShowValue(const std::uint8_t* data, std::size_t size) {
  if (size > 4) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // Byte i fills bits 8*i upward, and with size at most 4 the shift stays at most 24: {0x78,
    // 0x56, 0x34, 0x12} gives 0x12345678.
    value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  }
  return value;
}

void EnsureDefaultEvents(ActionPlatform& platform) {
  // Only the root is checked; once it exists, a missing or changed default key is not written
  // again.
  if (platform.EventRootExists()) {
    return;
  }
  for (const DefaultEntry& entry : DefaultEvents()) {
    platform.WriteDefaultEntry(entry);
  }
}

void ToggleVirtualKeyboard(ActionPlatform& platform, ButtonKey& key) {
  const auto show = key.ReadShow();
  if (!show) {
    return;
  }
  // The toggle trusts "Show", not the keyboard window's real state.
  if (*show == 0) {
    if (key.WriteShow(1)) {
      platform.ShowTouchKeyboard();
    } else {
      platform.ReportRegistryWriteFail();
    }
  } else if (key.WriteShow(0)) {
    platform.CloseTouchKeyboard();
  }
}

void RunButtonAction(ActionPlatform& platform, int kind, std::uint32_t number) {
  // Runs before the kind is checked, so a first press of an unknown kind still creates the tree.
  EnsureDefaultEvents(platform);
  const auto path = ButtonKeyPath(kind, number);
  if (!path) {
    return;
  }
  const auto key = platform.OpenButtonKey(*path);
  if (!key) {
    return;
  }
  // Exact, case-sensitive text: "virtual keyboard" is an ordinary program action.
  const auto actionName = key->ReadString(kActionNameValue);
  // Checked before ApplicationPath, so a keyboard entry never starts a program even when it names
  // one.
  if (actionName && *actionName == kVirtualKeyboardAction) {
    ToggleVirtualKeyboard(platform, *key);
    return;
  }
  // An empty string is still handed on; only an absent value or one of another type skips the
  // start.
  if (const auto commandLine = key->ReadString(kApplicationPathValue)) {
    platform.StartApplication(*commandLine);
  }
}

}  // namespace orvo
