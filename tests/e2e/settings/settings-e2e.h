// Test-side helpers for the installed jumpdeck-settings.exe: running its command line with
// its output captured, and a dump of the whole Event tree, byte for byte, to compare.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/e2e/support/captured-run.h"

namespace settingstest {

inline constexpr wchar_t kSettingsExe[] = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\jumpdeck-settings.exe";
inline constexpr wchar_t kEventKey[] = L"Software\\Orvotek\\Orvo Jumpdeck\\Event";

// Output is UTF-8, as the program writes to a pipe.
using ProgramRun = e2e::CapturedRun;
// Runs the installed program with `args` (each quoted as needed) and waits for it.
ProgramRun RunSettings(const std::vector<std::wstring>& args, DWORD timeoutMs = 30000);

// Every key below the Event key with its values: name, type and data in hex, in the
// registry's own order. Empty when there is no Event key.
std::string DumpEventTree();

// Raw value writes for setting up odd trees.
void PutValue(const std::wstring& keyUnderEvent, const std::wstring& name, DWORD type, const std::vector<BYTE>& data);
std::vector<BYTE> SzBytes(const std::wstring& text);  // with its terminating null

std::string Narrow(const std::wstring& text);
std::string WriteTempFile(const std::wstring& name, const std::string& bytes);  // returns the path (narrow)
std::string ReadWholeFile(const std::wstring& path);  // empty when it cannot be read
std::wstring TempPath(const std::wstring& name);

}  // namespace settingstest
