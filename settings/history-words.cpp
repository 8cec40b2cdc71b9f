// See history-words.h. The words are gathered in kWords; %1.. are filled in by FillIn.
#include "settings/history-words.h"

#include <algorithm>

#include "settings/history-json.h"
#include "settings/settings-cli.h"

namespace orvo::settings {

namespace {

using history::Entry;
using history::ExchangeResult;
using history::Outcome;
using history::TriggerKind;

// Indexes kWords, whose order must match this one; kCountOf is the size of that array.
enum Word {
  kBezelButton,
  kHotkey,
  kFirmwareEvent,
  kExternalEvent,
  kMessage,
  kResume,
  kSessionChange,
  kSessionLocked,
  kSessionUnlocked,
  kConsoleConnected,
  kConsoleDisconnected,
  kDisplayChange,
  kStartup,
  kStarted,
  kCouldNotStart,
  kKeyboardShown,
  kKeyboardClosed,
  kNoEntry,
  kNoEntryAdd,
  kNoApplicationPath,
  kProgramNotFound,
  kAdapterWarning,
  kRotationDone,
  kRotationRefused,
  kDroppedLocked,
  kNothing,
  kNotSent,
  kNoAnswer,
  kUnreadable,
  kTooLong,
  kWrongLength,
  kFileNotFound,
  kPathNotFound,
  kAccessDenied,
  kNotAProgram,
  kErrorNumber,
  // ExchangeWords adds an ExchangeResult's index to kResultAnswered, so kResultAnswered through
  // kResultHeld must keep ExchangeResult's order up to Held.
  kResultAnswered,
  kResultNoAnswer,
  kResultNotSent,
  kResultUnreadable,
  kResultTooLong,
  kResultSent,
  kResultHeld,
  kHeld,
  kKeywatchNotRunning,
  kKeywatchEnded,
  kBadArguments,
  kRecentPresses,
  kFindButton,
  kFindWaiting,
  kFindNoEntry,
  kFindFound,
  kNoHistory,
  kCountOf
};

// The words of the press history, in one place.
constexpr const wchar_t* kWords[kCountOf] = {
    L"Bezel button %1",
    L"Hotkey %1",
    L"Firmware event %1",
    L"External event %1",
    L"Message %1, %2",
    L"Resume from sleep",
    L"Session change %1",
    L"Session locked",
    L"Session unlocked",
    L"Console connected",
    L"Console disconnected",
    L"Display change",
    L"Start-up",
    L"started %1",
    L"could not start %1: %2",
    L"showed the touch keyboard",
    L"closed the touch keyboard",
    L"nothing, this button has no entry",
    L"nothing, this button has no entry (Add\u2026)",
    L"nothing, its entry has no program (\"ApplicationPath\")",
    L"nothing, the program of its entry was not found: %1",
    L"showed the adapter warning",
    L"turned the display to orientation %1",
    L"asked to turn the display to orientation %1; Windows refused (%2)",
    L"nothing, the session was locked",
    L"nothing",
    L"nothing, fwbridge is not running (code %1 not sent)",
    L"nothing, fwbridge did not answer code %1",
    L"nothing, the answer to code %1 could not be read",
    L"nothing, the answer to code %1 was too long",
    L"nothing, the answer to code %1 had %2 bytes",
    L"the file was not found",
    L"the folder was not found",
    L"access was denied",
    L"it is not a program Windows can run",
    L"error %1",
    L"answered",
    L"no answer",
    L"not sent",
    L"unreadable",
    L"too long",
    L"sent",
    L"held back",
    L"nothing, code %1 was held back: fwbridge had not answered an earlier code",
    L"jumpdeck-settings: keywatch is not running, so there is no press history",
    L"jumpdeck-settings: keywatch has ended",
    L"jumpdeck-settings: %1 (see --help)",
    L"Recent presses:",
    L"&Find a button",
    L"Press a bezel button or hotkey…",
    L"%1 has no entry yet. Add one?",
    L"%1 selected.",
    L"The button service (keywatch) is not running, so there are no recent presses.",
};

// Looks up the word and fills %1, %2 and so on from args in order.
std::wstring W(Word word, const std::vector<std::wstring>& args = {}) { return FillIn(kWords[word], args); }

std::wstring Number(std::uint32_t n) { return std::to_wstring(n); }

// Always 0x plus eight uppercase digits: 255 gives "0x000000FF". That is ten characters and a
// null, which fits in 16.
std::wstring HexNumber(std::uint32_t n) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%08X", n);
  return text;
}

// Keeps what follows the last backslash or slash: "C:\A B\x.exe" gives "x.exe"; a path without
// either is returned whole.
std::wstring FileName(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// The system's text is used where we have no plainer words of our own.
std::wstring ErrorWords(const Entry& entry) {
  // Four error numbers have plain words of their own. Any other number uses the stored system
  // message, and "error N" is used when that message is empty.
  switch (entry.error) {
    case 2:
      return W(kFileNotFound);
    case 3:
      return W(kPathNotFound);
    case 5:
      return W(kAccessDenied);
    case 193:
      return W(kNotAProgram);
    default:
      break;
  }
  std::wstring text = Wide(history::FieldText(entry.message));
  // Trailing newlines, periods and spaces are trimmed so the message fits in the middle of "could
  // not start %1: %2".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return W(kErrorNumber, {Number(entry.error)});
  // The first letter is lowered unless the second is also a capital: "The file" gives "the file",
  // while "OS error" stays as it is.
  if (text.size() > 1 && text[0] >= L'A' && text[0] <= L'Z' && !(text[1] >= L'A' && text[1] <= L'Z'))
    text[0] = static_cast<wchar_t>(text[0] - L'A' + L'a');
  return text;
}

std::wstring Subject(const Entry& entry) {
  // A button press is named for the button, whatever its trigger fields hold.
  if (entry.buttonKind != history::ButtonKind::None) {
    return W(entry.buttonKind == history::ButtonKind::Hotkey ? kHotkey : kBezelButton, {Number(entry.buttonNumber)});
  }
  switch (entry.trigger) {
    case TriggerKind::FirmwareEvent:
      return W(kFirmwareEvent, {Number(entry.triggerValue)});
    case TriggerKind::ExternalEvent:
      return W(kExternalEvent, {HexNumber(entry.triggerValue)});
    case TriggerKind::Message:
      return W(kMessage, {Number(entry.triggerValue), Number(entry.triggerLparam)});
    case TriggerKind::Resume:
      return W(kResume);
    case TriggerKind::Session:
      // Session values 1, 2, 7 and 8 have words of their own; any other value is shown as a
      // number.
      switch (entry.triggerValue) {
        case 1:
          return W(kConsoleConnected);
        case 2:
          return W(kConsoleDisconnected);
        case 7:
          return W(kSessionLocked);
        case 8:
          return W(kSessionUnlocked);
        default:
          return W(kSessionChange, {Number(entry.triggerValue)});
      }
    case TriggerKind::DisplayChange:
      return W(kDisplayChange);
    case TriggerKind::Startup:
      return W(kStartup);
  }
  // Reached only for a trigger value outside the cases above, giving an empty subject.
  return {};
}

// For an entry that did nothing: the first exchange that went wrong says why.
std::wstring WhyNothing(const Entry& entry) {
  // exchangeCount may exceed what is stored, so only the first kMaxExchanges are read.
  const std::size_t kept = std::min<std::size_t>(entry.exchangeCount, history::kMaxExchanges);
  for (std::size_t i = 0; i < kept; ++i) {
    const history::Exchange& e = entry.exchanges[i];
    const std::wstring code = Number(e.code);
    // Returns at the first exchange that went wrong. A Sent exchange, or an Answered one of the
    // right length, moves on to the next.
    switch (e.result) {
      case ExchangeResult::NotSent:
        return W(kNotSent, {code});
      case ExchangeResult::Held:
        return W(kHeld, {code});
      case ExchangeResult::NoAnswer:
        return W(kNoAnswer, {code});
      case ExchangeResult::Unreadable:
        return W(kUnreadable, {code});
      case ExchangeResult::TooLong:
        return W(kTooLong, {code});
      case ExchangeResult::Answered:
        // Only a button query's answer must have exactly four bytes.
        if ((e.code == 131 || e.code == 132) && e.length != 4) return W(kWrongLength, {code, Number(e.length)});
        break;
      case ExchangeResult::Sent:
        break;
    }
  }
  // No exchange went wrong, or there were none.
  return W(kNothing);
}

std::wstring What(const Entry& entry, bool offerAdd) {
  switch (entry.outcome) {
    case Outcome::Started:
      // A started program shows only its file name, while a failure below shows the full path.
      return W(kStarted, {FileName(Wide(history::FieldText(entry.program)))});
    case Outcome::StartFailed:
      return W(kCouldNotStart, {Wide(history::FieldText(entry.program)), ErrorWords(entry)});
    case Outcome::KeyboardShown:
      return W(kKeyboardShown);
    case Outcome::KeyboardClosed:
      return W(kKeyboardClosed);
    case Outcome::NoEntry:
      return W(offerAdd ? kNoEntryAdd : kNoEntry);
    case Outcome::NoProgram:
      // With StartRuleFoundNone the command line that was not found is shown; otherwise the entry
      // lacks ApplicationPath.
      if (entry.choice == history::RuleChoice::StartRuleFoundNone)
        return W(kProgramNotFound, {Wide(history::FieldText(entry.commandLine))});
      return W(kNoApplicationPath);
    case Outcome::AdaptalertStarted:
      return W(kAdapterWarning);
    case Outcome::Rotation:
      // A display answer of 0 counts as done; any other value is shown as the refusal number.
      if (entry.displayAnswer == 0) return W(kRotationDone, {std::to_wstring(entry.rotationTarget)});
      return W(kRotationRefused, {std::to_wstring(entry.rotationTarget), std::to_wstring(entry.displayAnswer)});
    case Outcome::DroppedLocked:
      return W(kDroppedLocked);
    case Outcome::Nothing:
      return WhyNothing(entry);
  }
  return {};
}

// The code, then either the kept answer bytes in lowercase hex, such as "131 01000000", with a
// trailing ellipsis when the answer was longer than what was kept, or the result's word.
std::wstring ExchangeWords(const history::Exchange& e) {
  std::wstring text = Number(e.code) + L" ";
  if (e.result == ExchangeResult::Answered) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    for (std::size_t i = 0; i < std::min<std::size_t>(e.kept, history::kAnswerBytesKept); ++i) {
      text += kDigits[e.bytes[i] >> 4];
      text += kDigits[e.bytes[i] & 15];
    }
    if (e.length > e.kept) text += L"\u2026";
    return text;
  }
  // An index past Held prints "?" instead of reading a word outside the result range.
  const auto index = static_cast<std::size_t>(e.result);
  return text + (index <= static_cast<std::size_t>(ExchangeResult::Held) ? W(static_cast<Word>(kResultAnswered + index))
                                                                         : L"?");
}

}  // namespace

// Lenient decoding for display: a bad lead byte, a missing continuation byte or a truncated
// sequence gives U+FFFD and moves on by one byte, so the rest of the text still decodes.
std::wstring Wide(std::string_view utf8) {
  std::wstring out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // 110xxxxx has one continuation byte, 1110xxxx two and 11110xxx three. A stray continuation
    // byte or a lead of F8 or above gives -1.
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    std::uint32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    // For a multi-byte sequence, every continuation byte must lie inside utf8. The +1 makes this
    // test always pass for a single byte.
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < utf8.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      ok = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!ok) {
      out += L'\uFFFD';
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(extra) + 1;
    // Only where wchar_t is 16 bits is a code point from U+10000 up split into a surrogate pair;
    // otherwise it is stored whole.
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (c >> 10));
        out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        continue;
      }
    }
    out += static_cast<wchar_t>(c);
  }
  return out;
}

// The public ids map one to one onto the words above; an id outside the switch gives empty text.
std::wstring HistoryTextOf(HistoryText id) {
  switch (id) {
    case HistoryText::KeywatchNotRunning:
      return W(kKeywatchNotRunning);
    case HistoryText::KeywatchEnded:
      return W(kKeywatchEnded);
    case HistoryText::BadArguments:
      return W(kBadArguments);
    case HistoryText::RecentPresses:
      return W(kRecentPresses);
    case HistoryText::FindButton:
      return W(kFindButton);
    case HistoryText::FindWaiting:
      return W(kFindWaiting);
    case HistoryText::FindNoEntry:
      return W(kFindNoEntry);
    case HistoryText::FindFound:
      return W(kFindFound);
    case HistoryText::NoHistory:
      return W(kNoHistory);
  }
  return {};
}

std::wstring ButtonWords(history::ButtonKind kind, std::uint32_t number) {
  return W(kind == history::ButtonKind::Hotkey ? kHotkey : kBezelButton, {Number(number)});
}

// For example "Bezel button 7: started x.exe".
std::wstring HistoryLine(const history::Entry& entry, bool offerAdd) {
  return Subject(entry) + L": " + What(entry, offerAdd);
}

// Time, two spaces and the history line, then any stored exchanges in brackets, separated by "; ".
std::wstring HistoryConsoleLine(const history::Entry& entry) {
  const std::string time = UtcTimeText(entry.timeMs);
  // The time text is widened one char at a time.
  std::wstring line = std::wstring(time.begin(), time.end()) + L"  " + HistoryLine(entry, false);
  const std::size_t kept = std::min<std::size_t>(entry.exchangeCount, history::kMaxExchanges);
  if (kept > 0) {
    line += L"  [";
    for (std::size_t i = 0; i < kept; ++i) line += (i ? L"; " : L"") + ExchangeWords(entry.exchanges[i]);
    // An ellipsis marks exchanges that happened but were not stored.
    if (entry.exchangeCount > kept) line += L"; \u2026";
    line += L"]";
  }
  return line;
}

}  // namespace orvo::settings
