// Starts a configured command line without letting the platform guess the program: see
// start-application-plan.h for the rule. Shell only.
#pragma once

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

}  // namespace orvo
