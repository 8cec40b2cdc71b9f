// Puts the simulated machine onto this Windows machine and takes it off again: the kit's
// machine tree copied onto the system drive (files it replaces kept aside), the simulated
// fwbridge service, and the registry keys the tests write kept aside and put back.
// Single-threaded; every step is recorded in the Installation so that Uninstall undoes exactly
// what was done, also after a failed Install.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/kit-plan.h"

namespace orvokit {

// UTF-8 (the portable side's text) and UTF-16 (Windows').
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

// A service's configuration as QueryServiceConfigW gives it (its account's password is not
// readable; a service that had one is recreated without it, and the log says so).
struct ServiceConfig {
  DWORD serviceType = 0;
  DWORD startType = 0;
  DWORD errorControl = 0;
  std::wstring binaryPath;
  std::wstring displayName;
  std::wstring account;
};

struct Installation {
  std::wstring drive;                                             // L"C:"
  std::wstring backupFolder;                                      // <drive>\OrvoKitBackup
  std::vector<std::wstring> folderTrees;                          // folders that were absent: removed whole afterwards
  std::vector<std::wstring> filesCopied;                          // into folders that existed: removed afterwards
  std::vector<std::pair<std::wstring, std::wstring>> movedAside;  // original, backup
  std::vector<RegistryKeyRef> keysSaved;                          // present before: copied under the backup key
  std::vector<RegistryKeyRef> keysCleared;                        // removed before the tests (present or not)
  std::optional<ServiceConfig> serviceBefore;                     // a service of the stand-in's name was there
  bool serviceTouched = false;
  bool ownsBackup = false;  // the backup folder and keys are this run's (never an earlier run's)
};

// The machine tree's files (relative to machineFolder, backslashes) and what of it is present.
std::vector<std::wstring> MachineFiles(const std::wstring& machineFolder);
MachineState SurveyMachine(const std::vector<std::wstring>& files, const std::wstring& drive);

// Each step appends one line to `log`; false when a step failed (Uninstall is still due).
bool InstallMachine(const std::wstring& machineFolder, const std::vector<std::wstring>& files, Installation& done,
                    std::wstring& log);
bool UninstallMachine(Installation& done, std::wstring& log);

// Ends the processes whose image is a file of the machine tree (keywatch, stand-ins): a test
// that ran out of time leaves them, and a running program's file cannot be removed.
int EndMachineProcesses(const std::vector<std::wstring>& files, const std::wstring& drive);

}  // namespace orvokit
