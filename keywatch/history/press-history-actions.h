// Notes a button or hotkey press in the press history: an ActionPlatform that passes the
// Event tree's reads on to the real one and notes the key looked up, its "ActionName", what
// the rule chose and what came of it. The decisions stay in buttonrules.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "buttonrules/button-actions-rules.h"
#include "keywatch/history/press-history.h"

namespace orvo::history {

// What starting a command line came to.
struct ProgramStart {
  enum class Result { Started, Failed, NoProgram };  // NoProgram: the start rule found none
  Result result = Result::NoProgram;
  std::wstring program;  // the image that ran, or was to run
  std::uint32_t pid = 0;
  std::uint32_t error = 0;  // Win32 error of a failed start
  std::wstring message;     // the system's text for it
};
using ProgramStarter = std::function<ProgramStart(const std::wstring& commandLine)>;

// Runs RunButtonAction over `platform`, noting everything in `recorder`; program starts go
// through `starter` instead of the platform's own start.
void RunRecordedButtonAction(ActionPlatform& platform, Recorder& recorder, const ProgramStarter& starter, int kind,
                             std::uint32_t number);

}  // namespace orvo::history
