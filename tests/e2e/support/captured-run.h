// Runs a Windows program with its standard output and error captured, for the tests that
// check what a program prints.
#pragma once

#include <windows.h>

#include <string>

namespace e2e {

struct CapturedRun {
  bool started = false;
  bool timedOut = false;  // ended by the test after timeoutMs
  DWORD exitCode = 0xdeadbeef;
  std::string out;  // bytes as the program wrote them
  std::string err;  // on a failed start, why
};

// Starts `commandLine` (application from the line itself when `application` is null) with
// pipes for stdout and stderr, and collects both until the program has ended. The end of
// the program, not the end of the pipes, closes the run: a process the program caused to be
// started (Wine's desktop, for one) may hold a copy of a pipe for the rest of the session.
CapturedRun RunCaptured(const wchar_t* application, std::wstring commandLine, DWORD timeoutMs, DWORD creationFlags = 0);

}  // namespace e2e
