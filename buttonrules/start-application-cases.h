// Command lines and the program each one starts, on a small disk under one root folder. The
// rule's own tests, keywatch's process-creation tests and the settings program's tests all
// read this one table, so what the settings show is what a press does.
#pragma once

#include <string>
#include <string_view>

namespace orvo::startcases {

// "{R}" in a path or line stands for the root folder.
inline constexpr std::wstring_view kRootMark = L"{R}";

// The files on the disk. "Orvo.exe" and "Tools\a.exe" are planted where the platform's own
// search would look first; the rule never runs them.
inline constexpr const wchar_t* kFiles[] = {
    L"{R}\\Orvo Jumpdeck\\rotor.exe", L"{R}\\Orvo.exe", L"{R}\\Tools\\a b.exe", L"{R}\\Tools\\a.exe",
    L"{R}\\Bin\\onpath.exe",
};

// The last folder searched for a bare program name (where PATH would point).
inline constexpr const wchar_t* kSearchFolder = L"{R}\\Bin";

struct StartCase {
  const wchar_t* line;
  const wchar_t* runs;  // the image that runs; nullptr when nothing starts
};

inline constexpr StartCase kCases[] = {
    {L"{R}\\Orvo Jumpdeck\\rotor.exe", L"{R}\\Orvo Jumpdeck\\rotor.exe"},
    {L"{R}\\Orvo Jumpdeck\\rotor.exe -x \"a b\" c", L"{R}\\Orvo Jumpdeck\\rotor.exe"},
    {L"{R}\\Orvo Jumpdeck\\rotor -a", L"{R}\\Orvo Jumpdeck\\rotor.exe"},
    {L"\"{R}\\Orvo Jumpdeck\\rotor.exe\" /quoted", L"{R}\\Orvo Jumpdeck\\rotor.exe"},
    {L"{R}\\Tools\\a b.exe c", L"{R}\\Tools\\a b.exe"},
    {L"{R}\\Tools\\a b", L"{R}\\Tools\\a b.exe"},
    {L"onpath --flag value", L"{R}\\Bin\\onpath.exe"},
    {L"{R}\\Orvo Jumpdeck\\missing.exe -x", nullptr},
    {L"\"{R}\\Orvo Jumpdeck\\missing.exe\" -x", nullptr},
    {L"\"{R}\\Orvo Jumpdeck\\rotor.exe", nullptr},
    {L"  \"{R}\\Orvo Jumpdeck\\rotor.exe\" -x", nullptr},
    {L"nosuchprogram -x", nullptr},
    {L"   ", nullptr},
    {L"", nullptr},
};

// `text` with every root mark replaced by `root`.
inline std::wstring WithRoot(std::wstring_view text, const std::wstring& root) {
  std::wstring out(text);
  for (std::size_t at = out.find(kRootMark); at != std::wstring::npos; at = out.find(kRootMark, at + root.size())) {
    out.replace(at, kRootMark.size(), root);
  }
  return out;
}

}  // namespace orvo::startcases
