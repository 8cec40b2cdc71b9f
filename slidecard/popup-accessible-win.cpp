// The popup's accessible object and its announcement; see popup-accessible-win.h.
#include "slidecard/popup-accessible-win.h"

#include <oleacc.h>


#include "common/com-owner-win.h"
#include "common/forwarding-accessible-win.h"

namespace orvo {
namespace {

// The window's standard client object with the popup's own name, value, description and
// role on top.
class PopupAccessible final : public ForwardingAccessible {
public:
  // Keeps its own copy of the announcement, so the texts stay valid as long as a client holds the
  // object, whatever becomes of the caller's value.
  PopupAccessible(IAccessible* standard, const PopupAnnouncement& announcement)
      : ForwardingAccessible(standard), announcement_(announcement) {}

  // Each getter answers only for CHILDID_SELF. Any other child id goes to the standard object, so
  // children and every member not overridden keep the system's behaviour.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    return IsSelf(child) ? ReturnText(announcement_.title, name) : ForwardingAccessible::get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return IsSelf(child) ? ReturnText(announcement_.message, value) : ForwardingAccessible::get_accValue(child, value);
  }
  // The description repeats the message that is also given as the value, so clients that read
  // either property hear the same text.
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    return IsSelf(child) ? ReturnText(announcement_.message, description)
                         : ForwardingAccessible::get_accDescription(child, description);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (!IsSelf(child)) return ForwardingAccessible::get_accRole(child, role);
    if (!role) return E_POINTER;
    role->vt = VT_I4;
    role->lVal = ROLE_SYSTEM_ALERT;
    return S_OK;
  }

private:
  PopupAnnouncement announcement_;
};

}  // namespace

LRESULT AnswerGetObject(HWND window, WPARAM wparam, LPARAM lparam, const PopupAnnouncement& announcement) {
  // Only the client object is replaced. lparam is narrowed to LONG because OBJID_CLIENT is
  // negative and arrives in the low 32 bits of LPARAM. When AnswerClientObject yields nothing, the
  // default procedure answers.
  if (static_cast<LONG>(lparam) == OBJID_CLIENT) {
    if (const auto answer = AnswerClientObject<PopupAccessible>(window, wparam, announcement)) return *answer;
  }
  return ::DefWindowProcW(window, WM_GETOBJECT, wparam, lparam);
}

UiaNotificationApi LoadUiaNotificationApi() {
  UiaNotificationApi api;
  // Only the system's own copy: a file of that name beside the program is never loaded.
  const HMODULE core = ::LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!core) return api;
  // Each function is looked up separately, so either can stay null when the system's copy does not
  // export it; AnnouncePopup checks both.
  api.hostProviderFromHwnd = reinterpret_cast<UiaHostProviderFromHwndFn>(
      reinterpret_cast<void*>(::GetProcAddress(core, "UiaHostProviderFromHwnd")));
  api.raiseNotificationEvent = reinterpret_cast<UiaRaiseNotificationEventFn>(
      reinterpret_cast<void*>(::GetProcAddress(core, "UiaRaiseNotificationEvent")));
  return api;
}

std::wstring AnnouncementText(const PopupAnnouncement& announcement) {
  // An empty part drops the line break: title "T" with an empty message gives "T", while "T" and
  // "M" give "T\nM".
  if (announcement.title.empty()) return announcement.message;
  if (announcement.message.empty()) return announcement.title;
  return announcement.title + L"\n" + announcement.message;
}

HRESULT AnnouncePopup(HWND window, const PopupAnnouncement& announcement, const UiaNotificationApi& api) {
  // Screen readers that follow MSAA read an alert's name and value on this event.
  ::NotifyWinEvent(EVENT_SYSTEM_ALERT, window, OBJID_CLIENT, CHILDID_SELF);
  if (!api.hostProviderFromHwnd || !api.raiseNotificationEvent) return E_NOTIMPL;
  ComOwner<IRawElementProviderSimple> provider;
  HRESULT hr = api.hostProviderFromHwnd(window, provider.put());
  if (FAILED(hr)) {
    provider.Forget();
    return hr;
  }
  const std::wstring text = AnnouncementText(announcement);
  const ScopedBstr display(text.c_str());
  const ScopedBstr activity(kAnnouncementActivity);
  // A failed BSTR allocation ends the call before any notification is raised.
  if (!display || !activity) return E_OUTOFMEMORY;
  hr = api.raiseNotificationEvent(provider.get(), kNotificationKindOther, kNotificationProcessingImportantAll,
                                  display.get(), activity.get());
  return hr;
}

}  // namespace orvo
