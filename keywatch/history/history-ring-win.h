// The press history's shared memory on Windows: keywatch creates the ring and its wake-up event
// in the session's namespace, named with the session id and keywatch's process id, with a DACL
// that lets only the same user open them, and only for reading and waiting; keywatch holds the
// only handle that can write. Readers (the settings program) open them by keywatch's window.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "common/scoped-handle.h"
#include "keywatch/history/press-history.h"

namespace orvo::history {

// "Local\OrvoJumpdeckPressHistory-<session>-<pid>" and its "...Event-..." twin.
std::wstring RingObjectName(DWORD session, DWORD pid);
std::wstring EventObjectName(DWORD session, DWORD pid);

// keywatch's side. Never waits on anyone: Publish copies into the ring and sets the event.
class RingWriter {
 public:
  // False when the objects cannot be made, or a same-named object already exists (then
  // nothing is written into memory that someone else made).
  bool Create();
  void Publish(const Entry& entry);
  bool Ready() const { return view_ != nullptr; }
  ~RingWriter();

 private:
  ScopedHandle mapping_;
  ScopedHandle event_;
  RingLayout* view_ = nullptr;
};

// A reader's side: the record of the keywatch that owns `pid`, read-only.
class RingReader {
 public:
  bool Open(DWORD pid);
  const RingLayout& Ring() const { return *view_; }
  // Waits for the next publication or `ms`, whichever is first.
  void Wait(DWORD ms) const;
  ~RingReader();

 private:
  ScopedHandle mapping_;
  ScopedHandle event_;
  const RingLayout* view_ = nullptr;
};

// The process id of keywatch's message window in this session; nullopt when none runs.
std::optional<DWORD> KeywatchProcessId();

}  // namespace orvo::history
