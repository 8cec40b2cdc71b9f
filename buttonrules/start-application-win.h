// Starts a configured command line without letting the platform guess the program: see
// start-application-plan.h for the rule. Shell only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "buttonrules/start-application-plan.h"

namespace orvo {

// True when a process was created. The caller keeps no handle and does not wait.
bool StartApplication(const std::wstring& commandLine);
// Where another process would find the file that this process knows by `path` (another
// file-system view); unset: the same path.
using PathView = std::function<std::wstring(const std::wstring& path)>;
// This machine's files and folders as this process sees them (or, through `view`, as another
// process sees them), with the search folders, current folder and environment that process
// creation uses for a program started by this process.
PathProbe MachinePathProbe(PathView view = {});
// This process's environment variable; nullopt when it is not defined.
std::optional<std::wstring> EnvironmentValue(const std::wstring& name);

// What one start came to, for the press history.
struct StartOutcome {
  bool planned = false;   // the start rule found a program to hand to process creation
  bool started = false;
  std::wstring program;   // the image that ran, or the one named when the start failed
  std::uint32_t pid = 0;
  std::uint32_t error = 0;  // GetLastError of a failed start
  std::wstring message;   // the system's text for it
};
StartOutcome StartApplicationWithOutcome(const std::wstring& commandLine);
// The system's text for a Win32 error code, without its line break; empty when it has none.
std::wstring SystemErrorText(std::uint32_t error);

}  // namespace orvo
