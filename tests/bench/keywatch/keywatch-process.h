// The installed keywatch as the Windows benchmarks run it: started in the product folder,
// waited for until its window answers, its CPU time, and its exit command.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "common/scoped-handle.h"
#include "standins/sim-client.h"

namespace bench {

inline constexpr wchar_t kProductFolder[] = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck";

struct Keywatch {
  orvo::ScopedHandle process;
  bool Start() {
    std::wstring path = std::wstring(kProductFolder) + L"\\keywatch.exe";
    std::wstring line = L"\"" + path + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, kProductFolder, &startup,
                          &info)) {
      return false;
    }
    ::CloseHandle(info.hThread);
    process.reset(info.hProcess);
    return true;
  }
  bool WaitReady() const {
    return orvosim::WaitFor(
        [] {
          DWORD_PTR ignored;
          HWND window = orvosim::FindMessageWindow();
          return window && ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 100, &ignored);
        },
        20000);
  }
  double CpuMs() const {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(process.get(), &created, &exited, &kernel, &user);
    auto ms = [](FILETIME t) {
      return static_cast<double>((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
  }
  void Exit() const {
    orvosim::SendToMessageWindow(WM_COMMAND, 105, 0);
    ::WaitForSingleObject(process.get(), 5000);
  }
};

// fwbridge installed, answering plainly and running, and no keywatch yet: false (said on
// standard error) when the benchmark cannot start from there.
inline bool FreshMachine() {
  orvosim::InstallFwbridge();
  orvosim::ResetFwbridgeScenario();
  if (!orvosim::StartFwbridge()) {
    std::fprintf(stderr, "fwbridge did not start\n");
    return false;
  }
  if (orvosim::FindMessageWindow()) {
    std::fprintf(stderr, "a keywatch is already running\n");
    return false;
  }
  return true;
}

}  // namespace bench
