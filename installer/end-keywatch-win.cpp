// end-keywatch.dll: the package's custom action that ends a running keywatch before its files
// are removed or replaced. It sends the message service's own exit command, so keywatch
// stops its listener and calls padlink's stop entry as on any other exit, then waits for the
// process to end, so that no file of the product is held. Stored in the package's Binary
// table, never installed.
#include <windows.h>

#include "common/scoped-handle.h"

namespace {

constexpr wchar_t kServiceWindow[] = L"Orvo Message Service";
constexpr wchar_t kPopupWindow[] = L"Orvo slidecard";
constexpr WPARAM kExitCommand = 105;
constexpr DWORD kExitWaitMs = 15000;

// Waits for the process that owns `window` to end; false when it did not in time.
bool WaitForOwner(HWND window) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  orvo::ScopedHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  return !process || ::WaitForSingleObject(process.get(), kExitWaitMs) == WAIT_OBJECT_0;
}

// Ends the keywatch that owns `window`; false when it did not end in time.
bool EndOne(HWND window) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  orvo::ScopedHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  // Posted, not sent: a keywatch busy in a firmware exchange must not stall the installer.
  if (!::PostMessageW(window, WM_COMMAND, kExitCommand, 0)) return false;
  if (!process) return true;
  return ::WaitForSingleObject(process.get(), kExitWaitMs) == WAIT_OBJECT_0;
}

}  // namespace

// The installer's DLL entry: UINT __stdcall (MSIHANDLE). The package ignores the result, so
// a keywatch that will not end leaves the choice to the installer's files-in-use handling.
extern "C" __declspec(dllexport) UINT __stdcall EndKeywatch(unsigned long /*install*/) {
  bool allEnded = true;
  // Each round ends one window; the bound keeps a window that ignores the command from
  // looping here forever.
  for (int round = 0; round < 8; ++round) {
    const HWND window = ::FindWindowW(kServiceWindow, kServiceWindow);
    if (!window) break;
    if (!EndOne(window)) {
      allEnded = false;
      break;
    }
  }
  // An adapter warning that keywatch started holds adaptalert.exe and slidecard.dll until its
  // popup has faded out, which it does by itself within seconds: wait for it.
  if (const HWND popup = ::FindWindowW(kPopupWindow, kPopupWindow)) allEnded = WaitForOwner(popup) && allEnded;
  return allEnded ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
