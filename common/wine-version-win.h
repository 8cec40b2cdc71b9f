// Whether this process runs under Wine: Wine's ntdll exports wine_get_version, Windows' never
// does. Tests ask it to tell a known Wine difference (reported skipped) from a fault (which on
// Windows must fail); the kit's runner names the platform with it. Header-only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace orvo {

// The Wine version ("8.0"), or nothing on Windows.
inline std::optional<std::string> WineVersion() {
  using Fn = const char*(__cdecl*)();
  const auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
  if (!fn) return std::nullopt;
  return std::string(fn());
}

inline bool RunsOnWine() { return WineVersion().has_value(); }

}  // namespace orvo
