// See history-words.h. The words are rows of the strings table, named in kIds; %1.. are
// filled in by FillIn.
#include "settings/history/history-words.h"

#include <algorithm>

#include "settings/history/history-json.h"
#include "settings/settings-cli.h"
#include "settings/settings-ids.h"

namespace orvo::settings {

namespace {

using history::Entry;
using history::ExchangeResult;
using history::Outcome;
using history::TriggerKind;

// Each Word is an index into kIds, so the two must list their rows in the same order, and kCountOf
// sizes the table. kResultAnswered through kResultHeld must stay next to each other and in this
// order, because ExchangeWords reaches them by adding an offset to kResultAnswered.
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

// The rows of the strings table (settings-strings.tsv) that hold the press history's words.
constexpr int kIds[kCountOf] = {
    IDS_HISTORY_BEZEL,
    IDS_HISTORY_HOTKEY,
    IDS_HISTORY_FIRMWARE_EVENT,
    IDS_HISTORY_EXTERNAL_EVENT,
    IDS_HISTORY_MESSAGE,
    IDS_HISTORY_RESUME,
    IDS_HISTORY_SESSION_CHANGE,
    IDS_HISTORY_SESSION_LOCKED,
    IDS_HISTORY_SESSION_UNLOCKED,
    IDS_HISTORY_CONSOLE_CONNECTED,
    IDS_HISTORY_CONSOLE_DISCONNECTED,
    IDS_HISTORY_DISPLAY_CHANGE,
    IDS_HISTORY_STARTUP,
    IDS_HISTORY_STARTED,
    IDS_HISTORY_COULD_NOT_START,
    IDS_HISTORY_KEYBOARD_SHOWN,
    IDS_HISTORY_KEYBOARD_CLOSED,
    IDS_HISTORY_NO_ENTRY,
    IDS_HISTORY_NO_ENTRY_ADD,
    IDS_HISTORY_NO_APPLICATION_PATH,
    IDS_HISTORY_PROGRAM_NOT_FOUND,
    IDS_HISTORY_ADAPTER_WARNING,
    IDS_HISTORY_ROTATION_DONE,
    IDS_HISTORY_ROTATION_REFUSED,
    IDS_HISTORY_DROPPED_LOCKED,
    IDS_HISTORY_NOTHING,
    IDS_HISTORY_NOT_SENT,
    IDS_HISTORY_NO_ANSWER,
    IDS_HISTORY_UNREADABLE,
    IDS_HISTORY_TOO_LONG,
    IDS_HISTORY_WRONG_LENGTH,
    IDS_HISTORY_FILE_NOT_FOUND,
    IDS_HISTORY_PATH_NOT_FOUND,
    IDS_HISTORY_ACCESS_DENIED,
    IDS_HISTORY_NOT_A_PROGRAM,
    IDS_HISTORY_ERROR_NUMBER,
    IDS_HISTORY_RESULT_ANSWERED,
    IDS_HISTORY_RESULT_NO_ANSWER,
    IDS_HISTORY_RESULT_NOT_SENT,
    IDS_HISTORY_RESULT_UNREADABLE,
    IDS_HISTORY_RESULT_TOO_LONG,
    IDS_HISTORY_RESULT_SENT,
    IDS_HISTORY_RESULT_HELD,
    IDS_HISTORY_HELD,
    IDS_HISTORY_KEYWATCH_NOT_RUNNING,
    IDS_HISTORY_KEYWATCH_ENDED,
    IDS_CLI_BAD_ARGUMENTS,
    IDS_DLG_RECENT_LABEL,
    IDS_DLG_FIND,
    IDS_HISTORY_FIND_WAITING,
    IDS_HISTORY_FIND_NO_ENTRY,
    IDS_HISTORY_FIND_FOUND,
    IDS_HISTORY_NO_HISTORY,
};

// Looks up the word's row and fills %1, %2, … with args in order. For example, W(texts, kHotkey,
// {L"305"}) puts "305" where %1 stands in the hotkey row.
std::wstring W(const TextSource& texts, Word word, const std::vector<std::wstring>& args = {}) {
  return FillIn(texts(kIds[word]), args);
}

std::wstring Number(std::uint32_t n) { return std::to_wstring(n); }

// Gives eight upper-case hex digits after "0x": 255 becomes "0x000000FF". The ten characters and
// the terminator fit in the 16-character buffer.
std::wstring HexNumber(std::uint32_t n) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%08X", n);
  return text;
}

// Keeps what follows the last backslash or slash: "C:\\x\\rotor.exe" gives "rotor.exe". A path
// with no separator comes back whole, and a path ending in a separator gives an empty name.
std::wstring FileName(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// The system's text is used where we have no plainer words of our own.
std::wstring ErrorWords(const Entry& entry, const TextSource& texts) {
  // Error numbers 2, 3, 5 and 193 get words from the table. Any other number falls through to the
  // message stored in the record.
  switch (entry.error) {
    case 2:
      return W(texts, kFileNotFound);
    case 3:
      return W(texts, kPathNotFound);
    case 5:
      return W(texts, kAccessDenied);
    case 193:
      return W(texts, kNotAProgram);
    default:
      break;
  }
  std::wstring text = Wide(history::FieldText(entry.message));
  // Trailing newlines, carriage returns, full stops and spaces are dropped so the message reads
  // well in the middle of the could-not-start sentence.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' || text.back() == L' '))
    text.pop_back();
  // A message that is empty, or that held nothing but those characters, is replaced by the
  // error-number text.
  if (text.empty()) return W(texts, kErrorNumber, {Number(entry.error)});
  // Lowers the first letter only when the second letter is not upper case, so "The file" becomes
  // "the file" while an all-capitals word keeps its case. A one-character text is left as it is.
  if (text.size() > 1 && text[0] >= L'A' && text[0] <= L'Z' && !(text[1] >= L'A' && text[1] <= L'Z'))
    text[0] = static_cast<wchar_t>(text[0] - L'A' + L'a');
  return text;
}

std::wstring Subject(const Entry& entry, const TextSource& texts) {
  // A button takes precedence over the trigger. Hotkey gets the hotkey words, and any other button
  // kind gets the bezel-button words.
  if (entry.buttonKind != history::ButtonKind::None) {
    return W(texts, entry.buttonKind == history::ButtonKind::Hotkey ? kHotkey : kBezelButton,
             {Number(entry.buttonNumber)});
  }
  switch (entry.trigger) {
    case TriggerKind::FirmwareEvent:
      return W(texts, kFirmwareEvent, {Number(entry.triggerValue)});
    case TriggerKind::ExternalEvent:
      // An external event's value is shown in hex and a firmware event's value in decimal. A
      // message shows both its value and its lparam.
      return W(texts, kExternalEvent, {HexNumber(entry.triggerValue)});
    case TriggerKind::Message:
      return W(texts, kMessage, {Number(entry.triggerValue), Number(entry.triggerLparam)});
    case TriggerKind::Resume:
      return W(texts, kResume);
    case TriggerKind::Session:
      // Session values 1, 2, 7 and 8 have words of their own. Any other value is shown by its
      // number in the general session-change text.
      switch (entry.triggerValue) {
        case 1:
          return W(texts, kConsoleConnected);
        case 2:
          return W(texts, kConsoleDisconnected);
        case 7:
          return W(texts, kSessionLocked);
        case 8:
          return W(texts, kSessionUnlocked);
        default:
          return W(texts, kSessionChange, {Number(entry.triggerValue)});
      }
    case TriggerKind::DisplayChange:
      return W(texts, kDisplayChange);
    case TriggerKind::Startup:
      return W(texts, kStartup);
  }
  // Reached only for a trigger value outside the cases above, and gives an empty subject.
  return {};
}

// For an entry that did nothing: the first exchange that went wrong says why.
std::wstring WhyNothing(const Entry& entry, const TextSource& texts) {
  // exchangeCount can be larger than the number of exchanges the entry stores, so reading stops at
  // kMaxExchanges.
  const std::size_t kept = std::min<std::size_t>(entry.exchangeCount, history::kMaxExchanges);
  for (std::size_t i = 0; i < kept; ++i) {
    const history::Exchange& e = entry.exchanges[i];
    const std::wstring code = Number(e.code);
    // The first failing exchange decides the text, and later exchanges are not looked at. Answered
    // and Sent only count as failing in the wrong-length case.
    switch (e.result) {
      case ExchangeResult::NotSent:
        return W(texts, kNotSent, {code});
      case ExchangeResult::Held:
        return W(texts, kHeld, {code});
      case ExchangeResult::NoAnswer:
        return W(texts, kNoAnswer, {code});
      case ExchangeResult::Unreadable:
        return W(texts, kUnreadable, {code});
      case ExchangeResult::TooLong:
        return W(texts, kTooLong, {code});
      case ExchangeResult::Answered:
        // Only a button query's answer must have exactly four bytes.
        if ((e.code == 131 || e.code == 132) && e.length != 4) return W(texts, kWrongLength, {code, Number(e.length)});
        break;
      case ExchangeResult::Sent:
        break;
    }
  }
  // Reached when no exchange was recorded or every one went through, and gives the plain nothing
  // text.
  return W(texts, kNothing);
}

std::wstring What(const Entry& entry, bool offerAdd, const TextSource& texts) {
  switch (entry.outcome) {
    case Outcome::Started:
      // A started program shows only its file name, while a failed start below shows the full
      // program path followed by ErrorWords.
      return W(texts, kStarted, {FileName(Wide(history::FieldText(entry.program)))});
    case Outcome::StartFailed:
      return W(texts, kCouldNotStart, {Wide(history::FieldText(entry.program)), ErrorWords(entry, texts)});
    case Outcome::KeyboardShown:
      return W(texts, kKeyboardShown);
    case Outcome::KeyboardClosed:
      return W(texts, kKeyboardClosed);
    case Outcome::NoEntry:
      // The dialog passes offerAdd as true to get the variant ending in the add offer, and the
      // console line passes false.
      return W(texts, offerAdd ? kNoEntryAdd : kNoEntry);
    case Outcome::NoProgram:
      // When a start rule found nothing, the command line that was looked for is shown. Otherwise
      // the text says no application path was given.
      if (entry.choice == history::RuleChoice::StartRuleFoundNone)
        return W(texts, kProgramNotFound, {Wide(history::FieldText(entry.commandLine))});
      return W(texts, kNoApplicationPath);
    case Outcome::AdaptalertStarted:
      return W(texts, kAdapterWarning);
    case Outcome::Rotation:
      // A displayAnswer of 0 gives the done text with the target. Any other answer gives the
      // refused text with both the target and the answer.
      if (entry.displayAnswer == 0) return W(texts, kRotationDone, {std::to_wstring(entry.rotationTarget)});
      return W(texts, kRotationRefused, {std::to_wstring(entry.rotationTarget), std::to_wstring(entry.displayAnswer)});
    case Outcome::DroppedLocked:
      return W(texts, kDroppedLocked);
    case Outcome::Nothing:
      return WhyNothing(entry, texts);
  }
  // Reached only for an outcome outside the cases above.
  return {};
}

// The exchange code is followed by a space. An answered exchange then gets its kept bytes as two
// lower-case hex digits each, so code 131 with bytes 0x1A, 0x05 gives "131 1a05", plus "…" when
// the answer was longer than what was kept.
std::wstring ExchangeWords(const history::Exchange& e, const TextSource& texts) {
  std::wstring text = Number(e.code) + L" ";
  if (e.result == ExchangeResult::Answered) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    // The byte count is also capped at kAnswerBytesKept, so e.kept can never index past the stored
    // bytes.
    for (std::size_t i = 0; i < std::min<std::size_t>(e.kept, history::kAnswerBytesKept); ++i) {
      text += kDigits[e.bytes[i] >> 4];
      text += kDigits[e.bytes[i] & 15];
    }
    if (e.length > e.kept) text += L"\u2026";
    return text;
  }
  // This relies on ExchangeResult's values running in the same order as kResultAnswered through
  // kResultHeld: value i uses word kResultAnswered + i. Any value above Held prints "?".
  const auto index = static_cast<std::size_t>(e.result);
  return text + (index <= static_cast<std::size_t>(ExchangeResult::Held)
                     ? W(texts, static_cast<Word>(kResultAnswered + index))
                     : L"?");
}

}  // namespace

std::wstring Wide(std::string_view utf8) {
  std::wstring out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the number of continuation bytes: 0xxxxxxx gives 0, 110xxxxx gives 1,
    // 1110xxxx gives 2 and 11110xxx gives 3. Any other lead gives -1. Its payload bits then start
    // c.
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    std::uint32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    // The sequence must have a valid lead and all of its continuation bytes inside the string. A
    // single-byte character always fits.
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < utf8.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      ok = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // A bad lead, a cut-off sequence or a byte that is not a continuation byte becomes one U+FFFD.
    // Only that one byte is skipped, and the next byte is tried as a new lead.
    if (!ok) {
      out += L'\uFFFD';
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(extra) + 1;
    // Where wchar_t is 16 bits, code points from 0x10000 up become a surrogate pair. For example,
    // U+1F600 gives c = 0xF600, which becomes 0xD83D followed by 0xDE00.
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

// Maps the public HistoryText values to their rows. A value outside the enum gives empty text.
std::wstring HistoryTextOf(HistoryText id, const TextSource& texts) {
  switch (id) {
    case HistoryText::KeywatchNotRunning:
      return W(texts, kKeywatchNotRunning);
    case HistoryText::KeywatchEnded:
      return W(texts, kKeywatchEnded);
    case HistoryText::BadArguments:
      return W(texts, kBadArguments);
    case HistoryText::RecentPresses:
      return W(texts, kRecentPresses);
    case HistoryText::FindButton:
      return W(texts, kFindButton);
    case HistoryText::FindWaiting:
      return W(texts, kFindWaiting);
    case HistoryText::FindNoEntry:
      return W(texts, kFindNoEntry);
    case HistoryText::FindFound:
      return W(texts, kFindFound);
    case HistoryText::NoHistory:
      return W(texts, kNoHistory);
  }
  return {};
}

std::wstring ButtonWords(history::ButtonKind kind, std::uint32_t number, const TextSource& texts) {
  // Uses the same words as a button entry's subject, so the dialog's find status matches the list
  // lines.
  return W(texts, kind == history::ButtonKind::Hotkey ? kHotkey : kBezelButton, {Number(number)});
}

std::wstring HistoryLine(const history::Entry& entry, bool offerAdd, const TextSource& texts) {
  // The line is the subject, then ": ", then what happened. For example, "Bezel button 8553:
  // started rotor.exe".
  return Subject(entry, texts) + L": " + What(entry, offerAdd, texts);
}

std::wstring HistoryConsoleLine(const history::Entry& entry, const TextSource& texts) {
  const std::string time = UtcTimeText(entry.timeMs);
  // The UTC time text is widened one char at a time and followed by two spaces before the entry's
  // line. No add offer is made on the console.
  std::wstring line = std::wstring(time.begin(), time.end()) + L"  " + HistoryLine(entry, false, texts);
  const std::size_t kept = std::min<std::size_t>(entry.exchangeCount, history::kMaxExchanges);
  // An entry with no exchanges gets no brackets. Otherwise its exchanges are joined with "; ", and
  // "…" shows that more were counted than kept.
  if (kept > 0) {
    line += L"  [";
    for (std::size_t i = 0; i < kept; ++i) line += (i ? L"; " : L"") + ExchangeWords(entry.exchanges[i], texts);
    if (entry.exchangeCount > kept) line += L"; \u2026";
    line += L"]";
  }
  return line;
}

}  // namespace orvo::settings
