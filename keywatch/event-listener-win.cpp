// The firmware event listener: COM and WMI set-up, the event loop, and the release of every
// interface it obtained, in reverse order, before COM is uninitialised.
#include "keywatch/event-listener-win.h"

#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/com-owner-win.h"
#include "common/scoped-handle.h"
#include "keywatch/keywatch-state-win.h"

namespace {

std::optional<std::uint32_t> ReadEventId(IWbemClassObject* event, orvo::ScopedVariant& property) {
  VARIANT* slot = property.put();
  HRESULT result = E_OUTOFMEMORY;
  {
    const orvo::ScopedBstr name(L"EventID");
    if (name) result = event->Get(name.get(), 0, slot, nullptr, nullptr);
  }
  if (FAILED(result)) return std::nullopt;
  // Rule: any integer type that fits 32 bits is an event ID, so a provider that declares the
  // property narrower still has its events heard. Signed types are sign-extended (an I1 of -1
  // forwards 0xFFFFFFFF, as an I4 of -1 does), unsigned ones zero-extended.
  const VARIANT* value = property.get();
  switch (V_VT(value)) {
    case VT_I1: return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(V_I1(value))));
    case VT_UI1: return V_UI1(value);
    case VT_I2: return static_cast<std::uint32_t>(static_cast<std::int32_t>(V_I2(value)));
    case VT_UI2: return V_UI2(value);
    case VT_I4: return static_cast<std::uint32_t>(V_I4(value));
    case VT_UI4: return V_UI4(value);
    case VT_INT: return static_cast<std::uint32_t>(V_INT(value));
    case VT_UINT: return V_UINT(value);
    default: return std::nullopt;  // not an integer of 32 bits or fewer: nothing sensible to forward
  }
}

// The WMI objects of one subscription; released in reverse order (events, services, locator).
struct Subscription {
  orvo::ComOwner<IWbemLocator> locator;
  orvo::ComOwner<IWbemServices> services;
  orvo::ComOwner<IEnumWbemClassObject> events;
};

// Setup steps 3 to 6: locator, ROOT\WMI, proxy blanket, subscription. False on the first
// failure; what was obtained stays in `subscription` for its owner to release.
bool Subscribe(ListenerPlatform& platform, Subscription& subscription) {
  if (FAILED(platform.CreateLocator(subscription.locator.put())) || !subscription.locator.get()) return false;
  {
    const orvo::ScopedBstr space(L"ROOT\\WMI");
    if (!space) return false;
    if (FAILED(subscription.locator->ConnectServer(space.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                                   subscription.services.put())) ||
        !subscription.services.get()) {
      return false;
    }
  }
  if (FAILED(platform.SetProxyBlanket(subscription.services.get()))) return false;
  const orvo::ScopedBstr language(L"WQL");
  const orvo::ScopedBstr query(L"SELECT * FROM kroBEvnt");
  if (!language || !query) return false;
  const HRESULT result = subscription.services->ExecNotificationQuery(
      language.get(), query.get(), WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr,
      subscription.events.put());
  return SUCCEEDED(result) && subscription.events.get();
}

void Release(Subscription& subscription) {
  subscription.events.reset();
  subscription.services.reset();
  subscription.locator.reset();
}

// Waits `ms` in short slices so a stop is seen within kStopCheckMs; false once it is.
bool PauseUnlessStopped(ListenerPlatform& platform, DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += kStopCheckMs) {
    if (platform.StopRequested()) return false;
    platform.Pause(std::min<DWORD>(kStopCheckMs, ms - waited));
  }
  return !platform.StopRequested();
}

// After a failed wait: everything released, then a fresh subscription, retried with a growing
// back-off until it holds or a stop comes. The back-off keeps growing across failures until a
// wait succeeds again. False on a stop.
bool Resubscribe(ListenerPlatform& platform, Subscription& subscription, DWORD& backOffMs) {
  for (;;) {
    Release(subscription);
    const DWORD pauseMs = backOffMs;
    backOffMs = std::min<DWORD>(backOffMs * 2, kResubscribeMaxMs);
    if (!PauseUnlessStopped(platform, pauseMs)) return false;
    if (Subscribe(platform, subscription)) return true;
  }
}

void RunEventLoop(ListenerPlatform& platform, Subscription& subscription) {
  orvo::ScopedVariant property;
  DWORD backOffMs = kResubscribeFirstMs;
  while (!platform.StopRequested()) {
    orvo::ComOwner<IWbemClassObject> event;
    ULONG returned = 0;
    const HRESULT result = subscription.events->Next(kEventWaitMs, 1, event.put(), &returned);
    if (result == WBEM_S_TIMEDOUT) {
      backOffMs = kResubscribeFirstMs;
      continue;
    }
    // Rule: a failed wait (the WMI service restarted, the machine resumed, the connection
    // dropped) and the end of the subscription (WBEM_S_FALSE) leave a dead enumerator that
    // would fail for good: subscribe again rather than lose every later firmware event.
    if (FAILED(result) || result == WBEM_S_FALSE) {
      event.reset();
      if (!Resubscribe(platform, subscription, backOffMs)) return;
      continue;
    }
    backOffMs = kResubscribeFirstMs;
    if (returned != 1 || !event.get()) {
      platform.Pause(kEventWaitMs);
      continue;
    }
    if (const auto id = ReadEventId(event.get(), property)) platform.ForwardEvent(*id);
  }
}

// Everything after COM initialisation; the caller uninitialises COM whatever this returns.
DWORD ListenWithCom(ListenerPlatform& platform) {
  const HRESULT security = platform.InitializeSecurity();
  platform.SecuritySettled();
  if (FAILED(security)) return 1;
  Subscription subscription;
  if (!Subscribe(platform, subscription)) return 1;
  RunEventLoop(platform, subscription);
  return 0;
}

class ComListenerPlatform final : public ListenerPlatform {
public:
  explicit ComListenerPlatform(HANDLE settled) : settled_(settled) {}
  HRESULT InitializeCom() override { return ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  HRESULT InitializeSecurity() override {
    return ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  }
  HRESULT CreateLocator(IWbemLocator** locator) override {
    return ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(locator));
  }
  HRESULT SetProxyBlanket(IWbemServices* services) override {
    return ::CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  }
  void SecuritySettled() override {
    if (settled_) ::SetEvent(settled_.get());
    settled_.reset();
  }
  void UninitializeCom() override { ::CoUninitialize(); }
  bool StopRequested() override { return gListenerStop.load(); }
  void ForwardEvent(std::uint32_t eventId) override {
    ::SendMessageW(gMessageWindow.load(), KeywatchMessageId(), 1, static_cast<LPARAM>(eventId));
  }
  void WriteConsoleLine(const std::string& line) override {
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
  }
  void Pause(DWORD ms) override { ::Sleep(ms); }

private:
  orvo::ScopedHandle settled_;
};

}  // namespace

std::string ComFailureLine(HRESULT result) {
  char line[80];
  std::snprintf(line, sizeof line, "Failed to initialize COM library. Error code = 0x%lx\n",
                static_cast<unsigned long>(static_cast<std::uint32_t>(result)));
  return line;
}

DWORD RunEventListenerOn(ListenerPlatform& platform) {
  const HRESULT result = platform.InitializeCom();
  if (FAILED(result)) {
    platform.WriteConsoleLine(ComFailureLine(result));
    platform.SecuritySettled();  // no security will come: nobody should wait for it
    return 1;
  }
  const DWORD exitCode = ListenWithCom(platform);
  platform.UninitializeCom();
  return exitCode;
}

DWORD WINAPI RunEventListener(void* settled) {
  ComListenerPlatform platform(static_cast<HANDLE>(settled));
  return RunEventListenerOn(platform);
}

bool StartListenerThread(LPTHREAD_START_ROUTINE entry, DWORD boundMs) {
  // CoInitializeSecurity is process-wide and fails once anything in the process has used COM
  // security, which the window thread's ShellExecuteW (the adapter check) may do. Rule: the
  // window thread goes on only when the listener has passed that step, so the order is fixed.
  // The thread gets its own duplicate of the event, so a waiter that gives up never leaves it
  // holding a closed handle.
  const orvo::ScopedHandle settled(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE threadCopy = nullptr;
  if (settled) {
    ::DuplicateHandle(::GetCurrentProcess(), settled.get(), ::GetCurrentProcess(), &threadCopy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
  }
  const orvo::ScopedHandle thread(::CreateThread(nullptr, 0, entry, threadCopy, 0, nullptr));
  if (!thread) {
    if (threadCopy) ::CloseHandle(threadCopy);
    return false;
  }
  if (settled && threadCopy) {
    const HANDLE either[] = {settled.get(), thread.get()};
    ::WaitForMultipleObjects(2, either, FALSE, boundMs);
  }
  return true;
}
