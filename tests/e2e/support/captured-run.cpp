// See captured-run.h.
#include "tests/e2e/support/captured-run.h"

#include "common/scoped-handle.h"

namespace e2e {

namespace {

// Takes whatever the pipe holds now, without waiting for more.
void Drain(HANDLE pipe, std::string& into) {
  for (;;) {
    DWORD available = 0;
    // PeekNamedPipe reports the available bytes without blocking, so the ReadFile below never
    // waits. A failed peek (a closed, empty pipe) or zero bytes ends the drain.
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
    char buffer[4096];
    DWORD read = 0;
    // Reads at most one buffer per pass. For example, 10000 available bytes take reads of 4096,
    // 4096 and 1808.
    const DWORD want = available < sizeof(buffer) ? available : static_cast<DWORD>(sizeof(buffer));
    if (!::ReadFile(pipe, buffer, want, &read, nullptr) || read == 0) return;
    into.append(buffer, read);
  }
}

}  // namespace

CapturedRun RunCaptured(const wchar_t* application, std::wstring commandLine, DWORD timeoutMs, DWORD creationFlags) {
  CapturedRun run;
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!::CreatePipe(&outRead, &outWrite, &inherit, 0)) {
    run.err = "CreatePipe failed: " + std::to_string(::GetLastError());
    return run;
  }
  // The scoped handles close the pipe ends on every early return below.
  orvo::ScopedHandle outR(outRead), outW(outWrite);
  if (!::CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    run.err = "CreatePipe failed: " + std::to_string(::GetLastError());
    return run;
  }
  orvo::ScopedHandle errR(errRead), errW(errWrite);
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {sizeof(startup)};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(application, commandLine.data(), nullptr, nullptr, TRUE, creationFlags, nullptr, nullptr,
                        &startup, &process)) {
    run.err = "CreateProcess failed: " + std::to_string(::GetLastError());
    return run;
  }
  run.started = true;
  orvo::ScopedHandle processHandle(process.hProcess), thread(process.hThread);
  // Closing the parent's write ends leaves the child as the only writer.
  outW.reset();
  errW.reset();
  // Reading while it runs keeps a talkative program from stalling on a full pipe.
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    Drain(outRead, run.out);
    Drain(errRead, run.err);
    // Waits 20 ms between drains so the child's output keeps flowing while the test watches for
    // the process to end.
    if (::WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
    // After the deadline the child is ended with exit code 99. The wait of up to 5 s lets it
    // finish before the final drains and GetExitCodeProcess.
    if (::GetTickCount64() >= deadline) {
      ::TerminateProcess(process.hProcess, 99);
      ::WaitForSingleObject(process.hProcess, 5000);
      run.timedOut = true;
      break;
    }
  }
  // Whatever it wrote before it ended is in the pipes by now.
  Drain(outRead, run.out);
  Drain(errRead, run.err);
  ::GetExitCodeProcess(process.hProcess, &run.exitCode);
  return run;
}

}  // namespace e2e
