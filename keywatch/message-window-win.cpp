// The message window: a hidden, transparent, never-activated popup that exists only to
// receive messages. Creation waits for fwbridge and runs the startup work before it returns.
#include <windows.h>
#include <wtsapi32.h>

#include "keywatch/command-channel.h"
#include "keywatch/creation-sequence.h"
#include "keywatch/display-orientation.h"
#include "keywatch/event-listener-win.h"
#include "keywatch/fwbridge-service.h"
#include "keywatch/keywatch-protocol.h"
#include "keywatch/keywatch-state-win.h"
#include "keywatch/message-window-win.h"
#include "keywatch/padlink.h"
#include "keywatch/history/press-history-win.h"
#include "keywatch/press-query-win.h"

namespace {

// Lends the window's platform calls to RunCreationHandling, which drives fwbridge probing and the
// startup work while WM_CREATE is still being handled.
class WindowCreation final : public CreationHost {
public:
  explicit WindowCreation(HWND window) : window_(window) {}
  void RegisterSessionNotifications() override { ::WTSRegisterSessionNotification(window_, NOTIFY_FOR_THIS_SESSION); }
  ServiceProbe ProbeService() override { return ProbeFwbridge(); }
  void Pause(std::uint32_t ms) override { ::Sleep(ms); }
  void RunStartupSequence() override { ::RunStartupSequence(); }
  void StartKeyboardControl() override { PadlinkStart(); }
  void StartListener() override {
    // Nobody joins the listener: it ends on the stop flag or with the process. Returns once
    // its COM security is settled, before the adapter check may use the shell.
    StartListenerThread(RunEventListener, kListenerSecurityWaitMs);
  }
  // A synchronous send to the window being created. It passes through MessageWindowProc and its
  // own OnKeywatch gate, like any other request.
  void SendAdapterCheck() override {
    ::SendMessageW(window_, KeywatchMessageId(), kKindFirmwareEvent, kEventAdapterCheck);
  }
  void EndStartupBudget() override { ::EndStartupBudget(); }

private:
  HWND window_;
};

// The window handle is published before anything else, so the history hooks and every later step
// can find the window during creation. The channel memory is attached before the creation
// handling, which may use it.
LRESULT OnCreate(HWND window) {
  gMessageWindow.store(window);
  AttachChannelMemory(window);
  WindowCreation host(window);
  RunCreationHandling(host, gListenerStop);
  return 0;
}

// PostQuitMessage ends the thread's message loop once the window is gone.
LRESULT OnDestroy(HWND window) {
  ::WTSUnRegisterSessionNotification(window);
  DetachChannelMemory(window);
  PadlinkStop();
  ::PostQuitMessage(0);
  return 0;
}

// BeginPaint and EndPaint validate the update region; without them Windows would keep sending
// WM_PAINT.
LRESULT OnPaint(HWND window) {
  PAINTSTRUCT paint = {};
  ::BeginPaint(window, &paint);
  ::EndPaint(window, &paint);
  return 0;
}

LRESULT OnDisplayChange() {
  EnforceOrientationMask();
  return 0;
}

// On Exit, the stop flag is set before the window is destroyed, so the listener thread sees it
// while the process winds down. Only Default reaches DefWindowProcW.
LRESULT OnCommand(HWND window, WPARAM wparam, LPARAM lparam) {
  switch (ReactToCommand(static_cast<std::uint32_t>(wparam))) {
    case CommandReaction::Ignore: return 0;
    case CommandReaction::Exit:
      gListenerStop.store(true);
      ::DestroyWindow(window);
      return 0;
    case CommandReaction::Default: break;
  }
  return ::DefWindowProcW(window, WM_COMMAND, wparam, lparam);
}

LRESULT OnPowerBroadcast(HWND window, WPARAM wparam) {
  // Not gated: a resume while locked still clears the pending button; its dispatch is gated.
  if (IsResumeBroadcast(static_cast<std::uint32_t>(wparam))) RunResumeFromSleep(window);
  return 0;
}

// On Activate, the session flag is set before the adapter check is sent. Setting it after would
// let OnKeywatch drop that check at the gate.
LRESULT OnSessionChange(HWND window, WPARAM wparam) {
  switch (ReactToSessionChange(static_cast<std::uint32_t>(wparam))) {
    case SessionReaction::Activate:
      gSessionActive.store(true);
      ::SendMessageW(window, KeywatchMessageId(), kKindFirmwareEvent, kEventAdapterCheck);
      break;
    case SessionReaction::Deactivate: gSessionActive.store(false); break;
    case SessionReaction::None: break;
  }
  return 0;
}

// While the session is inactive, the request is not handled. Either way, DefWindowProcW supplies
// the result.
LRESULT OnKeywatch(HWND window, WPARAM wparam, LPARAM lparam) {
  if (gSessionActive.load()) HandleKeywatchMessage(window, wparam, lparam);
  return ::DefWindowProcW(window, KeywatchMessageId(), wparam, lparam);
}

}  // namespace

void RegisterMessageWindowClass(HINSTANCE instance, const wchar_t* className) {
  WNDCLASSEXW windowClass = {sizeof(windowClass)};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MessageWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  windowClass.hIconSm = windowClass.hIcon;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = className;
  ::RegisterClassExW(&windowClass);
}

// CreateWindowExW sends WM_CREATE before it returns, so the whole creation handling has finished
// by the time it does. The layered window with alpha 0, combined with SW_HIDE, keeps it invisible.
bool CreateMessageWindow(HINSTANCE instance, const wchar_t* className) {
  const HWND window = ::CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED, className, L"Orvo Message Service",
                                        WS_POPUP, 0, 0, 480, 60, nullptr, nullptr, instance, nullptr);
  if (!window) return false;
  ::SetLayeredWindowAttributes(window, 0, 0, LWA_ALPHA);
  ::ShowWindow(window, SW_HIDE);
  ::UpdateWindow(window);
  return true;
}

// The keywatch message id comes from a function call rather than a constant, so it cannot be a
// case label and is tested before the switch.
LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Press history: one entry per request, published when this call returns.
  const orvo::history::RequestScope history(window, message, wparam, lparam);
  if (message == KeywatchMessageId()) return OnKeywatch(window, wparam, lparam);
  switch (message) {
    case WM_CREATE: return OnCreate(window);
    case WM_DESTROY: return OnDestroy(window);
    case WM_PAINT: return OnPaint(window);
    case WM_DISPLAYCHANGE: return OnDisplayChange();
    case WM_COMMAND: return OnCommand(window, wparam, lparam);
    case WM_POWERBROADCAST: return OnPowerBroadcast(window, wparam);
    case WM_WTSSESSION_CHANGE: return OnSessionChange(window, wparam);
    case WM_COPYDATA: return OnPressQuery(window, wparam, lparam);
    default: return ::DefWindowProcW(window, message, wparam, lparam);
  }
}
