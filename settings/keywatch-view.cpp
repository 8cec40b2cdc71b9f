// keywatch's machine view; see keywatch-view.h.
#include "settings/keywatch-view.h"

#include <array>
#include <string_view>

namespace orvo::settings {

namespace {

// Folds ASCII letters only.
wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Length of `folder` at the start of `path` when path is that folder or below it; 0 otherwise.
std::size_t FolderPrefix(std::wstring_view path, std::wstring_view folder) {
  // A path shorter than the folder cannot be inside it.
  if (path.size() < folder.size()) return 0;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    // Letters are compared without case, and a slash matches a backslash.
    if (Upper(path[i]) != Upper(folder[i]) && !(IsSeparator(path[i]) && IsSeparator(folder[i]))) return 0;
  }
  // The folder must end where the path ends or at a separator. With folder
  // "C:\\windows\\System32", the path "C:\\windows\\system32x\\a.exe" fails on the 'x'.
  if (path.size() > folder.size() && !IsSeparator(path[folder.size()])) return 0;
  return folder.size();
}

// Below System32, these stay where they are for a 32-bit process too.
constexpr std::array<std::wstring_view, 6> kNotRedirected = {L"catroot",      L"catroot2", L"driverstore",
                                                             L"drivers\\etc", L"logfiles", L"spool"};

}  // namespace

bool IsThirtyTwoBitImage(std::uint16_t machine) { return machine == 0x014C; }

std::wstring PathSeenByThirtyTwoBit(const std::wstring& path, const std::wstring& windowsFolder) {
  std::wstring windows = windowsFolder;
  while (!windows.empty() && IsSeparator(windows.back())) windows.pop_back();
  // An empty or all-separator windows folder leaves every path unchanged.
  if (windows.empty()) return path;
  // Sysnative is checked before System32, and the rest of the path is kept as it was.
  if (const std::size_t n = FolderPrefix(path, windows + L"\\Sysnative")) {
    return windows + L"\\System32" + path.substr(n);
  }
  if (const std::size_t n = FolderPrefix(path, windows + L"\\System32")) {
    // below is what follows the separator after System32. It is empty when the path is System32
    // itself, which then maps to SysWOW64.
    const std::wstring_view below = std::wstring_view(path).substr(std::min(path.size(), n + 1));
    for (const auto kept : kNotRedirected) {
      // For example, "drivers\\etc\\hosts" matches "drivers\\etc", so that path comes back
      // unchanged.
      if (FolderPrefix(below, kept)) return path;
    }
    return windows + L"\\SysWOW64" + path.substr(n);
  }
  return path;
}

EnvironmentLookup ThirtyTwoBitEnvironment(EnvironmentLookup own) {
  // The returned lookup holds its own copy of own and upper-cases the name only for comparison.
  return [own](const std::wstring& name) -> std::optional<std::wstring> {
    std::wstring upper;
    for (const wchar_t c : name) upper += Upper(c);
    // An empty own makes every lookup absent apart from the fixed x86 answer.
    const auto get = [&](const wchar_t* other) { return own ? own(other) : std::nullopt; };
    if (upper == L"PROGRAMFILES") {
      // When the (x86) variable is absent, control falls through to own's value for the name as
      // asked.
      if (auto value = get(L"ProgramFiles(x86)")) return value;
    } else if (upper == L"COMMONPROGRAMFILES") {
      if (auto value = get(L"CommonProgramFiles(x86)")) return value;
    } else if (upper == L"PROCESSOR_ARCHITECTURE") {
      return std::wstring(L"x86");
    } else if (upper == L"PROCESSOR_ARCHITEW6432") {
      return get(L"PROCESSOR_ARCHITECTURE");
    }
    return own ? own(name) : std::nullopt;
  };
}

}  // namespace orvo::settings
