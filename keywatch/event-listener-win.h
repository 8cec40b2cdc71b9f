// The firmware event listener thread: subscribes to kroBEvnt in ROOT\WMI and hands every
// event's ID to the message window as a synchronous WM_KEYWATCH wparam 1. The COM and WMI
// entry points come through ListenerPlatform so tests can drive this code with fakes.
#pragma once

#include <windows.h>
#include <wbemcli.h>

#include <cstdint>
#include <string>

class ListenerPlatform {
public:
  virtual ~ListenerPlatform() = default;
  virtual HRESULT InitializeCom() = 0;       // CoInitializeEx, multithreaded
  virtual HRESULT InitializeSecurity() = 0;  // CoInitializeSecurity
  // The process's COM security is settled (set, refused, or never to be set because COM could
  // not be initialised): from here on the window's thread may use COM and the shell.
  virtual void SecuritySettled() = 0;
  virtual HRESULT CreateLocator(IWbemLocator** locator) = 0;
  virtual HRESULT SetProxyBlanket(IWbemServices* services) = 0;
  virtual void UninitializeCom() = 0;
  virtual bool StopRequested() = 0;
  // Synchronous WM_KEYWATCH wparam 1 with the event ID.
  virtual void ForwardEvent(std::uint32_t eventId) = 0;
  virtual void WriteConsoleLine(const std::string& line) = 0;
  // Between resubscription attempts (in slices, see kStopCheckMs) and after a wait that
  // delivered nothing, so a broken enumerator cannot spin the thread.
  virtual void Pause(DWORD ms) = 0;
};

inline constexpr LONG kEventWaitMs = 1000;
// After a failed wait the listener subscribes anew, first after this long, then after twice
// as long each time it fails, up to the maximum; a stop is seen within kStopCheckMs.
inline constexpr DWORD kResubscribeFirstMs = 1000;
inline constexpr DWORD kResubscribeMaxMs = 60000;
inline constexpr DWORD kStopCheckMs = 250;

// "Failed to initialize COM library. Error code = 0x" and the result in lower-case hex.
std::string ComFailureLine(HRESULT result);

// The listener on the given platform; 0 after a stop, 1 when a setup step failed.
DWORD RunEventListenerOn(ListenerPlatform& platform);
// The thread entry, on the real COM and the process-wide state. `settled` is an event handle
// that the thread owns: it signals it once its COM security is settled and closes it; null
// when nobody waits.
DWORD WINAPI RunEventListener(void* settled);

// How long the window's thread waits for the listener's security set-up. The set-up takes
// milliseconds; the bound only keeps a stuck COM from holding window creation for good.
inline constexpr DWORD kListenerSecurityWaitMs = 5000;

// Starts a listener thread on `entry` (given an owned event handle as its argument, see
// RunEventListener) and returns once that thread has settled COM security, has ended, or
// `boundMs` has passed. False when the thread could not be created. Nobody joins the thread.
bool StartListenerThread(LPTHREAD_START_ROUTINE entry, DWORD boundMs);
