// Stand-in for the machine maker's firmware-bridge service. It accepts the user-defined
// control codes, records each one in arrival order, and writes the answer file that the
// scenario configured for it. Answers are written on a worker thread so that a configured
// delay never blocks the caller's ControlService.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "common/registry-win.h"
#include "common/scoped-handle.h"
#include "standins/fwbridge-answers.h"
#include "standins/sim-paths.h"
#include "standins/sim-record.h"

namespace {

// The status handle and status block are reused by every ReportState call; only ServiceMain sets
// the handle.
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status = {};
// g_mutex guards g_pending and g_stopping, and g_wake wakes the answer worker when either changes.
// g_stopped is the manual-reset event that ServiceMain waits on until a stop arrives.
std::mutex g_mutex;
std::condition_variable g_wake;
std::deque<std::uint32_t> g_pending;
bool g_stopping = false;
orvo::ScopedHandle g_stopped;

void ReportState(DWORD state) {
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  // Stop is accepted only while running, so the pending and stopped states take no controls.
  g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  g_status.dwWin32ExitCode = NO_ERROR;
  ::SetServiceStatus(g_statusHandle, &g_status);
}

// Starts from the built-in answer for the code (empty bytes when there is none), then overlays
// each value present under the code's key; without the key, the defaults stand.
orvosim::AnswerPlan ReadPlan(std::uint32_t code) {
  orvosim::AnswerPlan plan;
  plan.bytes = orvosim::DefaultAnswer(code).value_or(std::vector<std::uint8_t>{});
  const auto key = orvo::OpenKey(HKEY_LOCAL_MACHINE,
                                 std::wstring(orvosim::kFwbridgeConfigKey) + L"\\" + std::to_wstring(code),
                                 KEY_READ | KEY_WOW64_64KEY);
  if (!key) {
    return plan;
  }
  if (auto bytes = orvo::ReadBinaryValue(key.get(), L"Answer")) plan.bytes = *bytes;
  if (auto v = orvo::ReadDwordValue(key.get(), L"Repeat")) plan.repeat = *v;
  if (auto v = orvo::ReadDwordValue(key.get(), L"DelayMs")) plan.delayMs = *v;
  if (auto v = orvo::ReadDwordValue(key.get(), L"HoldMs")) plan.holdMs = *v;
  // Any non-zero NoAnswer turns answering off; zero leaves it on.
  if (auto v = orvo::ReadDwordValue(key.get(), L"NoAnswer")) plan.answer = *v == 0;
  return plan;
}

// The error the handler reports for `code` after it has taken the code (0: success).
DWORD ConfiguredControlError(std::uint32_t code) {
  const auto key = orvo::OpenKey(HKEY_LOCAL_MACHINE,
                                 std::wstring(orvosim::kFwbridgeConfigKey) + L"\\" + std::to_wstring(code),
                                 KEY_READ | KEY_WOW64_64KEY);
  if (!key) return NO_ERROR;
  return orvo::ReadDwordValue(key.get(), L"FailControl").value_or(NO_ERROR);
}

// Writes in pieces of at most 1 MiB, since WriteFile takes a DWORD count. A call that writes
// nothing counts as a failure, so the loop cannot spin.
bool WriteAll(HANDLE file, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(size > (1u << 20) ? (1u << 20) : size);
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// Runs on the worker thread, in the order: delay, build content, create folders, open.
// CREATE_ALWAYS truncates any earlier answer file.
void Answer(std::uint32_t code) {
  const orvosim::AnswerPlan plan = ReadPlan(code);
  if (!plan.answer) {
    return;
  }
  if (plan.delayMs > 0) {
    ::Sleep(plan.delayMs);
  }
  const std::vector<std::uint8_t> content = orvosim::AnswerContent(plan);
  ::CreateDirectoryW(L"C:\\Orvo", nullptr);
  ::CreateDirectoryW(orvosim::kAnswerFolder, nullptr);
  // Readers that ask for read sharing only are refused while this handle is open, which is
  // how a half-written file is kept from them.
  orvo::ScopedFile file(::CreateFileW(orvosim::kAnswerFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return;
  }
  // With a hold, the first write stops at the midpoint: 1001 bytes go out as 500, then after the
  // hold 501. Without a hold, the second write is empty.
  const std::size_t half = plan.holdMs > 0 ? content.size() / 2 : content.size();
  WriteAll(file.get(), content.data(), half);
  if (plan.holdMs > 0) {
    ::FlushFileBuffers(file.get());
    ::Sleep(plan.holdMs);
  }
  WriteAll(file.get(), content.data() + half, content.size() - half);
}

void AnswerLoop() {
  for (;;) {
    std::uint32_t code = 0;
    {
      std::unique_lock lock(g_mutex);
      // Returns only once stopping is set and the queue is empty, so codes queued before a stop
      // are still answered.
      g_wake.wait(lock, [] { return g_stopping || !g_pending.empty(); });
      if (g_pending.empty()) {
        return;
      }
      code = g_pending.front();
      g_pending.pop_front();
    }
    Answer(code);
  }
}

DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void*) {
  // The flag is set under the lock so that the worker's wait predicate sees it; the event then
  // releases ServiceMain.
  if (control == SERVICE_CONTROL_STOP) {
    ReportState(SERVICE_STOP_PENDING);
    {
      std::lock_guard lock(g_mutex);
      g_stopping = true;
    }
    g_wake.notify_all();
    ::SetEvent(g_stopped.get());
    return NO_ERROR;
  }
  if (control == SERVICE_CONTROL_INTERROGATE) {
    return NO_ERROR;
  }
  // 128 to 255 is the user-defined control range. Each code is recorded before the acceptance
  // check, so refused codes also appear in the received log.
  if (control >= 128 && control <= 255) {
    orvosim::AppendRecord(orvosim::kReceivedLog, std::to_wstring(control));
    if (!orvosim::IsAcceptedCode(control)) {
      return ERROR_CALL_NOT_IMPLEMENTED;
    }
    if (orvosim::IsAnsweredCode(control)) {
      {
        std::lock_guard lock(g_mutex);
        g_pending.push_back(control);
      }
      g_wake.notify_all();
    }
    // A handler may report an error for a code it still carries out (answer written).
    return ConfiguredControlError(control);
  }
  return ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  g_statusHandle = ::RegisterServiceCtrlHandlerExW(orvosim::kFwbridgeServiceName, ControlHandler, nullptr);
  if (!g_statusHandle) {
    return;
  }
  g_stopped.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The worker starts before RUNNING is reported and is joined before STOPPED, so answers still
  // queued are written first.
  std::thread worker(AnswerLoop);
  ReportState(SERVICE_RUNNING);
  ::WaitForSingleObject(g_stopped.get(), INFINITE);
  worker.join();
  ReportState(SERVICE_STOPPED);
}

}  // namespace

int wmain() {
  // A writable array, because the table entry's name field is non-const. The dispatcher call
  // blocks until the service stops, and it fails when the process was not started by the Service
  // Control Manager.
  wchar_t name[] = L"fwbridge";
  const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
