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
  wchar_t buffer[MAX_PATH * 2] = {};
  const UINT length = call(buffer, static_cast<UINT>(std::size(buffer)));
  return length > 0 && length < std::size(buffer) ? std::wstring(buffer, length) : std::wstring();
}

// The platform's search order for a bare program name, without the current directory.
std::vector<std::wstring> SearchFolders() {
  std::vector<std::wstring> folders;
  std::wstring application = FolderFrom([](wchar_t* b, UINT n) { return ::GetModuleFileNameW(nullptr, b, n); });
  const std::size_t cut = application.find_last_of(L'\\');
  folders.push_back(cut == std::wstring::npos ? std::wstring() : application.substr(0, cut));
  folders.push_back(FolderFrom([](wchar_t* b, UINT n) { return ::GetSystemDirectoryW(b, n); }));
  folders.push_back(FolderFrom([](wchar_t* b, UINT n) { return ::GetWindowsDirectoryW(b, n); }));
  const DWORD pathLength = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (pathLength > 0) {
    std::wstring path(pathLength, L'\0');
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), pathLength));
    std::size_t from = 0;
    while (from <= path.size()) {
      std::size_t to = path.find(L';', from);
      if (to == std::wstring::npos) to = path.size();
      std::wstring folder = path.substr(from, to - from);
      if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
        folder = folder.substr(1, folder.size() - 2);
      if (!folder.empty()) folders.push_back(folder);
      from = to + 1;
    }
  }
  return folders;
}

}  // namespace

std::optional<std::wstring> EnvironmentValue(const std::wstring& name) {
  const DWORD length = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (length == 0) return std::nullopt;
  std::wstring value(length, L'\0');
  value.resize(::GetEnvironmentVariableW(name.c_str(), value.data(), length));
  return value;
}

PathProbe MachinePathProbe(PathView view) {
  auto seen = [view](bool (*probe)(const std::wstring&)) -> FileProbe {
    if (!view) return probe;
    return [view, probe](const std::wstring& path) { return probe(view(path)); };
  };
  PathProbe probe{seen(IsExistingFile), seen(IsExistingFolder), SearchFolders(), seen(IsRunnableFile), {},
                  EnvironmentValue};
  probe.currentFolder = FolderFrom([](wchar_t* b, UINT n) { return static_cast<UINT>(::GetCurrentDirectoryW(n, b)); });
  return probe;
}

bool StartApplication(const std::wstring& commandLine) {
  const PathProbe probe = MachinePathProbe();
  const auto plan = PlanApplicationStart(commandLine, probe);
  if (!plan) {
    return false;
  }
  // CreateProcessW may write into the command line, so it gets its own terminated copy.
  std::vector<wchar_t> line(plan->commandLine.begin(), plan->commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  const wchar_t* application = plan->applicationName ? plan->applicationName->c_str() : nullptr;
  if (!::CreateProcessW(application, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  ScopedHandle processHandle(process.hProcess);
  ScopedHandle threadHandle(process.hThread);
  return true;
}

}  // namespace orvo
