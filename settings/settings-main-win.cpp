// jumpdeck-settings.exe: with arguments, the administrators' command line; without, the dialog.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "buttonrules/start-application-win.h"
#include "settings/history/history-source-win.h"
#include "settings/press-preview-win.h"
#include "settings/registry-event-store-win.h"
#include "settings/settings-console-win.h"
#include "settings/settings-dialog-win.h"

// Splits the process command line itself instead of using the PWSTR argument, then routes it. The
// dialog runs when WantsCommandLine declines the arguments. A history command runs against the
// ring history source. Any other command runs against the registry store seen through PressView.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  // Starts at 1 to drop the program's own path; the argv check turns a failed split into an empty
  // argument list.
  for (int i = 1; argv && i < count; ++i) args.emplace_back(argv[i]);
  ::LocalFree(argv);
  if (!orvo::settings::WantsCommandLine(args)) return orvo::settings::RunSettingsDialog(instance);
  if (orvo::settings::IsHistoryCommand(args)) {
    orvo::settings::RingHistorySource history;
    orvo::settings::ConsoleCli console;
    return orvo::settings::RunHistoryCommand(args, history, console, orvo::settings::LoadText);
  }
  orvo::settings::RegistryEventStore registry;
  orvo::settings::PressView store(registry);
  orvo::settings::ConsoleCli console;
  return orvo::settings::RunCommandLine(args, store, orvo::settings::MachinePreview(), console,
                                        orvo::settings::LoadText);
}
