// The popup's accessible object and its announcement; see popup-accessible-win.h.
#include "slidecard/popup-accessible-win.h"

#include <oleacc.h>

#include <atomic>
#include <new>

#include "common/com-owner-win.h"

namespace orvo {
namespace {

bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

HRESULT ReturnText(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The window's standard client object with the popup's own name, value, description and
// role on top; every other question goes to the standard object.
class PopupAccessible final : public IAccessible {
public:
  PopupAccessible(HWND window, const PopupAnnouncement& announcement) : announcement_(announcement) {
    if (FAILED(::CreateStdAccessibleObject(window, OBJID_CLIENT, __uuidof(IAccessible),
                                           reinterpret_cast<void**>(standard_.put())))) {
      standard_.Forget();
    }
  }
  // False when the system gave no standard object to build on.
  bool Ready() const { return static_cast<bool>(standard_); }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: clients of this object call through the table; late binding is not offered.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible: the popup's own answers.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    return IsSelf(child) ? ReturnText(announcement_.title, name) : standard_->get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return IsSelf(child) ? ReturnText(announcement_.message, value) : standard_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    return IsSelf(child) ? ReturnText(announcement_.message, description)
                         : standard_->get_accDescription(child, description);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (!IsSelf(child)) return standard_->get_accRole(child, role);
    if (!role) return E_POINTER;
    role->vt = VT_I4;
    role->lVal = ROLE_SYSTEM_ALERT;
    return S_OK;
  }

  // IAccessible: the standard object's answers.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return standard_->get_accParent(parent); }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return standard_->get_accChildCount(count); }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    return standard_->get_accChild(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return standard_->get_accState(child, state);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return standard_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    return standard_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return standard_->get_accKeyboardShortcut(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override { return standard_->get_accFocus(focus); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    return standard_->get_accSelection(selection);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return standard_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return standard_->accSelect(flags, child); }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
    return standard_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    return standard_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
    return standard_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return standard_->accDoDefaultAction(child); }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
  ~PopupAccessible() = default;

  std::atomic<ULONG> references_{1};
  ComOwner<IAccessible> standard_;
  PopupAnnouncement announcement_;
};

}  // namespace

LRESULT AnswerGetObject(HWND window, WPARAM wparam, LPARAM lparam, const PopupAnnouncement& announcement) {
  if (static_cast<LONG>(lparam) != OBJID_CLIENT) return ::DefWindowProcW(window, WM_GETOBJECT, wparam, lparam);
  auto* object = new (std::nothrow) PopupAccessible(window, announcement);
  if (!object) return 0;
  // The result holds its own reference to the object for the client; ours goes below.
  const LRESULT result = object->Ready() ? ::LresultFromObject(__uuidof(IAccessible), wparam, object)
                                         : ::DefWindowProcW(window, WM_GETOBJECT, wparam, lparam);
  object->Release();
  return result;
}

UiaNotificationApi LoadUiaNotificationApi() {
  UiaNotificationApi api;
  // Only the system's own copy: a file of that name beside the program is never loaded.
  const HMODULE core = ::LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!core) return api;
  api.hostProviderFromHwnd = reinterpret_cast<UiaHostProviderFromHwndFn>(
      reinterpret_cast<void*>(::GetProcAddress(core, "UiaHostProviderFromHwnd")));
  api.raiseNotificationEvent = reinterpret_cast<UiaRaiseNotificationEventFn>(
      reinterpret_cast<void*>(::GetProcAddress(core, "UiaRaiseNotificationEvent")));
  return api;
}

std::wstring AnnouncementText(const PopupAnnouncement& announcement) {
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
  if (!display || !activity) return E_OUTOFMEMORY;
  hr = api.raiseNotificationEvent(provider.get(), kNotificationKindOther, kNotificationProcessingImportantAll,
                                  display.get(), activity.get());
  return hr;
}

}  // namespace orvo
