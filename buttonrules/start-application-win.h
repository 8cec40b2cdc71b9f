// Starts a configured command line without letting the platform guess the program: see
// start-application-plan.h for the rule. Shell only.
#pragma once

#include <string>

#include "buttonrules/start-application-plan.h"

namespace orvo {

// True when a process was created. The caller keeps no handle and does not wait.
bool StartApplication(const std::wstring& commandLine);
// This machine's files and folders, with the search folders process creation would use for a
// program started by this process.
PathProbe MachinePathProbe();

}  // namespace orvo
