// See press-history-actions.h.
#include "keywatch/history/press-history-actions.h"

namespace orvo::history {

namespace {

// Wraps the key that RunButtonAction reads. Every call goes through to the real key, and what it
// reveals is noted on the way.
class RecordingButtonKey final : public ButtonKey {
 public:
  RecordingButtonKey(std::unique_ptr<ButtonKey> inner, Recorder& recorder, bool& keyboardChosen)
      : inner_(std::move(inner)), recorder_(recorder), keyboardChosen_(keyboardChosen) {}
  // Only an ActionName that is present is noted. Other values, and misses, pass through unnoted.
  std::optional<std::wstring> ReadString(const std::wstring& name) override {
    auto value = inner_->ReadString(name);
    if (value && name == kActionNameValue) recorder_.NoteActionName(Utf8(*value));
    return value;
  }
  // Only the keyboard toggle reads "Show".
  std::optional<std::uint32_t> ReadShow() override {
    // The flag belongs to the RecordingPlatform, so RunRecordedButtonAction can see afterwards
    // that the keyboard rule ran, even when Show was absent.
    keyboardChosen_ = true;
    recorder_.NoteChoice(RuleChoice::Keyboard, {});
    return inner_->ReadShow();
  }
  bool WriteShow(std::uint32_t value) override { return inner_->WriteShow(value); }

 private:
  std::unique_ptr<ButtonKey> inner_;
  Recorder& recorder_;
  // This refers to RecordingPlatform's member, so the key must not outlive that platform.
  bool& keyboardChosen_;
};

// Forwards every call to the real platform except program starts, noting choices and outcomes
// along the way.
class RecordingPlatform final : public ActionPlatform {
 public:
  RecordingPlatform(ActionPlatform& inner, Recorder& recorder, const ProgramStarter& starter)
      : inner_(inner), recorder_(recorder), starter_(starter) {}

  bool EventRootExists() override { return inner_.EventRootExists(); }
  void WriteDefaultEntry(const DefaultEntry& entry) override { inner_.WriteDefaultEntry(entry); }
  std::unique_ptr<ButtonKey> OpenButtonKey(const std::wstring& keyPath) override {
    auto key = inner_.OpenButtonKey(keyPath);
    // Reflects only the most recent open, which is the one the post-run checks go by.
    keyFound_ = key != nullptr;
    if (!key) return nullptr;
    return std::make_unique<RecordingButtonKey>(std::move(key), recorder_, keyboardChosen_);
  }
  // inner_.StartApplication is never called: the starter runs the program and says what happened.
  // A NoProgram result notes the empty rule and stops; any other result notes the Program choice
  // and the start details.
  void StartApplication(const std::wstring& commandLine) override {
    acted_ = true;
    const ProgramStart start = starter_(commandLine);
    if (start.result == ProgramStart::Result::NoProgram) {
      recorder_.NoteChoice(RuleChoice::StartRuleFoundNone, Utf8(commandLine));
      recorder_.NoteOutcome(Outcome::NoProgram);
      return;
    }
    recorder_.NoteChoice(RuleChoice::Program, Utf8(commandLine));
    recorder_.NoteStart(start.result == ProgramStart::Result::Started, Utf8(start.program), start.pid, start.error,
                        Utf8(start.message));
  }
  void ShowTouchKeyboard() override {
    recorder_.NoteOutcome(Outcome::KeyboardShown);
    inner_.ShowTouchKeyboard();
  }
  // Both wait on another window, and serve other senders' requests meanwhile.
  void CloseTouchKeyboard() override {
    recorder_.NoteOutcome(Outcome::KeyboardClosed);
    // Between Enter and Leave, a request that arrives from elsewhere gets an entry of its own
    // instead of joining this press.
    recorder_.EnterOutsideWait();
    inner_.CloseTouchKeyboard();
    recorder_.LeaveOutsideWait();
  }
  void ReportRegistryWriteFail() override {
    recorder_.EnterOutsideWait();
    inner_.ReportRegistryWriteFail();
    recorder_.LeaveOutsideWait();
  }

  // Public so that RunRecordedButtonAction can read them once RunButtonAction returns.
  bool keyFound_ = false;
  bool acted_ = false;
  bool keyboardChosen_ = false;

 private:
  ActionPlatform& inner_;
  Recorder& recorder_;
  const ProgramStarter& starter_;
};

}  // namespace

// The button is noted before the run, so every later note lands on an entry that names it. A path
// of nullopt is noted as empty text.
void RunRecordedButtonAction(ActionPlatform& platform, Recorder& recorder, const ProgramStarter& starter, int kind,
                             std::uint32_t number) {
  const auto path = ButtonKeyPath(kind, number);
  recorder.NoteButton(kind == kHotKey ? ButtonKind::Hotkey : ButtonKind::Bezel, number, Utf8(path.value_or(L"")));
  RecordingPlatform recording(platform, recorder, starter);
  RunButtonAction(recording, kind, number);
  // No key opened gives NoEntry. A key with neither a start nor a Show read gives
  // NoApplicationPath. Otherwise the notes made during the run stand as they are.
  if (!recording.keyFound_) {
    recorder.NoteChoice(RuleChoice::NoEntry, {});
    recorder.NoteOutcome(Outcome::NoEntry);
  } else if (!recording.acted_ && !recording.keyboardChosen_) {
    recorder.NoteChoice(RuleChoice::NoApplicationPath, {});
    recorder.NoteOutcome(Outcome::NoProgram);
  }
}

}  // namespace orvo::history
