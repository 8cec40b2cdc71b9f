// See history-ring-win.h. The DACL is written out in SDDL: the user gets map-read and query on
// the section and synchronize on the event; OWNER RIGHTS limits even the owner to reading the
// security, so nobody can widen it later and map the ring for writing.
#include "keywatch/history/history-ring-win.h"

#include <sddl.h>

#include <memory>
#include <vector>

namespace orvo::history {

namespace {

// FindWindowW is given this text as both the class name and the window title, so it only finds a
// window whose class and title both match.
constexpr wchar_t kKeywatchWindow[] = L"Orvo Message Service";

// Lets unique_ptr release the buffers that the SID and security-descriptor string conversions hand
// back, which are freed with LocalFree.
struct LocalFreeDeleter {
  void operator()(void* p) const { ::LocalFree(p); }
};

// Returns the text form of the SID of the user running this process, which becomes the trustee of
// both DACLs. On any failure it returns empty text, and then RingWriter::Create makes nothing.
std::wstring UserSidText() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const ScopedHandle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  // The first call only learns the buffer size. A size still 0 means even that probe failed.
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  const std::unique_ptr<void, LocalFreeDeleter> owned(text);
  // The returned wstring is built from `text` before `owned` frees it at scope exit.
  return text;
}

// The session of this process. If ProcessIdToSessionId fails, the value stays 0.
DWORD CurrentSession() {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  return session;
}

// Creates a named object with a DACL granting the user `userRights` only. nullptr on failure
// or when the name was taken already.
template <typename Create>
HANDLE CreateGuarded(const std::wstring& user, const wchar_t* userRights, Create create) {
  // "P" protects the DACL from inheritance, so these two entries are the only ones: the caller's
  // rights for the user, and read-control for OWNER RIGHTS.
  const std::wstring sddl = L"D:P(A;;" + std::wstring(userRights) + L";;;" + user + L")(A;;RC;;;OW)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return nullptr;
  }
  const std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
  // The handle is not inheritable, so child processes do not get it.
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
  HANDLE handle = create(&attributes);
  // GetLastError is read straight after the create call, before anything else can change it. An
  // object that already existed keeps its own DACL, so its handle is closed rather than used.
  if (handle && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(handle);
    return nullptr;
  }
  return handle;
}

}  // namespace

// For example, session 1 and pid 4242 give "Local\OrvoJumpdeckPressHistory-1-4242". A reader
// rebuilds the same name from its own session and keywatch's pid.
std::wstring RingObjectName(DWORD session, DWORD pid) {
  return L"Local\\OrvoJumpdeckPressHistory-" + std::to_wstring(session) + L"-" + std::to_wstring(pid);
}

std::wstring EventObjectName(DWORD session, DWORD pid) {
  return L"Local\\OrvoJumpdeckPressHistoryEvent-" + std::to_wstring(session) + L"-" + std::to_wstring(pid);
}

// The handles returned to the creator are not limited by the DACL, so keywatch can map the ring
// for writing while every other opener gets only what the DACL grants.
bool RingWriter::Create() {
  const std::wstring user = UserSidText();
  if (user.empty()) return false;
  const DWORD session = CurrentSession();
  const DWORD pid = ::GetCurrentProcessId();
  const std::wstring ringName = RingObjectName(session, pid);
  const std::wstring eventName = EventObjectName(session, pid);
  // SECTION_MAP_READ | SECTION_QUERY for the user.
  mapping_.reset(CreateGuarded(user, L"0x5", [&](SECURITY_ATTRIBUTES* sa) {
    return ::CreateFileMappingW(INVALID_HANDLE_VALUE, sa, PAGE_READWRITE, 0, static_cast<DWORD>(kRingBytes),
                                ringName.c_str());
  }));
  // SYNCHRONIZE for the user: readers may wait, never set it.
  event_.reset(CreateGuarded(
      user, L"0x100000", [&](SECURITY_ATTRIBUTES* sa) { return ::CreateEventW(sa, FALSE, FALSE, eventName.c_str()); }));
  // If either object fails, the one that was made stays held until destruction. Ready() stays
  // false because view_ is never set.
  if (!mapping_ || !event_) return false;
  void* view = ::MapViewOfFile(mapping_.get(), FILE_MAP_WRITE, 0, 0, kRingBytes);
  if (!view) return false;
  view_ = static_cast<RingLayout*>(view);
  // InitRing writes the header that readers test with IsRing.
  InitRing(*view_);
  return true;
}

// Does nothing before a successful Create. The event is set only after the entry is in the ring,
// so a woken reader finds it.
void RingWriter::Publish(const Entry& entry) {
  if (!view_) return;
  history::Publish(*view_, entry);
  ::SetEvent(event_.get());
}

// The handle members are destroyed after this body runs, so the view is unmapped while the mapping
// handle is still held.
RingWriter::~RingWriter() {
  if (view_) ::UnmapViewOfFile(view_);
}

// Only the caller's own session is searched. The event is optional: if it cannot be opened, Wait
// falls back to sleeping.
bool RingReader::Open(DWORD pid) {
  const DWORD session = CurrentSession();
  mapping_.reset(::OpenFileMappingW(FILE_MAP_READ, FALSE, RingObjectName(session, pid).c_str()));
  if (!mapping_) return false;
  event_.reset(::OpenEventW(SYNCHRONIZE, FALSE, EventObjectName(session, pid).c_str()));
  // This view can only be read, whatever the section's size or content.
  const void* view = ::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, kRingBytes);
  if (!view) return false;
  view_ = static_cast<const RingLayout*>(view);
  MEMORY_BASIC_INFORMATION region = {};
  // The view is kept only if its region spans kRingBytes and the header passes IsRing. Any other
  // memory under that name is unmapped and refused.
  if (::VirtualQuery(view, &region, sizeof(region)) < sizeof(region) || region.RegionSize < kRingBytes ||
      !IsRing(*view_)) {
    ::UnmapViewOfFile(view);
    view_ = nullptr;
    return false;
  }
  // Ring() dereferences view_ without checking, so it may only be called after Open returned true.
  return true;
}

// The event was created auto-reset, so a satisfied wait consumes the signal.
void RingReader::Wait(DWORD ms) const {
  if (event_) {
    ::WaitForSingleObject(event_.get(), ms);
  } else {
    ::Sleep(ms);
  }
}

RingReader::~RingReader() {
  if (view_) ::UnmapViewOfFile(view_);
}

// Gives nullopt when no such window exists, and also when the owning pid comes back as 0.
std::optional<DWORD> KeywatchProcessId() {
  const HWND window = ::FindWindowW(kKeywatchWindow, kKeywatchWindow);
  if (!window) return std::nullopt;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid == 0) return std::nullopt;
  return pid;
}

}  // namespace orvo::history
