// What the popup tells screen readers. Through MSAA, its window reads as an alert named by the
// title with the message as its value; and when it appears, it raises a UI Automation
// notification with both and an MSAA alert event. Everything else about the window (place,
// state, navigation) is the system's standard object.
#pragma once

#include <windows.h>
#include <uiautomationcore.h>

#include <string>

namespace orvo {

struct PopupAnnouncement {
  std::wstring title;
  std::wstring message;
};

// The answer to WM_GETOBJECT: the popup's object for OBJID_CLIENT, the default otherwise.
// COM must be initialised on the calling thread.
LRESULT AnswerGetObject(HWND window, WPARAM wparam, LPARAM lparam, const PopupAnnouncement& announcement);

// UiaRaiseNotificationEvent's signature; uiautomationcore has it from Windows 10 1709 on.
using UiaRaiseNotificationEventFn = HRESULT(WINAPI*)(IRawElementProviderSimple* provider, int kind, int processing,
                                                     BSTR displayString, BSTR activityId);
using UiaHostProviderFromHwndFn = HRESULT(WINAPI*)(HWND window, IRawElementProviderSimple** provider);

// The two UI Automation entries the notification needs. Both null where the system lacks them
// (Wine 8's uiautomationcore has no UiaRaiseNotificationEvent); tests put recorders in.
struct UiaNotificationApi {
  UiaHostProviderFromHwndFn hostProviderFromHwnd = nullptr;
  UiaRaiseNotificationEventFn raiseNotificationEvent = nullptr;
};

// Looks both up in the system's uiautomationcore.dll, which stays loaded for the process.
UiaNotificationApi LoadUiaNotificationApi();

inline constexpr int kNotificationKindOther = 4;
inline constexpr int kNotificationProcessingImportantAll = 0;
inline constexpr wchar_t kAnnouncementActivity[] = L"Orvo.slidecard.warning";

// The text a screen reader speaks: the title, then the message.
std::wstring AnnouncementText(const PopupAnnouncement& announcement);

// Raises the UI Automation notification from `window` (when `api` has it) and the MSAA alert
// event. Returns the notification's result, or E_NOTIMPL when `api` lacks it.
HRESULT AnnouncePopup(HWND window, const PopupAnnouncement& announcement, const UiaNotificationApi& api);

}  // namespace orvo
