// Process creation for button actions: an unquoted path with blanks is resolved by our own
// rule (start-application-plan.h), with the platform's search folders; the platform is then
// told exactly which program to run.
#include "buttonrules/start-application-win.h"

#include <windows.h>

#include <iterator>
#include <vector>

#include "common/scoped-handle.h"
#include "buttonrules/start-application-plan.h"

namespace orvo {

namespace {

// Any attribute query that fails gives false, and a folder at the path also counts as no file.
bool IsExistingFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsExistingFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Process creation refuses anything else with ERROR_BAD_EXE_FORMAT.
bool IsRunnableFile(const std::wstring& path) {
  // All three sharing modes are granted so that a file another process holds open can still be
  // checked. Only the first two bytes are read, and a file of one byte hands over just that one.
  // When the file cannot be opened or read, IsProgramFile judges it by the path with no leading
  // bytes.
  const ScopedFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
  char head[2] = {};
  DWORD read = 0;
  if (!file || !::ReadFile(file.get(), head, sizeof(head), &read, nullptr)) {
    return IsProgramFile(path, {});
  }
  return IsProgramFile(path, std::string_view(head, read));
}

// A folder from a call that fills a buffer; empty when it fails.
template <typename Call>
std::wstring FolderFrom(Call call) {
  // The length must be strictly below the buffer size, because a call that does not fit returns
  // the buffer size or the size it needs. With this 520-character buffer, a return of 520 gives an
  // empty folder.
  wchar_t buffer[MAX_PATH * 2] = {};
  const UINT length = call(buffer, static_cast<UINT>(std::size(buffer)));
  return length > 0 && length < std::size(buffer) ? std::wstring(buffer, length) : std::wstring();
}

// The platform's search order for a bare program name, without the current directory.
std::vector<std::wstring> SearchFolders() {
  // The order is the program's own folder, the system folder, the Windows folder, then each PATH
  // entry in order. The first three are always pushed, even when empty because a call failed or
  // the module path has no backslash.
  std::vector<std::wstring> folders;
  std::wstring application = FolderFrom([](wchar_t* b, UINT n) { return ::GetModuleFileNameW(nullptr, b, n); });
  const std::size_t cut = application.find_last_of(L'\\');
  folders.push_back(cut == std::wstring::npos ? std::wstring() : application.substr(0, cut));
  folders.push_back(FolderFrom([](wchar_t* b, UINT n) { return ::GetSystemDirectoryW(b, n); }));
  folders.push_back(FolderFrom([](wchar_t* b, UINT n) { return ::GetWindowsDirectoryW(b, n); }));
  const DWORD pathLength = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (pathLength > 0) {
    std::wstring path(pathLength, L'\0');
    // With a buffer, the call returns the length without the terminator, so the resize trims it.
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), pathLength));
    std::size_t from = 0;
    // Using `<=` visits the segment after the last ';'. Empty segments are dropped at the check
    // below. For example, `C:\A;;"C:\B c";` yields `C:\A` and `C:\B c`.
    while (from <= path.size()) {
      std::size_t to = path.find(L';', from);
      if (to == std::wstring::npos) to = path.size();
      std::wstring folder = path.substr(from, to - from);
      // Quotes are stripped only when they wrap the whole entry.
      if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
        folder = folder.substr(1, folder.size() - 2);
      if (!folder.empty()) folders.push_back(folder);
      from = to + 1;
    }
  }
  return folders;
}

// The program a line names as written: inside its quotes, or up to the first blank.
std::wstring NamedProgram(const std::wstring& commandLine) {
  // Leading blanks and tabs are skipped, and an empty or all-blank line gives an empty name. For
  // example, `  "C:\A b\x.exe" -y` gives `C:\A b\x.exe`, while the unquoted `C:\A b\x.exe -y`
  // gives `C:\A`. An unclosed quote runs to the end of the line.
  const std::size_t begin = commandLine.find_first_not_of(L" \t");
  if (begin == std::wstring::npos) return {};
  if (commandLine[begin] == L'"') {
    const std::size_t end = commandLine.find(L'"', begin + 1);
    return commandLine.substr(begin + 1, end == std::wstring::npos ? std::wstring::npos : end - begin - 1);
  }
  const std::size_t end = commandLine.find_first_of(L" \t", begin);
  return commandLine.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
}

}  // namespace

std::optional<std::wstring> EnvironmentValue(const std::wstring& name) {
  // The sizing call counts the terminator and returns 0 both when the variable is undefined and
  // when the call fails.
  const DWORD length = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (length == 0) return std::nullopt;
  std::wstring value(length, L'\0');
  value.resize(::GetEnvironmentVariableW(name.c_str(), value.data(), length));
  return value;
}

PathProbe MachinePathProbe(PathView view) {
  // Each file check first maps the path through `view`. The search folders and current folder are
  // not mapped; they stay this process's own.
  auto seen = [view](bool (*probe)(const std::wstring&)) -> FileProbe {
    if (!view) return probe;
    return [view, probe](const std::wstring& path) { return probe(view(path)); };
  };
  PathProbe probe{seen(IsExistingFile), seen(IsExistingFolder), SearchFolders(), seen(IsRunnableFile), {},
                  EnvironmentValue};
  // GetCurrentDirectoryW takes size first and returns a DWORD, hence the swapped arguments and the
  // cast. A directory that does not fit gives an empty folder.
  probe.currentFolder = FolderFrom([](wchar_t* b, UINT n) { return static_cast<UINT>(::GetCurrentDirectoryW(n, b)); });
  return probe;
}

// Only `started` is kept; the pid, error and message are dropped.
bool StartApplication(const std::wstring& commandLine) { return StartApplicationWithOutcome(commandLine).started; }

StartOutcome StartApplicationWithOutcome(const std::wstring& commandLine) {
  StartOutcome outcome;
  const PathProbe probe = MachinePathProbe();
  const auto plan = PlanApplicationStart(commandLine, probe);
  // Without a plan, CreateProcessW is never called, and the outcome has neither `planned` nor
  // `started`, with no error set.
  if (!plan) {
    return outcome;
  }
  outcome.planned = true;
  // Without an application name from the plan, the recorded program is what the platform's own
  // search would run. Failing that, it falls back to the name as written.
  outcome.program = plan->applicationName ? *plan->applicationName
                                          : ProgramThatWouldRun(commandLine, probe).value_or(NamedProgram(commandLine));
  // CreateProcessW may write into the command line, so it gets its own terminated copy.
  std::vector<wchar_t> line(plan->commandLine.begin(), plan->commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  // When an application name is passed, the platform runs that exact file. When null is passed, it
  // picks the program itself from the line's first token.
  const wchar_t* application = plan->applicationName ? plan->applicationName->c_str() : nullptr;
  if (!::CreateProcessW(application, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    // This is read at once, before any other call can overwrite the error.
    outcome.error = ::GetLastError();
    outcome.message = SystemErrorText(outcome.error);
    return outcome;
  }
  // Both handles close when these owners go out of scope. The new process keeps running, and
  // nothing waits for it.
  ScopedHandle processHandle(process.hProcess);
  ScopedHandle threadHandle(process.hThread);
  outcome.started = true;
  outcome.pid = process.dwProcessId;
  return outcome;
}

std::wstring SystemErrorText(std::uint32_t error) {
  wchar_t text[512] = {};
  // FORMAT_MESSAGE_IGNORE_INSERTS leaves any %1 placeholders as literal text, since no arguments
  // are supplied. The call returns 0 when there is no message or it does not fit, which gives an
  // empty result.
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, static_cast<DWORD>(std::size(text)), nullptr);
  std::wstring message(text, length < std::size(text) ? length : 0);
  // For example, "Access is denied.\r\n" becomes "Access is denied.".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return message;
}

}  // namespace orvo
