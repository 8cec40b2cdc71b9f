#include "standins/sim-client.h"

#include <fstream>
#include <sstream>

#include "common/registry-win.h"
#include "common/scoped-handle.h"
#include "standins/sim-paths.h"
#include "standins/sim-record.h"

namespace orvosim {

namespace {

orvo::ScopedServiceHandle OpenManager(DWORD access) {
  return orvo::ScopedServiceHandle(::OpenSCManagerW(nullptr, nullptr, access));
}

orvo::ScopedServiceHandle OpenFwbridge(DWORD access) {
  auto manager = OpenManager(SC_MANAGER_CONNECT);
  if (!manager) return {};
  return orvo::ScopedServiceHandle(::OpenServiceW(manager.get(), kFwbridgeServiceName, access));
}

// Polls QueryServiceStatus until the service reports `wanted`; a failed query counts as not yet.
bool WaitForState(SC_HANDLE service, DWORD wanted, DWORD waitMs) {
  return WaitFor(
      [&] {
        SERVICE_STATUS status = {};
        return ::QueryServiceStatus(service, &status) && status.dwCurrentState == wanted;
      },
      waitMs);
}

// Creates the key when it is absent, so a setter also works on a fresh scenario after a reset.
orvo::ScopedKey CodeKey(std::uint32_t code) {
  return orvo::CreateKey(HKEY_LOCAL_MACHINE, std::wstring(kFwbridgeConfigKey) + L"\\" + std::to_wstring(code),
                         KEY_READ | KEY_SET_VALUE | KEY_WOW64_64KEY);
}

}  // namespace

bool InstallFwbridge() {
  auto manager = OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  if (!manager) return false;
  orvo::ScopedServiceHandle service(::CreateServiceW(
      manager.get(), kFwbridgeServiceName, L"Firmware bridge (simulated)", SERVICE_ALL_ACCESS,
      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, kFwbridgeBinary, nullptr, nullptr,
      nullptr, nullptr, nullptr));
  // An existing service counts as installed; its configuration is left as it is.
  return service || ::GetLastError() == ERROR_SERVICE_EXISTS;
}

DWORD FwbridgeProcessId() {
  auto service = OpenFwbridge(SERVICE_QUERY_STATUS);
  if (!service) return 0;
  SERVICE_STATUS_PROCESS status = {};
  DWORD needed = 0;
  if (!::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                              &needed))
    return 0;
  return status.dwProcessId;
}

bool KillFwbridgeProcess() {
  const DWORD pid = FwbridgeProcessId();
  if (pid == 0) return false;
  orvo::ScopedHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  // Exit code 9 marks the forced end; success also needs the process to end within 10 seconds.
  if (!process || !::TerminateProcess(process.get(), 9)) return false;
  return ::WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0;
}

bool RemoveFwbridge() {
  auto service = OpenFwbridge(SERVICE_ALL_ACCESS);
  // A service that is already absent counts as removed.
  if (!service) return ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
  SERVICE_STATUS status = {};
  ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  WaitForState(service.get(), SERVICE_STOPPED, 10000);
  if (!::DeleteService(service.get()) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) return false;
  // The handle is closed before waiting, because the SCM removes a service marked for deletion
  // only once all handles to it are closed; then FwbridgeState reads 0.
  service.reset();
  return WaitFor([] { return FwbridgeState() == 0; }, 10000);
}

bool StartFwbridge(DWORD waitMs) {
  auto service = OpenFwbridge(SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service) return false;
  // Already running counts as started.
  if (!::StartServiceW(service.get(), 0, nullptr) && ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    return false;
  }
  return WaitForState(service.get(), SERVICE_RUNNING, waitMs);
}

bool StopFwbridge(DWORD waitMs) {
  auto service = OpenFwbridge(SERVICE_STOP | SERVICE_QUERY_STATUS);
  // No service means nothing to stop, so this returns true.
  if (!service) return true;
  SERVICE_STATUS status = {};
  ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  return WaitForState(service.get(), SERVICE_STOPPED, waitMs);
}

DWORD FwbridgeState() {
  auto service = OpenFwbridge(SERVICE_QUERY_STATUS);
  if (!service) return 0;
  SERVICE_STATUS status = {};
  return ::QueryServiceStatus(service.get(), &status) ? status.dwCurrentState : 0;
}

bool SendFwbridgeCode(DWORD code) {
  auto service = OpenFwbridge(SERVICE_QUERY_STATUS | SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL);
  if (!service) return false;
  SERVICE_STATUS status = {};
  // Where the handler's error is passed back, a FailControl value for the code makes this false
  // even though the code was delivered.
  return ::ControlService(service.get(), code, &status) != FALSE;
}

// Deleting the whole tree returns every code to the defaults that ReadPlan starts from.
void ResetFwbridgeScenario() { orvo::DeleteKeyTree(HKEY_LOCAL_MACHINE, kFwbridgeConfigKey, KEY_WOW64_64KEY); }

void SetAnswer(std::uint32_t code, const std::vector<std::uint8_t>& bytes) {
  orvo::WriteBinaryValue(CodeKey(code).get(), L"Answer", bytes.data(), bytes.size());
}
void SetNoAnswer(std::uint32_t code, bool noAnswer) { orvo::WriteDwordValue(CodeKey(code).get(), L"NoAnswer", noAnswer); }
void SetAnswerDelay(std::uint32_t code, DWORD ms) { orvo::WriteDwordValue(CodeKey(code).get(), L"DelayMs", ms); }
void SetAnswerRepeat(std::uint32_t code, DWORD times) { orvo::WriteDwordValue(CodeKey(code).get(), L"Repeat", times); }
void SetAnswerHold(std::uint32_t code, DWORD ms) { orvo::WriteDwordValue(CodeKey(code).get(), L"HoldMs", ms); }
void SetControlError(std::uint32_t code, DWORD error) {
  orvo::WriteDwordValue(CodeKey(code).get(), L"FailControl", error);
}

// Code 201 carries ERROR_GEN_FAILURE for one send; success from ControlService then means the
// handler's error was dropped. The error is then reset to 0, which the handler treats as no error.
bool ControlServiceReportsHandlerErrors() {
  SetControlError(201, ERROR_GEN_FAILURE);
  const bool reportedSuccess = SendFwbridgeCode(201);
  SetControlError(201, 0);
  return !reportedSuccess;
}

std::vector<std::wstring> ReadRecordLines(const wchar_t* path) {
  std::vector<std::wstring> lines;
  orvo::ScopedFile file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return lines;
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(FromUtf8(line));
  }
  return lines;
}

void ClearRecord(const wchar_t* path) { ::DeleteFileW(path); }

std::vector<std::uint32_t> ReceivedCodes() {
  std::vector<std::uint32_t> codes;
  for (const auto& line : ReadRecordLines(kReceivedLog)) codes.push_back(static_cast<std::uint32_t>(std::stoul(line)));
  return codes;
}

// Lines with fewer than three tabs are skipped; the text after the third tab, tabs included, is
// the command line. For "1332\t4100/5200\tC:\\a.exe\ta.exe -x", the time is 1332, the parent 4100
// and the pid 5200.
std::vector<StartRecord> StartedPrograms() {
  std::vector<StartRecord> records;
  for (const auto& line : ReadRecordLines(kStartedLog)) {
    std::size_t tabs[3];
    std::size_t from = 0;
    bool complete = true;
    for (std::size_t& tab : tabs) {
      tab = line.find(L'\t', from);
      if (tab == std::wstring::npos) complete = false;
      if (!complete) break;
      from = tab + 1;
    }
    if (!complete) continue;
    StartRecord record;
    record.time = std::stoull(line.substr(0, tabs[0]));
    const std::wstring ids = line.substr(tabs[0] + 1, tabs[1] - tabs[0] - 1);
    // stoul stops at the slash, so this reads the parent in both record forms.
    record.parentPid = static_cast<DWORD>(std::stoul(ids));
    // "parent/pid"; older records hold the parent alone.
    if (const std::size_t slash = ids.find(L'/'); slash != std::wstring::npos) {
      record.pid = static_cast<DWORD>(std::stoul(ids.substr(slash + 1)));
    }
    record.image = line.substr(tabs[1] + 1, tabs[2] - tabs[1] - 1);
    record.commandLine = line.substr(tabs[2] + 1);
    records.push_back(std::move(record));
  }
  return records;
}

void SetPadlinkRecording(bool on) {
  orvo::WriteDwordValue(orvo::CreateKey(HKEY_CURRENT_USER, kPadlinkConfigKey).get(), L"Record", on ? 1 : 0);
}

// Both the window class and the title must equal kMessageWindowName.
HWND FindMessageWindow() { return ::FindWindowW(kMessageWindowName, kMessageWindowName); }

UINT KeywatchMessage() { return ::RegisterWindowMessageW(L"WM_KEYWATCH"); }

bool SendToMessageWindow(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  HWND window = FindMessageWindow();
  if (!window) return false;
  // Blocks until the window's thread has handled the message; the result is stored only when a
  // pointer is given.
  const LRESULT r = ::SendMessageW(window, message, wparam, lparam);
  if (result) *result = r;
  return true;
}

}  // namespace orvosim
