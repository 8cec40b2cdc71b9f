// jumpdeck-kit-runner: what scripts/harness.sh and ctest do under Wine, on a Windows machine.
// Says what it will change, refuses unless the machine is disposable (or told otherwise),
// installs the simulated machine, runs every test program of the kit with a time limit,
// writes results\junit.xml and results\summary.txt, and always takes the machine off again.
// Exit codes: 0 no failure; 1 a test, the installation or its undo failed; 2 not an
// administrator; 3 refused on an ordinary machine; 4 the kit is unreadable or the results
// folder cannot be written.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "common/scoped-handle.h"
#include "common/wine-version-win.h"
#include "kit/kit-machine-win.h"
#include "kit/kit-plan.h"

namespace orvokit {
namespace {

// These match the exit codes listed at the top; a bad command line also leaves with kExitBadKit.
constexpr int kExitFailed = 1;
constexpr int kExitNotAdministrator = 2;
constexpr int kExitRefused = 3;
constexpr int kExitBadKit = 4;
// The one drive that the survey, the installation and the process cleanup all work on.
constexpr wchar_t kDrive[] = L"C:";

// Bytes go out unconverted and are flushed each time, so progress shows before a long test ends.
void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
void Print(const std::wstring& text) { Print(Narrow(text)); }

// Anything whose attributes can be read counts, file or folder alike.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The wide sharing lets it read a file another process still holds open. Reading stops at the
// first failed or empty read and returns the bytes so far.
std::optional<std::string> ReadFileBytes(const std::wstring& path) {
  orvo::ScopedFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
  return bytes;
}

// CREATE_ALWAYS truncates an existing file; success needs the whole buffer written by one call.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  orvo::ScopedFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Cuts at the last backslash: "C:\kit\bin\r.exe" gives "C:\kit\bin". Without any backslash, find
// gives npos and the whole path comes back.
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// The folder holding the runner's executable; Run takes that folder's parent as the kit.
std::wstring OwnFolder() {
  wchar_t image[MAX_PATH * 2] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, image, static_cast<DWORD>(std::size(image)));
  return FolderOf(std::wstring(image, n));
}

// Lets unique_ptr free the SID from AllocateAndInitializeSid on every return path.
struct SidDeleter {
  void operator()(void* sid) const { ::FreeSid(sid); }
};

// Builds the built-in Administrators SID and asks CheckTokenMembership about the caller's token;
// any API failure reads as not an administrator.
bool IsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID raw = nullptr;
  if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &raw)) {
    return false;
  }
  const std::unique_ptr<void, SidDeleter> administrators(raw);
  BOOL member = FALSE;
  return ::CheckTokenMembership(nullptr, administrators.get(), &member) && member;
}

std::string UserName() {
  // 257 is UNLEN plus the terminator. On failure the name is empty, which matches no sandbox
  // account in DecideSafety.
  wchar_t name[257] = {};
  DWORD size = static_cast<DWORD>(std::size(name));
  return ::GetUserNameW(name, &size) ? Narrow(name) : std::string();
}

// One line on the platform: Wine names itself through ntdll; Windows through RtlGetVersion,
// which no compatibility manifest bends.
std::string Platform() {
  if (const auto wine = orvo::WineVersion()) return "Wine " + *wine;
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW version = {sizeof(version)};
  // RtlGetVersion is looked up at run time and returns 0 on success; otherwise the line is just
  // "Windows".
  if (const auto get = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
      get && get(&version) == 0) {
    return "Windows " + std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
           " build " + std::to_string(version.dwBuildNumber);
  }
  return "Windows";
}

// The runner's own environment with the test's NAME=VALUE entries put over it.
std::wstring EnvironmentBlock(const std::vector<std::string>& overrides) {
  std::set<std::wstring> names;
  for (const auto& entry : overrides) {
    std::wstring name = Wide(entry.substr(0, entry.find('=')));
    ::CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    names.insert(name);
  }
  std::wstring block;
  if (wchar_t* strings = ::GetEnvironmentStringsW()) {
    for (const wchar_t* at = strings; *at; at += wcslen(at) + 1) {
      const std::wstring entry = at;
      // Entries such as "=C:=C:\" name no variable (their '=' comes first): kept as they are.
      std::wstring name = entry.substr(0, entry.find(L'=', 1));
      ::CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
      if (names.count(name)) continue;
      block += entry;
      block += L'\0';
    }
    ::FreeEnvironmentStringsW(strings);
  }
  for (const auto& entry : overrides) {
    block += Wide(entry);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Characters Windows refuses in file names become '_': "a/b:c" gives "a_b_c".
std::wstring FileSafeName(const std::string& name) {
  std::wstring safe = Wide(name);
  for (wchar_t& c : safe) {
    if (wcschr(L"\\/:*?\"<>|", c)) c = L'_';
  }
  return safe;
}

// `kit` is the kit root; `logs` and `gtest` sit under `results`, and PrepareResults empties them.
struct Folders {
  std::wstring kit;
  std::wstring results;
  std::wstring logs;
  std::wstring gtest;
};

// The program's output and errors both go to one log file under logs, read back afterwards as the
// result's output; standard input is NUL, so a test that reads input sees its end. The handles are
// opened inheritable and CreateProcessW inherits handles, which is how the child gets them.
TestResult RunOne(const KitTest& test, const Folders& folders) {
  const std::wstring program = folders.kit + L"\\" + Wide(test.program);
  const std::wstring logPath = folders.logs + L"\\" + FileSafeName(test.name) + L".txt";
  const std::wstring xmlPath = folders.gtest + L"\\" + FileSafeName(test.name) + L".xml";
  std::wstring commandLine = Wide(CommandLine(Narrow(program), Narrow(xmlPath), test));
  std::wstring environment = EnvironmentBlock(test.environment);

  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  orvo::ScopedFile log(::CreateFileW(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  orvo::ScopedFile input(
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  // A log that cannot be created fails the test at 0 s without starting it.
  if (!log) return Classify(test, std::nullopt, "cannot write " + Narrow(logPath), "", 0);

  STARTUPINFOW startup = {sizeof(startup)};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = log.get();
  startup.hStdError = log.get();
  PROCESS_INFORMATION started = {};
  const ULONGLONG begin = ::GetTickCount64();
  // CreateProcessW may write into the command line, hence the non-const wstring's data(). The
  // working folder is the program's own folder.
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), FolderOf(program).c_str(), &startup, &started)) {
    const DWORD error = ::GetLastError();
    return Classify(test, std::nullopt, "cannot start " + Narrow(program) + " (error " + std::to_string(error) + ")",
                    "", 0);
  }
  const orvo::ScopedHandle process(started.hProcess);
  const orvo::ScopedHandle thread(started.hThread);
  std::optional<unsigned long> exitCode;
  std::string why;
  // On a timeout or a failed wait, the process is ended and given up to 10 s to go; exitCode stays
  // nullopt, so Classify fails it with `why`.
  if (::WaitForSingleObject(process.get(), static_cast<DWORD>(test.timeoutSeconds) * 1000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    exitCode = code;
  } else {
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), 10000);
    why = "no end within its time limit of " + std::to_string(test.timeoutSeconds) + " s: ended by the runner";
  }
  // The measured time includes ending a process that ran out of time.
  const double seconds = static_cast<double>(::GetTickCount64() - begin) / 1000.0;
  // Closes the runner's handle to the log before reading it back.
  log.reset();
  return Classify(test, exitCode, why, ReadFileBytes(logPath).value_or(""), seconds);
}

// A step of the runner's own that failed counts as a failed test, so the report shows it and
// the exit code follows.
TestResult StepFailed(const std::string& name, const std::wstring& log) {
  // The step's log becomes the result's output, so junit.xml's system-out holds it.
  return Classify(KitTest{.name = name, .program = "jumpdeck-kit-runner"}, std::nullopt, "see the output", Narrow(log),
                  0);
}

// Creation errors are ignored, since the folders may exist already. Only plain files left in logs
// and gtest by an earlier run are deleted, with the two reports, so stale results cannot mix with
// this run's.
void PrepareResults(const Folders& folders) {
  ::CreateDirectoryW(folders.results.c_str(), nullptr);
  for (const auto& sub : {folders.logs, folders.gtest}) {
    ::CreateDirectoryW(sub.c_str(), nullptr);
    WIN32_FIND_DATAW found = {};
    orvo::ScopedFind find(::FindFirstFileW((sub + L"\\*").c_str(), &found));
    if (!find) continue;
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ::DeleteFileW((sub + L"\\" + found.cFileName).c_str());
    } while (::FindNextFileW(find.get(), &found));
  }
  ::DeleteFileW((folders.results + L"\\junit.xml").c_str());
  ::DeleteFileW((folders.results + L"\\summary.txt").c_str());
}

// Returns 0 for /help; on a bad command line Run ignores this value and returns kExitBadKit.
int Usage() {
  Print(
      "usage: run-tests.cmd [/i-understand] [/results <folder>] [/only <text>]\n"
      "  Runs every test program of the kit against the product and a simulated machine, then\n"
      "  puts the machine back. Only on a disposable machine (Windows Sandbox, or a machine with\n"
      "  C:\\orvo-disposable-machine.txt), unless /i-understand is given. /only runs the tests whose\n"
      "  name holds the text. Results: <kit>\\results, or the /results folder.\n");
  return 0;
}

// Every refusal before InstallMachine returns without touching the machine; once installation has
// been tried, the undo always runs before the report is written.
int Run(const std::vector<std::string>& arguments) {
  std::string error;
  const auto options = ParseRunnerOptions(arguments, &error);
  if (!options) {
    Print("jumpdeck-kit-runner: " + error + "\n");
    Usage();
    return kExitBadKit;
  }
  if (options->help) return Usage();

  Folders folders;
  // The kit is the parent of the runner's own folder.
  folders.kit = FolderOf(OwnFolder());
  folders.results = options->resultsFolder.empty() ? folders.kit + L"\\results" : Wide(options->resultsFolder);
  folders.logs = folders.results + L"\\logs";
  folders.gtest = folders.results + L"\\gtest";

  const auto about = ReadFileBytes(folders.kit + L"\\kit.txt").value_or("Orvo Jumpdeck test kit\n");
  // The header is kit.txt's first line plus a newline; Summary and the console cut depend on it
  // ending in '\n'.
  std::string header = about.substr(0, about.find_first_of("\r\n")) + "\n";
  header += "machine: " + Platform() + ", user " + UserName() + "\n";
  Print(header);

  const auto listText = ReadFileBytes(folders.kit + L"\\tests\\tests.txt");
  // `error` is filled only by a failed parse; a missing file gets its own message below.
  const auto tests = listText ? ParseTestList(*listText, &error) : std::nullopt;
  if (!tests) {
    Print("jumpdeck-kit-runner: the kit's test list is unreadable (" +
          (listText ? error : std::string("no tests\\tests.txt")) + "). Nothing was changed.\n");
    return kExitBadKit;
  }
  const std::wstring machineFolder = folders.kit + L"\\machine";
  const auto files = MachineFiles(machineFolder);
  if (files.empty()) {
    Print("jumpdeck-kit-runner: the kit holds no machine folder. Nothing was changed.\n");
    return kExitBadKit;
  }

  // The notice comes before the administrator and safety checks, so a refused run still shows what
  // it would change.
  Print(DescribeChanges(SurveyMachine(files, kDrive), Narrow(kDrive)));
  if (!IsAdministrator()) {
    Print("Refused: the runner must run as an administrator (it installs a service and writes under " + Narrow(kDrive) +
          "\\Program Files). Nothing was changed.\n");
    return kExitNotAdministrator;
  }
  const SafetyVerdict verdict = DecideSafety(UserName(), Exists(Wide(kMarkerPath)), options->understand);
  if (!verdict.allowed) {
    Print("Refused: " + verdict.reason + "\n");
    return kExitRefused;
  }
  Print("Going on: " + verdict.reason + "\n");

  // A kit folder mapped read-only (Windows Sandbox) has no room for results: found out before
  // anything changes.
  PrepareResults(folders);
  // The placeholder summary is overwritten by the full report at the end.
  if (!WriteFileBytes(folders.results + L"\\summary.txt", header + "running\n")) {
    Print("Refused: cannot write the results to " + Narrow(folders.results) +
          "; give /results <a writable folder>. Nothing was changed.\n");
    return kExitBadKit;
  }
  std::vector<TestResult> results;
  Installation installation{.drive = kDrive};
  std::wstring log;
  const bool installed = InstallMachine(machineFolder, files, installation, log);
  Print(log);
  if (!installed) {
    results.push_back(StepFailed("kit.install", log));
  } else {
    // Pointers into *tests, which outlives the loop.
    std::vector<const KitTest*> chosen;
    for (const auto& test : *tests) {
      if (Selected(*options, test)) chosen.push_back(&test);
    }
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      Print("[" + std::to_string(i + 1) + "/" + std::to_string(chosen.size()) + "] " + chosen[i]->name + " ... ");
      results.push_back(RunOne(*chosen[i], folders));
      const TestResult& r = results.back();
      const char* word = r.outcome == Outcome::kPassed    ? "passed"
                         : r.outcome == Outcome::kSkipped ? "skipped"
                                                          : "FAILED";
      char seconds[32];
      std::snprintf(seconds, sizeof(seconds), " (%.1f s)", r.seconds);
      Print(std::string(word) + seconds + (r.reason.empty() ? "" : ": " + r.reason) + "\n");
      // A program left running by a test that ran out of time would disturb the next one.
      if (r.outcome == Outcome::kFailed) EndMachineProcesses(files, kDrive);
    }
  }

  // Always: nothing of the simulated machine stays, whatever happened above.
  const int ended = EndMachineProcesses(files, kDrive);
  log.clear();
  // `log` now collects only the undo's messages, printed once it is done.
  if (ended > 0) log += L"ended " + std::to_wstring(ended) + L" programs of the kit that were still running\n";
  const bool undone = UninstallMachine(installation, log);
  Print(log);
  Print(undone ? "the machine is as it was before the run\n" : "the machine could NOT be put back entirely (above)\n");
  // A failed undo becomes a failed result, so it shows in the report and the exit code is 1.
  if (!undone) results.push_back(StepFailed("kit.uninstall", log));

  const std::string summary = Summary(results, header);
  const bool written = WriteFileBytes(folders.results + L"\\summary.txt", summary) &&
                       WriteFileBytes(folders.results + L"\\junit.xml", JUnit(results));
  // The summary's body on the console too; the counts close the output.
  const std::string closing = ClosingLine(results);
  // Summary is header, body, closing line and '\n'; the cut drops the header and the closing line
  // with its newline, which is printed last instead.
  Print("\n" + summary.substr(header.size(), summary.size() - header.size() - closing.size() - 1));
  Print(written ? "results: " + Narrow(folders.results) + "\n"
                : "could not write the results to " + Narrow(folders.results) + "\n");
  Print(closing + "\n");
  const bool failed =
      std::any_of(results.begin(), results.end(), [](const auto& r) { return r.outcome == Outcome::kFailed; });
  // Exit 1 when any result failed or the reports could not be written.
  return failed || !written ? kExitFailed : 0;
}

}  // namespace
}  // namespace orvokit

// Each wide argument is narrowed for the UTF-8 parser; argv[0], the program itself, is skipped.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(orvokit::Narrow(argv[i]));
  return orvokit::Run(arguments);
}
