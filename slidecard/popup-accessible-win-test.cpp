// The popup's accessible object read back through MSAA, and its announcement seen through
// recording stand-ins for UI Automation's two entries and through a WinEvent hook.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <string>
#include <vector>

#include "common/com-owner-win.h"
#include "slidecard/popup-accessible-win.h"

namespace orvo {
namespace {

// The window class and title are shared by every fixture test. The announcement mixes non-ASCII
// and ASCII text, so the checks carry wide characters end to end.
constexpr wchar_t kClass[] = L"Orvo accessible popup test";
constexpr wchar_t kWindowText[] = L"Orvo slidecard";
const PopupAnnouncement kAnnouncement{L"Orvo Smart Adapter",
                                      L"\u0414\u043b\u044f \u043f\u043e\u043b\u043d\u043e\u0439 "
                                      L"\u043f\u0440\u043e\u0438\u0437\u0432\u043e\u0434\u0438\u0442\u0435\u043b"
                                      L"\u044c\u043d\u043e\u0441\u0442\u0438.  For more information click here."};

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_GETOBJECT) return AnswerGetObject(window, wparam, lparam, kAnnouncement);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// Replaces every character above ASCII with '?', so a failure message streamed into gtest stays
// printable when the compared wide strings differ.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

class PopupAccessibleTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The test thread joins a single-threaded apartment before any COM or accessibility call;
    // TearDown balances it with CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    WNDCLASSEXW wc = {sizeof(wc)};
    wc.lpfnWndProc = TestWindowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    ::RegisterClassExW(&wc);
    // The result of RegisterClassExW is not checked, so a class left registered by an earlier test
    // does not stop this one; only the window creation is asserted.
    window_ = ::CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST, kClass, kWindowText, WS_POPUPWINDOW, 100, 120, 250,
                                96, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window_, nullptr) << ::GetLastError();
  }
  void TearDown() override {
    if (window_) ::DestroyWindow(window_);
    ::CoUninitialize();
  }

  HWND window_ = nullptr;
};

// CHILDID_SELF as a VT_I4 VARIANT: the child argument that asks an IAccessible about the object
// itself rather than one of its children.
VARIANT Self() {
  VARIANT self;
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  return self;
}

// Calls one of IAccessible's text getters through a member pointer. It returns the text, "<null>"
// for a null BSTR, or "<hr N>" with the failing HRESULT, so a failure shows up in the compared
// value. Because text starts non-null, a getter must write its out parameter to yield "<null>".
std::wstring Read(IAccessible* object, HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
  BSTR text = reinterpret_cast<BSTR>(static_cast<std::uintptr_t>(0xdeadbeef));
  const HRESULT hr = (object->*get)(Self(), &text);
  if (hr != S_OK) return L"<hr " + std::to_wstring(hr) + L">";
  std::wstring out = text ? std::wstring(text, ::SysStringLen(text)) : L"<null>";
  ::SysFreeString(text);
  return out;
}

// Goes through AccessibleObjectFromWindow, so the window's WM_GETOBJECT handler and
// AnswerGetObject build the object under test.
TEST_F(PopupAccessibleTest, ClientObjectIsAnAlertNamedByTheTitleWithTheMessageAsValue) {
  ComOwner<IAccessible> object;
  const HRESULT hr = ::AccessibleObjectFromWindow(window_, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                  reinterpret_cast<void**>(object.put()));
  ASSERT_EQ(hr, S_OK) << std::hex << hr;
  ASSERT_TRUE(object);
  EXPECT_EQ(Read(object.get(), &IAccessible::get_accName), kAnnouncement.title);
  EXPECT_EQ(Read(object.get(), &IAccessible::get_accValue), kAnnouncement.message)
      << Narrow(Read(object.get(), &IAccessible::get_accValue));
  EXPECT_EQ(Read(object.get(), &IAccessible::get_accDescription), kAnnouncement.message);
  VARIANT role;
  role.vt = VT_EMPTY;
  ASSERT_EQ(object->get_accRole(Self(), &role), S_OK);
  EXPECT_EQ(role.vt, VT_I4);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_ALERT);
  // The rest is the system's standard object of the window: its place on screen.
  long left = -1, top = -1, width = -1, height = -1;
  // PopupAccessible does not override the location, so it must match the client rectangle in
  // screen coordinates: the origin from ClientToScreen, the size from GetClientRect.
  ASSERT_EQ(object->accLocation(&left, &top, &width, &height, Self()), S_OK);
  RECT client{};
  ::GetClientRect(window_, &client);
  POINT origin{0, 0};
  ::ClientToScreen(window_, &origin);
  EXPECT_EQ(left, origin.x);
  EXPECT_EQ(top, origin.y);
  EXPECT_EQ(width, client.right);
  EXPECT_EQ(height, client.bottom);
}

// Recording stand-ins for UiaHostProviderFromHwnd and UiaRaiseNotificationEvent.
class FakeProvider final : public IRawElementProviderSimple {
public:
  // Answers only IUnknown and IRawElementProviderSimple. The other members return fixed empty
  // answers, which is enough for a provider that is only passed along.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IRawElementProviderSimple)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // Release never deletes, because the provider lives inside a Recorder. Tests read references to
  // check that every AddRef was matched.
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override {
    *options = ProviderOptions_ServerSideProvider;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** out) override {
    *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID, VARIANT* value) override {
    value->vt = VT_EMPTY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    *out = nullptr;
    return S_OK;
  }
  ULONG references = 1;
};

struct Raised {
  IRawElementProviderSimple* provider;
  int kind;
  int processing;
  std::wstring display;
  std::wstring activity;
};

struct Recorder {
  FakeProvider provider;
  HRESULT hostResult = S_OK;
  std::vector<HWND> hosts;
  std::vector<Raised> raised;
};
Recorder* g_recorder = nullptr;

// On success adds a reference before handing out the provider, as a COM out parameter requires, so
// the caller holds one reference of its own.
HRESULT WINAPI RecordHost(HWND window, IRawElementProviderSimple** provider) {
  g_recorder->hosts.push_back(window);
  if (FAILED(g_recorder->hostResult)) {
    *provider = nullptr;
    return g_recorder->hostResult;
  }
  g_recorder->provider.AddRef();
  *provider = &g_recorder->provider;
  return S_OK;
}

// Copies both BSTRs into wide strings at once, since they belong to the caller and need not
// outlive the call.
HRESULT WINAPI RecordRaise(IRawElementProviderSimple* provider, int kind, int processing, BSTR display, BSTR activity) {
  g_recorder->raised.push_back({provider, kind, processing, std::wstring(display, ::SysStringLen(display)),
                                std::wstring(activity, ::SysStringLen(activity))});
  return S_OK;
}

struct AlertEvents {
  static inline std::vector<std::pair<HWND, LONG>> seen;
  // Keeps only alerts about the object itself, recording the window and the object id.
  static void CALLBACK Record(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (event == EVENT_SYSTEM_ALERT && child == CHILDID_SELF) seen.emplace_back(window, object);
  }
};

// Out-of-context WinEvent hooks deliver their callbacks through the hooking thread's messages, so
// the thread must dispatch messages for a while before reading what was seen.
void PumpFor(DWORD ms) {
  const ULONGLONG end = ::GetTickCount64() + ms;
  MSG msg;
  while (::GetTickCount64() < end) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    ::Sleep(10);
  }
}

TEST_F(PopupAccessibleTest, AnnouncementRaisesTheNotificationWithTitleAndMessage) {
  Recorder recorder;
  g_recorder = &recorder;
  AlertEvents::seen.clear();
  const HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_SYSTEM_ALERT, nullptr, AlertEvents::Record,
                                               ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  const UiaNotificationApi api{RecordHost, RecordRaise};
  EXPECT_EQ(AnnouncePopup(window_, kAnnouncement, api), S_OK);
  // 300 ms of pumping gives the EVENT_SYSTEM_ALERT raised by AnnouncePopup time to reach the hook.
  PumpFor(300);
  ::UnhookWinEvent(hook);
  g_recorder = nullptr;

  ASSERT_EQ(recorder.hosts.size(), 1u);
  EXPECT_EQ(recorder.hosts[0], window_);
  ASSERT_EQ(recorder.raised.size(), 1u);
  const Raised& r = recorder.raised[0];
  EXPECT_EQ(r.provider, &recorder.provider);
  EXPECT_EQ(r.kind, kNotificationKindOther);
  EXPECT_EQ(r.processing, kNotificationProcessingImportantAll);
  EXPECT_EQ(r.display, kAnnouncement.title + L"\n" + kAnnouncement.message) << Narrow(r.display);
  EXPECT_EQ(r.activity, kAnnouncementActivity);
  // RecordHost raised the count from 1 to 2, so a count back at 1 means AnnouncePopup released its
  // reference when done.
  EXPECT_EQ(recorder.provider.references, 1u) << "the host provider was not released";
  ASSERT_EQ(AlertEvents::seen.size(), 1u);
  EXPECT_EQ(AlertEvents::seen[0].first, window_);
  EXPECT_EQ(AlertEvents::seen[0].second, OBJID_CLIENT);
}

TEST_F(PopupAccessibleTest, WithoutTheNotificationOrItsProviderNothingIsRaised) {
  Recorder recorder;
  g_recorder = &recorder;
  // First the host lookup fails and its E_FAIL comes back unchanged. Then a missing entry on
  // either side gives E_NOTIMPL before the host lookup is called. No notification is raised in any
  // case.
  recorder.hostResult = E_FAIL;
  EXPECT_EQ(AnnouncePopup(window_, kAnnouncement, {RecordHost, RecordRaise}), E_FAIL);
  EXPECT_TRUE(recorder.raised.empty());
  EXPECT_EQ(AnnouncePopup(window_, kAnnouncement, {RecordHost, nullptr}), E_NOTIMPL);
  EXPECT_EQ(AnnouncePopup(window_, kAnnouncement, {nullptr, RecordRaise}), E_NOTIMPL);
  EXPECT_TRUE(recorder.raised.empty());
  g_recorder = nullptr;
}

TEST(AnnouncementText, TitleThenMessage) {
  struct Row {
    PopupAnnouncement in;
    std::wstring out;
  };
  // One row for each case of AnnouncementText: both parts joined by a line break, or the one
  // non-empty part alone.
  const Row rows[] = {
      {{L"T", L"M"}, L"T\nM"},
      {{L"", L"M"}, L"M"},
      {{L"T", L""}, L"T"},
  };
  for (const Row& row : rows) EXPECT_EQ(AnnouncementText(row.in), row.out) << Narrow(row.out);
}

// The system's own notification, where it has one.
TEST_F(PopupAccessibleTest, SystemNotificationIsRaised) {
  // Uses the system's uiautomationcore.dll. The host function is required, but a system without
  // UiaRaiseNotificationEvent skips the test instead of failing it.
  const UiaNotificationApi api = LoadUiaNotificationApi();
  ASSERT_NE(api.hostProviderFromHwnd, nullptr) << "uiautomationcore.dll has no UiaHostProviderFromHwnd";
  if (!api.raiseNotificationEvent) {
    GTEST_SKIP() << "Wine difference: uiautomationcore.dll exports no UiaRaiseNotificationEvent (Wine 8.0 lacks it); "
                    "the popup raises only the MSAA alert there";
  }
  EXPECT_EQ(AnnouncePopup(window_, kAnnouncement, api), S_OK);
}

}  // namespace
}  // namespace orvo
