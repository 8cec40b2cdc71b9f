// See press-history-win.h. The history is a heap object owned by the window through a
// property, so it lives exactly as long as the window and adds no process-wide variable.
#include "keywatch/history/press-history-win.h"

#include <wtsapi32.h>

#include <memory>

#include "buttonrules/start-application-win.h"
#include "keywatch/history/history-ring-win.h"
#include "keywatch/keywatch-protocol.h"
#include "keywatch/keywatch-state-win.h"
#include "keywatch/history/press-history-actions.h"

namespace orvo::history {

namespace {

// The property under which the window holds its PressHistory pointer.
constexpr wchar_t kHistoryProperty[] = L"OrvoPressHistory";
constexpr UINT kResumeAutomatic = 18;  // PBT_APMRESUMEAUTOMATIC

// FILETIME counts 100 ns ticks since 1601. Subtracting the ticks up to 1970 and dividing by 10000
// gives milliseconds since 1970, and a clock reading earlier than 1970 gives 0.
std::uint64_t UtcNowMs() {
  FILETIME now = {};
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr std::uint64_t kTicksTo1970 = 116444736000000000ull;
  return ticks < kTicksTo1970 ? 0 : (ticks - kTicksTo1970) / 10000;
}

// ring is declared before recorder, so it is built first and destroyed last. The recorder's
// publish callback therefore never reaches a destroyed ring.
struct PressHistory {
  RingWriter ring;
  Recorder recorder{[this](const Entry& entry) { ring.Publish(entry); }, UtcNowMs};
};

// Gives nullptr for a null window or for a window without the property.
PressHistory* HistoryOf(HWND window) {
  return window ? static_cast<PressHistory*>(::GetPropW(window, kHistoryProperty)) : nullptr;
}

void Attach(HWND window) {
  auto history = std::make_unique<PressHistory>();
  // Without its shared memory keywatch still works; it only keeps no history.
  if (!history->ring.Create()) return;
  // Ownership moves to the window only if SetPropW succeeds. Otherwise unique_ptr deletes the
  // history here.
  if (::SetPropW(window, kHistoryProperty, history.get())) history.release();
}

void Detach(HWND window) {
  // RemovePropW returns the stored pointer, or null, and the history is deleted when `owned`
  // leaves scope.
  std::unique_ptr<PressHistory> owned(static_cast<PressHistory*>(::RemovePropW(window, kHistoryProperty)));
}

// Only the messages handled here begin a request. Everything else gives nullopt and gets no entry.
std::optional<Trigger> TriggerOf(UINT message, WPARAM wparam, LPARAM lparam) {
  const auto w = static_cast<std::uint32_t>(wparam);
  const auto l = static_cast<std::uint32_t>(lparam);
  // For keywatch's own message, wparam picks the kind. Firmware and external events carry their
  // value in lparam, and any other wparam is noted with both values.
  if (message == KeywatchMessageId()) {
    switch (w) {
      case kKindFirmwareEvent:
        return Trigger{TriggerKind::FirmwareEvent, l};
      case kKindExternalEvent:
        return Trigger{TriggerKind::ExternalEvent, l};
      default:
        return Trigger{TriggerKind::Message, w, l};
    }
  }
  switch (message) {
    case WM_CREATE:
      return Trigger{TriggerKind::Startup};
    case WM_WTSSESSION_CHANGE:
      return Trigger{TriggerKind::Session, w};
    case WM_DISPLAYCHANGE:
      return Trigger{TriggerKind::DisplayChange};
    case WM_POWERBROADCAST:
      // Only an automatic resume counts. Other power broadcasts give nullopt.
      if (w == kResumeAutomatic) return Trigger{TriggerKind::Resume, w};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// ShellExecuteW reports success as a value above 32, and its error as that value.
constexpr std::uint32_t kShellSucceededAbove = 32;
// The HINSTANCE is read as an integer and cut to 32 bits.
std::uint32_t ShellResult(HINSTANCE result) { return static_cast<std::uint32_t>(reinterpret_cast<INT_PTR>(result)); }

// When no program was planned, the result stays at the default NoProgram but keeps whatever
// program text the outcome named.
ProgramStart StartForHistory(const std::wstring& commandLine) {
  const StartOutcome outcome = StartApplicationWithOutcome(commandLine);
  ProgramStart start;
  start.program = outcome.program;
  if (!outcome.planned) return start;
  start.result = outcome.started ? ProgramStart::Result::Started : ProgramStart::Result::Failed;
  start.pid = outcome.pid;
  start.error = outcome.error;
  start.message = outcome.message;
  return start;
}

}  // namespace

// On WM_CREATE the history is attached first, so this same message is recorded as Startup.
RequestScope::RequestScope(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    : window_(window), message_(message) {
  if (message == WM_CREATE) Attach(window);
  PressHistory* history = HistoryOf(window);
  if (!history) return;
  const auto trigger = TriggerOf(message, wparam, lparam);
  if (!trigger) return;
  recorder_ = &history->recorder;
  opened_ = recorder_->Begin(*trigger);
  // While the session is inactive, keywatch's own messages are noted as dropped at once.
  if (message == KeywatchMessageId() && !gSessionActive.load()) recorder_->NoteDropped(*trigger);
}

// End runs before Detach, so the entry for WM_NCDESTROY itself closes while its history still
// exists.
RequestScope::~RequestScope() {
  if (recorder_) recorder_->End(opened_);
  if (message_ == WM_NCDESTROY) Detach(window_);
}

// Null when the message window has no history, or when its recorder is not recording, so notes
// made outside a request are skipped.
Recorder* WindowRecorder() {
  PressHistory* history = HistoryOf(gMessageWindow.load());
  return history && history->recorder.Recording() ? &history->recorder : nullptr;
}

// Without a recorder, the same action runs with nothing noted.
void RunButtonActionNoted(ActionPlatform& platform, int kind, std::uint32_t number) {
  Recorder* recorder = WindowRecorder();
  if (!recorder) {
    RunButtonAction(platform, kind, number);
    return;
  }
  RunRecordedButtonAction(platform, *recorder, StartForHistory, kind, number);
}

void NoteAdapterWarningStart(const wchar_t* path, HINSTANCE result) {
  Recorder* recorder = WindowRecorder();
  if (!recorder) return;
  const auto code = ShellResult(result);
  // A value such as 42 counts as started. A value such as 2 is noted as a failed start with error
  // 2 and its system text.
  if (code > kShellSucceededAbove) {
    recorder->NoteOutcome(Outcome::AdaptalertStarted);
    return;
  }
  recorder->NoteStart(false, Utf8(path), 0, code, Utf8(SystemErrorText(code)));
}

// The first successful start ends the search. If none succeeded, only the last failure is noted,
// and an empty list notes nothing.
void NoteMediaCentreStarts(std::initializer_list<ShellStart> starts) {
  Recorder* recorder = WindowRecorder();
  if (!recorder) return;
  const ShellStart* failed = nullptr;
  for (const ShellStart& start : starts) {
    if (ShellResult(start.result) > kShellSucceededAbove) {
      // The shell names no process: the entry has the program, not its id.
      recorder->NoteStart(true, Utf8(start.path), 0, 0, {});
      return;
    }
    failed = &start;
  }
  if (failed) {
    const auto code = ShellResult(failed->result);
    recorder->NoteStart(false, Utf8(failed->path), 0, code, Utf8(SystemErrorText(code)));
  }
}

// Skipped when no request is being recorded.
void NoteDisplayModeApplied(std::int32_t orientation, LONG answer) {
  if (Recorder* recorder = WindowRecorder()) recorder->NoteRotation(orientation, answer);
}

}  // namespace orvo::history
