// Test-side control of keywatch on the simulated machine.
#include "tests/e2e/keywatch/keywatch-session.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

#include "common/registry-win.h"
#include "standins/sim-client.h"
#include "standins/sim-paths.h"

namespace kwtest {

namespace {

std::size_t gCodesSeen = 0;
std::size_t gStartsSeen = 0;
std::size_t gStartLinesSeen = 0;
std::size_t gStartRecordsSeen = 0;
// Starts are counted only when this keywatch made them: a program launched by an earlier
// test's keywatch may record itself late, after the records were cleared.
DWORD gKeywatchPid = 0;

// The touch keyboard stand-in's file name, as it is installed.
constexpr wchar_t kKeyboardImage[] = L"Tabtip.exe";

void EndLeftoverKeywatch() {
  // A window left by an earlier failed test would answer in place of ours.
  for (int i = 0; i < 3 && orvosim::FindMessageWindow(); ++i) {
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(orvosim::FindMessageWindow(), WM_COMMAND, 105, 0, SMTO_ABORTIFHUNG, 3000, &ignored);
    orvosim::WaitFor([] { return orvosim::FindMessageWindow() == nullptr; }, 3000);
  }
}

// A touch keyboard that an earlier test left open, or that is still on its way out, records
// its end when it goes: it must be gone before the records are cleared, or that line lands
// in the next test's record.
void EndLeftoverKeyboards() {
  if (const HWND keyboard = ::FindWindowW(kKeyboardClass, nullptr)) ::PostMessageW(keyboard, WM_CLOSE, 0, 0);
  orvo::ScopedFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry = {sizeof(entry)};
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, kKeyboardImage) != 0) continue;
    const orvo::ScopedHandle keyboard(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
    if (keyboard && ::WaitForSingleObject(keyboard.get(), 5000) == WAIT_TIMEOUT) {
      ::TerminateProcess(keyboard.get(), 99);
      ::WaitForSingleObject(keyboard.get(), 5000);
    }
  }
}

}  // namespace

KeywatchProcess::~KeywatchProcess() {
  if (Running()) {
    if (!Exit(3000)) ::TerminateProcess(process_.get(), 99);
  }
}

bool KeywatchProcess::Start() {
  std::wstring path = std::wstring(kProductFolder) + L"\\keywatch.exe";
  std::wstring commandLine = L"\"" + path + L"\"";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, kProductFolder,
                        &startup, &info)) {
    std::fprintf(stderr, "CreateProcessW(keywatch) failed: %lu\n", ::GetLastError());
    return false;
  }
  ::CloseHandle(info.hThread);
  process_.reset(info.hProcess);
  gKeywatchPid = info.dwProcessId;
  return true;
}

bool KeywatchProcess::WaitReady(DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  while (::GetTickCount64() < end) {
    if (!Running()) return false;
    if (HWND window = orvosim::FindMessageWindow()) {
      // Another thread's send is served only once the message loop runs, i.e. after creation.
      DWORD_PTR ignored = 0;
      if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 200, &ignored)) return true;
    } else {
      ::Sleep(20);
    }
  }
  return false;
}

std::optional<DWORD> KeywatchProcess::Exit(DWORD timeoutMs) {
  if (HWND window = orvosim::FindMessageWindow()) {
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(window, WM_COMMAND, 105, 0, SMTO_NORMAL, timeoutMs, &ignored);
  }
  if (::WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0xdeadbeef;
  ::GetExitCodeProcess(process_.get(), &code);
  return code;
}

bool KeywatchProcess::Running() const {
  return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

namespace {

struct ChildProcess {
  DWORD pid = 0;
  std::wstring image;  // file name only, as the snapshot gives it
};

ULONGLONG CreationTime(HANDLE process) {
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The running processes that `parent` started; nullopt when the system gives no snapshot.
// Process ids are reused, so a process counts only when it was created after its parent (one
// that cannot be asked its age counts too).
std::optional<std::vector<ChildProcess>> RunningChildren(DWORD parent, ULONGLONG parentCreated) {
  orvo::ScopedFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  std::vector<ChildProcess> children;
  PROCESSENTRY32W entry = {sizeof(entry)};
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID != parent || entry.th32ProcessID == parent) continue;
    orvo::ScopedHandle child(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (child) {
      const ULONGLONG created = CreationTime(child.get());
      if (created != 0 && created < parentCreated) continue;
      if (::WaitForSingleObject(child.get(), 0) != WAIT_TIMEOUT) continue;
    }
    children.push_back({entry.th32ProcessID, entry.szExeFile});
  }
  return children;
}

// The touch keyboard stand-in stays open until it is closed: it has done its part once a line
// of its record ("<time>\t<pid>\t...") carries its process id.
bool IsRecordedKeyboard(const ChildProcess& child) {
  if (_wcsicmp(child.image.c_str(), kKeyboardImage) != 0) return false;
  for (const auto& line : orvosim::ReadRecordLines(orvosim::kTabtipLog)) {
    const std::size_t tab = line.find(L'\t');
    if (tab == std::wstring::npos) continue;
    wchar_t* end = nullptr;
    const unsigned long pid = std::wcstoul(line.c_str() + tab + 1, &end, 10);
    if (pid == child.pid && *end == L'\t') return true;
  }
  return false;
}

// Wine starts its desktop process (explorer.exe /desktop) from the first program that needs a
// desktop when none runs; it then lives on as that program's child. keywatch starts no explorer.
bool IsWineDesktop(const ChildProcess& child) {
  static const bool onWine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return onWine && _wcsicmp(child.image.c_str(), L"explorer.exe") == 0;
}

}  // namespace

::testing::AssertionResult KeywatchProcess::Settle(DWORD timeoutMs) {
  const DWORD pid = ::GetProcessId(process_.get());
  const HWND window = orvosim::FindMessageWindow();
  DWORD owner = 0;
  if (window) ::GetWindowThreadProcessId(window, &owner);
  if (!window || owner != pid || pid == 0) {
    return ::testing::AssertionFailure() << "this keywatch (pid " << pid << ") has no message window";
  }
  // Sends are served in the order they arrive: once this one returns, those queued before it
  // have been handled, and every program they started exists.
  DWORD_PTR ignored = 0;
  if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &ignored)) {
    return ::testing::AssertionFailure() << "keywatch did not answer a send within " << timeoutMs << " ms";
  }
  std::optional<std::vector<ChildProcess>> children;
  std::vector<ChildProcess> pending;
  orvosim::WaitFor(
      [&] {
        children = RunningChildren(pid, CreationTime(process_.get()));
        pending.clear();
        if (children) {
          for (const auto& child : *children) {
            if (!IsRecordedKeyboard(child) && !IsWineDesktop(child)) pending.push_back(child);
          }
        }
        return children && pending.empty();
      },
      timeoutMs);
  if (!children) return ::testing::AssertionFailure() << "no process snapshot, so the started programs are unknown";
  if (pending.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "programs that keywatch started still run after " << timeoutMs << " ms:";
  for (const auto& child : pending) failure << " " << Narrow(child.image) << " (pid " << child.pid << ")";
  return failure;
}

void KeywatchTest::StartReady() {
  ASSERT_TRUE(keywatch.Start());
  ASSERT_TRUE(keywatch.WaitReady()) << "keywatch did not finish creating its window";
}

namespace {
constexpr wchar_t kInstalledAdaptalert[] = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\adaptalert.exe";
constexpr wchar_t kSavedAdaptalert[] = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\adaptalert.exe.real";
constexpr wchar_t kRecordingAdaptalert[] = L"C:\\OrvoSim\\bin\\adaptalert-standin.exe";
}  // namespace

void UseRecordingAdaptalert() {
  if (::GetFileAttributesW(kSavedAdaptalert) == INVALID_FILE_ATTRIBUTES) {
    ::MoveFileExW(kInstalledAdaptalert, kSavedAdaptalert, MOVEFILE_REPLACE_EXISTING);
  }
  ASSERT_TRUE(::CopyFileW(kRecordingAdaptalert, kInstalledAdaptalert, FALSE)) << "error " << ::GetLastError();
}

void RestoreAdaptalert() {
  if (::GetFileAttributesW(kSavedAdaptalert) != INVALID_FILE_ATTRIBUTES) {
    ::MoveFileExW(kSavedAdaptalert, kInstalledAdaptalert, MOVEFILE_REPLACE_EXISTING);
  }
}

void ResetMachine() {
  EndLeftoverKeywatch();
  EndLeftoverKeyboards();
  orvosim::InstallFwbridge();
  orvosim::ResetFwbridgeScenario();
  ASSERT_TRUE(orvosim::StartFwbridge()) << "fwbridge state " << orvosim::FwbridgeState();
  for (const wchar_t* path : {orvosim::kReceivedLog, orvosim::kStartedLog, orvosim::kPadlinkLog, orvosim::kTabtipLog})
    orvosim::ClearRecord(path);
  orvosim::SetPadlinkRecording(true);
  orvo::DeleteKeyTree(HKEY_CURRENT_USER, kDataKey);
  ::DeleteFileW(orvosim::kAnswerFile);
  gCodesSeen = gStartsSeen = gStartLinesSeen = gStartRecordsSeen = 0;
}

double Send(UINT message, WPARAM wparam, LPARAM lparam) {
  LARGE_INTEGER frequency, before, after;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&before);
  EXPECT_TRUE(orvosim::SendToMessageWindow(message, wparam, lparam)) << "no message window";
  ::QueryPerformanceCounter(&after);
  return 1000.0 * static_cast<double>(after.QuadPart - before.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double SendKeywatch(std::uint32_t wparam, std::uint32_t lparam) {
  return Send(orvosim::KeywatchMessage(), wparam, static_cast<LPARAM>(static_cast<std::int32_t>(lparam)));
}

std::vector<std::uint32_t> NewCodes() {
  const auto all = orvosim::ReceivedCodes();
  std::vector<std::uint32_t> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(gCodesSeen, all.size())), all.end());
  gCodesSeen = all.size();
  return fresh;
}

namespace {

// The records this keywatch's starts left since `seen`.
std::vector<orvosim::StartRecord> RecordsSince(std::size_t& seen) {
  const auto all = orvosim::StartedPrograms();
  std::vector<orvosim::StartRecord> fresh;
  for (std::size_t i = seen; i < all.size(); ++i) {
    if (all[i].parentPid == gKeywatchPid) fresh.push_back(all[i]);
  }
  seen = all.size();
  return fresh;
}

std::vector<std::wstring> StartsSince(std::size_t& seen, std::wstring orvosim::StartRecord::*field) {
  std::vector<std::wstring> fresh;
  for (const auto& record : RecordsSince(seen)) fresh.push_back(record.*field);
  return fresh;
}

}  // namespace

std::vector<std::wstring> NewStarts() { return StartsSince(gStartsSeen, &orvosim::StartRecord::image); }

std::vector<std::wstring> NewStartLines() {
  return StartsSince(gStartLinesSeen, &orvosim::StartRecord::commandLine);
}

std::vector<orvosim::StartRecord> NewStartRecords() { return RecordsSince(gStartRecordsSeen); }

std::vector<std::wstring> PadlinkCalls() {
  std::vector<std::wstring> calls;
  for (const auto& line : orvosim::ReadRecordLines(orvosim::kPadlinkLog)) {
    calls.push_back(line.substr(line.find_last_of(L'\t') + 1));
  }
  return calls;
}

std::optional<Bytes> DataValue(const wchar_t* name) {
  const orvo::ScopedKey key = orvo::OpenKey(HKEY_CURRENT_USER, kDataKey, KEY_READ);
  if (!key) return std::nullopt;
  return orvo::ReadBinaryValue(key.get(), name);
}

void SetDataValue(const wchar_t* name, const Bytes& bytes) {
  const orvo::ScopedKey key = orvo::CreateKey(HKEY_CURRENT_USER, kDataKey);
  ASSERT_TRUE(key);
  static const std::uint8_t kNothing = 0;
  ASSERT_TRUE(orvo::WriteBinaryValue(key.get(), name, bytes.empty() ? &kNothing : bytes.data(), bytes.size()));
}

std::size_t DataValueCount() {
  const orvo::ScopedKey key = orvo::OpenKey(HKEY_CURRENT_USER, kDataKey, KEY_READ);
  if (!key) return 0;
  DWORD values = 0;
  ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
  return values;
}

bool AnswerFilePresent() { return ::GetFileAttributesW(orvosim::kAnswerFile) != INVALID_FILE_ATTRIBUTES; }

void WriteAnswerFile(const Bytes& bytes) {
  ::CreateDirectoryW(L"C:\\Orvo", nullptr);
  ::CreateDirectoryW(orvosim::kAnswerFolder, nullptr);
  orvo::ScopedFile file(
      ::CreateFileW(orvosim::kAnswerFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << "cannot create the answer file: " << ::GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

std::wstring Hex(const std::optional<Bytes>& bytes) {
  if (!bytes) return L"(absent)";
  std::wstring text;
  wchar_t part[4];
  for (std::uint8_t b : *bytes) {
    std::swprintf(part, 4, L"%02x", b);
    text += part;
  }
  return text.empty() ? L"(empty)" : text;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace kwtest
