// The press history's hooks in keywatch on Windows. The message window owns the history (a
// window property from WM_CREATE to WM_NCDESTROY); every hook below finds it through the
// message window and does nothing when there is none (as in the shells' own tests).
// Window's thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>

#include "buttonrules/button-actions-rules.h"
#include "keywatch/history/press-history.h"

namespace orvo::history {

// One per call of the message window's procedure: opens the entry of a request (or joins the
// one being handled), and publishes it when the procedure returns.
class RequestScope {
 public:
  RequestScope(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  HWND window_;
  UINT message_;
  Recorder* recorder_ = nullptr;
  bool opened_ = false;
};

// The recorder of the running message window, or null.
Recorder* WindowRecorder();

// RunButtonAction on `platform`, noted in the history; plain when there is none.
void RunButtonActionNoted(ActionPlatform& platform, int kind, std::uint32_t number);
// adaptalert's start through the shell: `result` is ShellExecuteW's.
void NoteAdapterWarningStart(const wchar_t* path, HINSTANCE result);
// The media-centre program's two starts through the shell, in order: the entry tells the one
// that started, or the last failure when neither did.
struct ShellStart {
  const wchar_t* path;
  HINSTANCE result;
};
void NoteMediaCentreStarts(std::initializer_list<ShellStart> starts);
// A display mode applied: the orientation asked and ChangeDisplaySettings' answer.
void NoteDisplayModeApplied(std::int32_t orientation, LONG answer);

}  // namespace orvo::history
